/*
 * Shows playback and recording channels in a tree and lets the user assign an audio device to
 * each. For both device types, fTypes holds the nodes, the available devices and the assignment
 * being edited, a list of node ID to device ID. An edit or a loaded file changes the assignment,
 * UpdateCaches works out each node's resulting device from it, and RefreshCells shows the result,
 * so they must run in that order. Save hands the assignments to the device configuration,
 * RevertSave puts the previous ones back, and SavePermanently writes them to the stored
 * configuration. Messages from the queue rebuild the tree when the nodes change and release the
 * test sound when it ends.
 */
#include "gui/audio_devices_config_page.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMap>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "application/audio_device.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "framework/exception.h"
#include "framework/message_queue.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "model/audio_source.h"
#include "model/file_item.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// Both roles are stored on column 0, so code that starts from the device cell has to go to that
// column first.
constexpr int kDeviceTypeRole = Qt::UserRole;  // -1 on a branch
// Set only on items that stand for a node; on a pure branch it reads as an empty string.
constexpr int kNodeIDRole = Qt::UserRole + 1;
constexpr int kNoDeviceType = -1;

// Maps an interface ID to the test a device must pass for nodes that carry this ID. Being a local
// static, the map is built on first use, so a filter can be registered even during static
// initialization elsewhere.
QMap<QString, TAudioDevicesConfigPageForm::TDeviceFilter>& DeviceFilters() {
  static QMap<QString, TAudioDevicesConfigPageForm::TDeviceFilter> filters = {
      {QString::fromLatin1(IPlaybackDevice::IID),
       [](const Ref<IAudioDevice>& d) {
         return bool(std::dynamic_pointer_cast<IPlaybackDevice>(d));
       }},
      {QString::fromLatin1(IRecordDevice::IID),
       [](const Ref<IAudioDevice>& d) {
         return bool(std::dynamic_pointer_cast<IRecordDevice>(d));
       }},
  };
  return filters;
}

// Runs a file action of the tool bar; its error is shown, not raised past the button.
void RunDeviceFileAction(QWidget* parent, const std::function<void()>& work) {
  // Our own Exception supplies its Message(); for other standard exceptions the what() text is
  // read as UTF-8. Anything not derived from std::exception passes through.
  try {
    work();
  } catch (const std::exception& e) {
    const auto* own = dynamic_cast<const Exception*>(&e);
    QMessageBox::critical(parent, Tr("Audio Devices"),
                          own ? own->Message() : QString::fromUtf8(e.what()));
  }
}

// Returns an empty string when the user cancels, which the callers take as nothing to do.
QString DeviceAssignmentFileDialog(QWidget* parent, bool save) {
  QFileDialog dialog(parent, save ? Tr("Save") : Tr("Load"));
  dialog.setObjectName(save ? QStringLiteral("sdSave") : QStringLiteral("odLoad"));
  dialog.setNameFilters(NameFiltersOf(Tr("Configuration files (*.ini)|*.ini")));
  // Added when the typed name has no extension: "studio" becomes "studio.ini".
  dialog.setDefaultSuffix(QStringLiteral("ini"));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
             ? dialog.selectedFiles().first()
             : QString();
}

// The drop-down over a channel's device cell: "(not set)" first, then the devices the node may
// use. Choosing an entry assigns it at once; the model itself is repainted by the page.
class TDeviceConfigEditLink : public QStyledItemDelegate {
 public:
  // The page is also the QObject parent and deletes the delegate, so page_ stays valid for the
  // delegate's life.
  explicit TDeviceConfigEditLink(TAudioDevicesConfigPageForm* page)
      : QStyledItemDelegate(page), page_(page) {}

  // Returning null for a branch tells the view to open no editor. For a channel, the combo is
  // filled completely here, and a choice goes to the page's AssignDevice instead of through the
  // item model.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    const int type = index.siblingAtColumn(0).data(kDeviceTypeRole).toInt();
    const QString id = index.siblingAtColumn(0).data(kNodeIDRole).toString();
    if (type == kNoDeviceType || id.isEmpty()) return nullptr;
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("DeviceConfigEditLink"));
    combo->setMaxVisibleItems(24);
    combo->addItem(Tr("(not set)"), QString());
    for (const Ref<IAudioDevice>& device : page_->OfferedDevices(TAudioDeviceType(type), id))
      combo->addItem(device->GetDisplayName(), device->GetID());
    // Takes the node's own entry in the assignment, while the cell shows the cached device, which
    // may be inherited.
    const QString current = page_->Assignment(TAudioDeviceType(type))->GetValue(id);
    // findData gives -1 when the assigned device is not among those offered; entry 0, "(not set)",
    // is then preselected. This alone does not alter the assignment, since only a choice by the
    // user does.
    const int at = current.isEmpty() ? 0 : combo->findData(current);
    combo->setCurrentIndex(std::max(at, 0));
    int width = 0;
    for (int i = 0; i < combo->count(); ++i)
      width = std::max(width, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    // Widens the popup to its longest entry, so that names are not cut to the width of the cell.
    // With a text of 200 pixels and a scroll bar of 16, the list is at least 224 wide.
    combo->view()->setMinimumWidth(width + 8 +
                                   combo->view()->verticalScrollBar()->sizeHint().width());
    // activated is sent for a choice by the user, not for the setCurrentIndex call above, so
    // opening the editor assigns nothing.
    connect(combo, &QComboBox::activated, page_, [this, combo, type, id](int entry) {
      const QString device = combo->itemData(entry).toString();
      // The editor goes away with the repaint: the assignment is taken after it has closed.
      QTimer::singleShot(0, page_, [page = page_, type, id, device] {
        page->AssignDevice(TAudioDeviceType(type), id, device);
      });
      // createEditor is const but the signal is not, hence the cast.
      emit const_cast<TDeviceConfigEditLink*>(this)->closeEditor(combo);
    });
    return combo;
  }
  // Left empty because createEditor has already selected the entry; the view calls this after
  // creating the editor.
  void setEditorData(QWidget*, const QModelIndex&) const override {}
  // Left empty on purpose: the default would copy the combo's text into the cell, whereas
  // RefreshCells sets that text from the node's cached device.
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex&) const override {
    editor->setGeometry(option.rect);
  }

 private:
  TAudioDevicesConfigPageForm* page_;
};

}  // namespace

VELORA_CONFIG_PAGE_CLASS(TAudioDevicesConfigPageForm, RuntimeConfigPageAttribute())
QString TAudioDevicesConfigPageForm::GetPath() { return ConfigPagePath({"Audio Devices"}); }

// The map is shared by all pages. Registering an ID again replaces its filter, including the two
// built-in ones.
void TAudioDevicesConfigPageForm::RegisterDeviceFilter(const QString& interfaceID,
                                                       TDeviceFilter filter) {
  DeviceFilters()[interfaceID] = std::move(filter);
}

// An ID without a registered filter restricts nothing: any device that is not null passes.
bool TAudioDevicesConfigPageForm::DevicePassesFilter(const Ref<IAudioDevice>& device,
                                                     const QString& interfaceID) {
  const auto it = DeviceFilters().constFind(interfaceID);
  return it == DeviceFilters().constEnd() ? bool(device) : it.value()(device);
}

TAudioDevicesConfigPageForm::TAudioDevicesConfigPageForm(QWidget* owner,
                                                         Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* toolbar = new QToolBar(MainPanel());
  toolbar->setObjectName(QStringLiteral("tbMain"));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Gives the same object name to the action and to the button the tool bar made for it, so that
  // either can be looked up by name.
  auto button = [&](const char* caption, const char* name, QStyle::StandardPixmap icon) {
    QAction* action = toolbar->addAction(style()->standardIcon(icon), Tr(caption));
    action->setObjectName(QString::fromLatin1(name));
    toolbar->widgetForAction(action)->setObjectName(QString::fromLatin1(name));
    return action;
  };
  tbLoad = button("Load", "tbLoad", QStyle::SP_DialogOpenButton);
  tbSave = button("Save", "tbSave", QStyle::SP_DialogSaveButton);
  tbTestSound = button("Play test sound", "tbTestSound", QStyle::SP_MediaPlay);
  vstConfig = new QTreeWidget(MainPanel());
  vstConfig->setObjectName(QStringLiteral("vstConfig"));
  vstConfig->setColumnCount(2);
  vstConfig->setHeaderLabels({Tr("Channel"), Tr("Device")});
  vstConfig->header()->setSectionResizeMode(0, QHeaderView::Interactive);
  vstConfig->header()->setStretchLastSection(true);
  vstConfig->setColumnWidth(0, 320);
  vstConfig->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                             QAbstractItemView::EditKeyPressed);
  // Covers the device column only; the view does not take ownership of a delegate, so the page
  // given as parent does.
  vstConfig->setItemDelegateForColumn(1, new TDeviceConfigEditLink(this));
  MainLayout()->setContentsMargins(0, 0, 0, 0);
  MainLayout()->addWidget(toolbar);
  MainLayout()->addWidget(vstConfig, 1);

  connect(tbLoad, &QAction::triggered, this, [this] { LoadClick(); });
  connect(tbSave, &QAction::triggered, this, [this] { SaveClick(); });
  connect(tbTestSound, &QAction::triggered, this, [this] { PlayTestSound(); });
  // Moving to a channel opens its device drop-down at once.
  connect(vstConfig->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            // Runs before the early return below because a move within a row also matters: the
            // test button depends on the current column.
            UpdateButtons();
            if (!current.isValid() ||
                (current.row() == previous.row() && current.parent() == previous.parent()))
              return;
            // Waits until the view has finished changing the current item. The persistent index
            // turns invalid if the tree is rebuilt in the meantime, and itemFromIndex then gives
            // null.
            QTimer::singleShot(
                0, this, [this, row = QPersistentModelIndex(current.siblingAtColumn(1))] {
                  QTreeWidgetItem* item = vstConfig->itemFromIndex(row);
                  if (!item || item->data(0, kDeviceTypeRole).toInt() == kNoDeviceType) return;
                  // Triggers this handler again, but with the same row and parent, so it returns
                  // early and no second editor is scheduled. It also puts the current cell in
                  // column 1, which the test button needs.
                  vstConfig->setCurrentItem(item, 1);
                  vstConfig->editItem(item, 1);
                });
          });

  IInstanceServices* services = Services();
  // Without services there is no configuration: the tree stays empty, and Save and RevertSave
  // leave the device configuration alone.
  fConfig = services ? services->GetDeviceConfig() : nullptr;
  if (auto* config = dynamic_cast<TAudioDeviceConfig*>(fConfig.get()))
    for (int t = 0; t < 2; ++t) fTypes[size_t(t)] = config->GetTypeDeviceInfo(TAudioDeviceType(t));
  // Other methods dereference Assignment without a check, so a type that has none gets an empty
  // list.
  for (TDeviceTypeInfo& info : fTypes)
    if (!info.Assignment) info.Assignment = TStringsAdapter::Create();
  // Has to come before the tree is filled, because the cells show the cached devices.
  UpdateCaches();
  ReloadDeviceNodes();
  if (fConfig && MessageQueue()) MessageQueue()->BeginObserve(fConfig);
  UpdateButtons();
}

// Takes the page off the message queue before it goes away, then stops a test sound that is still
// playing.
TAudioDevicesConfigPageForm::~TAudioDevicesConfigPageForm() {
  if (MessageQueue()) {
    if (fConfig) MessageQueue()->EndObserve(fConfig);
    if (fTestSource) MessageQueue()->EndObserve(fTestSource);
  }
  if (fTestSource) fTestSource->Stop();
}

// Needed after each change to an assignment, the nodes or the device list; until then RefreshCells
// would show the old devices. A type without a device list is skipped and keeps its nodes as they
// are.
void TAudioDevicesConfigPageForm::UpdateCaches() {
  for (TDeviceTypeInfo& info : fTypes)
    if (info.DeviceList) info.Nodes.UpdateCache(*info.DeviceList, *info.Assignment);
}

// Rebuilds the tree from the nodes' readable paths, whose parts are separated by backslashes. The
// paths "A\B" and "A\C" give one item A with the children B and C.
void TAudioDevicesConfigPageForm::ReloadDeviceNodes() {
  vstConfig->clear();
  for (int t = 0; t < 2; ++t) {
    const TDeviceConfigNodesDict& nodes = fTypes[size_t(t)].Nodes;
    // Points into the Nodes dictionary, which must not change while the items are being built.
    std::vector<const TDeviceConfigNodeInfo*> sorted;
    for (int i = 0; i < nodes.Count(); ++i) sorted.push_back(&nodes.At(i));
    // Lower Priority first, then lower Sequence: (1,5) comes before (2,0). Nodes equal in both
    // keep the dictionary's order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TDeviceConfigNodeInfo* a, const TDeviceConfigNodeInfo* b) {
                       return a->Node.Priority != b->Node.Priority
                                  ? a->Node.Priority < b->Node.Priority
                                  : a->Node.Sequence < b->Node.Sequence;
                     });
    for (const TDeviceConfigNodeInfo* info : sorted) {
      QTreeWidgetItem* parent = nullptr;
      QTreeWidgetItem* item = nullptr;
      for (const QString& component : info->Node.ReadablePath.split(QLatin1Char('\\'))) {
        item = nullptr;
        const int count = parent ? parent->childCount() : vstConfig->topLevelItemCount();
        // Looks for an existing item with this text on the current level, so nodes with a common
        // start share their branches.
        for (int i = 0; i < count && !item; ++i) {
          QTreeWidgetItem* child = parent ? parent->child(i) : vstConfig->topLevelItem(i);
          if (child->text(0) == component) item = child;
        }
        if (!item) {
          item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(vstConfig);
          item->setText(0, component);
          // Every new item starts as a branch that cannot be edited; the last one on the path is
          // turned into a channel after the loop.
          item->setData(0, kDeviceTypeRole, kNoDeviceType);
          item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        parent = item;
      }
      if (!item) continue;
      // The item may already exist. If "A\B" comes before "A", A is first made as a branch and
      // becomes a channel here, keeping its child.
      item->setData(0, kDeviceTypeRole, t);
      item->setData(0, kNodeIDRole, info->Node.ID);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    }
  }
  // Channels open; the region channels below a channel stay folded (up to 255 each).
  vstConfig->expandAll();
  for (QTreeWidgetItemIterator it(vstConfig); *it; ++it)
    if ((*it)->childCount() > 0 && (*it)->data(0, kDeviceTypeRole).toInt() != kNoDeviceType)
      (*it)->setExpanded(false);
  // The new items have only their channel names so far; this fills in the devices.
  RefreshCells();
}

// Updates the device column in place, without rebuilding, so the expanded items and the current
// cell are kept. The name is the node's cached device, or empty if it has none.
void TAudioDevicesConfigPageForm::RefreshCells() {
  const QColor inheritedColor = palette().color(QPalette::Disabled, QPalette::Text);
  for (QTreeWidgetItemIterator it(vstConfig); *it; ++it) {
    QTreeWidgetItem* item = *it;
    const int type = item->data(0, kDeviceTypeRole).toInt();
    if (type == kNoDeviceType) continue;
    const TDeviceConfigNodeInfo* info =
        fTypes[size_t(type)].Nodes.Find(item->data(0, kNodeIDRole).toString());
    const QString name =
        info && info->CacheDevice ? info->CacheDevice->GetDisplayName() : QString();
    // Starts from the view's font each time, so a cell that is no longer inherited loses its
    // italics.
    QFont font = vstConfig->font();
    font.setItalic(info && info->IsInherited);
    item->setText(1, name);
    item->setFont(1, font);
    // Inherited devices appear in the disabled text colour. Otherwise an empty QVariant removes
    // the colour set earlier, and the cell follows the palette again.
    if (info && info->IsInherited)
      item->setForeground(1, inheritedColor);
    else
      item->setData(1, Qt::ForegroundRole, QVariant());
  }
}

// Compares the type as well as the ID, and returns null when no item matches.
QTreeWidgetItem* TAudioDevicesConfigPageForm::NodeItem(TAudioDeviceType type,
                                                       const QString& id) const {
  for (QTreeWidgetItemIterator it(vstConfig); *it; ++it)
    if ((*it)->data(0, kDeviceTypeRole).toInt() == int(type) &&
        (*it)->data(0, kNodeIDRole).toString() == id)
      return *it;
  return nullptr;
}

// Lists the devices that pass the node's filter, in the order of the device list. An unknown node
// or a missing list gives an empty result, which leaves the drop-down with "(not set)" alone.
std::vector<Ref<IAudioDevice>> TAudioDevicesConfigPageForm::OfferedDevices(
    TAudioDeviceType type, const QString& nodeID) const {
  std::vector<Ref<IAudioDevice>> devices;
  const TDeviceTypeInfo& info = fTypes[size_t(type)];
  const TDeviceConfigNodeInfo* node = info.Nodes.Find(nodeID);
  if (!node || !info.DeviceList) return devices;
  for (int i = 0; i < info.DeviceList->GetCount(); ++i) {
    Ref<IAudioDevice> device = info.DeviceList->GetAudioDevice(i);
    if (DevicePassesFilter(device, node->Node.FilterGUID)) devices.push_back(std::move(device));
  }
  return devices;
}

// Changes the assignment held in fTypes; Save later passes it to the device configuration.
void TAudioDevicesConfigPageForm::AssignDevice(TAudioDeviceType type, const QString& nodeID,
                                               const QString& deviceID) {
  const Ref<IStrings>& assignment = fTypes[size_t(type)].Assignment;
  const int at = assignment->IndexOfName(nodeID);
  if (deviceID.isEmpty()) {
    // Clearing a channel removes its entry instead of storing an empty device ID. A channel
    // without an entry is left as it is.
    if (at >= 0) assignment->Delete(at);
  } else {
    assignment->SetValue(nodeID, deviceID);
  }
  // Recalculates all nodes and not just this one, since others may inherit their device from it.
  UpdateCaches();
  RefreshCells();
  vstConfig->viewport()->update();
}

// Enabled only when the current cell is the device cell of a known playback channel. Whether a
// device is assigned is not checked here; PlayTestSound does that.
void TAudioDevicesConfigPageForm::UpdateButtons() {
  const QModelIndex current = vstConfig->currentIndex();
  QTreeWidgetItem* item = vstConfig->currentItem();
  const bool playbackChannel =
      item && item->data(0, kDeviceTypeRole).toInt() == int(adtPlayback) &&
      fTypes[size_t(adtPlayback)].Nodes.Find(item->data(0, kNodeIDRole).toString());
  tbTestSound->setEnabled(playbackChannel && current.column() == 1);
}

// Takes over the new nodes and device lists but keeps the page's own Assignment, so choices not
// yet saved survive a change of the nodes. The tree still shows the old items until
// ReloadDeviceNodes runs.
void TAudioDevicesConfigPageForm::RefreshNodes() {
  auto* config = dynamic_cast<TAudioDeviceConfig*>(fConfig.get());
  if (!config) return;
  for (int t = 0; t < 2; ++t) {
    TDeviceTypeInfo fresh = config->GetTypeDeviceInfo(TAudioDeviceType(t));
    fTypes[size_t(t)].Nodes = std::move(fresh.Nodes);
    fTypes[size_t(t)].DeviceList = fresh.DeviceList;
  }
  UpdateCaches();
}

void TAudioDevicesConfigPageForm::HandleMessage(const Ref<IBaseMessage>& message) {
  const QString type = message->GetMessageType();
  if (type == QLatin1String("AUDIODEVICECONFIG_CHANGE")) {
    // A message without data counts as having no flags and leads only to a repaint.
    const uint flags = message->GetDataCount() > 0 ? message->GetData(0).toUInt() : 0;
    if (flags & cdADCNodes) {
      RefreshNodes();
      ReloadDeviceNodes();
    }
    vstConfig->viewport()->update();
  } else if (type == MSG_AUDIOSOURCE_EOF && fTestSource &&
             message->GetSender() == fTestSource->GetObjectID()) {
    // Reached only for the current test source, as the sender's ID is compared; the end of another
    // source is ignored. Observing must end before the reference is dropped, because the call
    // needs it.
    if (MessageQueue()) MessageQueue()->EndObserve(fTestSource);
    fTestSource.reset();
  }
}

// Reads into local lists first, so an exception while reading leaves the page's assignments as
// they were. On success both lists are replaced as a whole, not merged. The nodes stay the same,
// so refreshing the cells is enough.
void TAudioDevicesConfigPageForm::LoadFromFile(const QString& fileName) {
  Ref<IStrings> playback, recording;
  ReadDeviceAssignmentFile(fileName, playback, recording);
  fTypes[size_t(adtPlayback)].Assignment = playback;
  fTypes[size_t(adtRecording)].Assignment = recording;
  UpdateCaches();
  RefreshCells();
}

// Writes the assignments as edited on the page, including choices that Save has not yet applied.
void TAudioDevicesConfigPageForm::SaveToFile(const QString& fileName) {
  WriteDeviceAssignmentFile(fileName, *fTypes[size_t(adtPlayback)].Assignment,
                            *fTypes[size_t(adtRecording)].Assignment);
}

void TAudioDevicesConfigPageForm::LoadClick() {
  const QString file = DeviceAssignmentFileDialog(this, false);
  if (!file.isEmpty()) RunDeviceFileAction(this, [&] { LoadFromFile(file); });
}

void TAudioDevicesConfigPageForm::SaveClick() {
  const QString file = DeviceAssignmentFileDialog(this, true);
  if (!file.isEmpty()) RunDeviceFileAction(this, [&] { SaveToFile(file); });
}

// Plays through the device the channel ends up with, so an inherited one works too. Without a
// playback device it returns silently, while errors in creating or starting the sound are shown in
// a message box.
void TAudioDevicesConfigPageForm::PlayTestSound() {
  // Brings the button up to date first, because its enabled state serves as the check below.
  UpdateButtons();
  QTreeWidgetItem* item = vstConfig->currentItem();
  if (!tbTestSound->isEnabled() || !item) return;
  const TDeviceConfigNodeInfo* info =
      fTypes[size_t(adtPlayback)].Nodes.Find(item->data(0, kNodeIDRole).toString());
  auto device = info ? std::dynamic_pointer_cast<IPlaybackDevice>(info->CacheDevice) : nullptr;
  if (!device || !Instance()) return;
  IFactory& factory = FactoryOf(Instance());
  RunDeviceFileAction(this, [&] {
    const QString file =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("test.ogg"));
    Ref<IFilePlaylistItem> sound = factory.CreateFilePlaylistItem(file, {});
    // Only one test sound is kept: the previous one is taken off the queue and stopped before the
    // new one replaces it.
    if (fTestSource) {
      if (MessageQueue()) MessageQueue()->EndObserve(fTestSource);
      fTestSource->Stop();
    }
    fTestSource = sound->BuildSource({device});
    // Observing starts before the sound does, so that the end of even a very short sound is
    // noticed.
    if (MessageQueue()) MessageQueue()->BeginObserve(fTestSource);
    fTestSource->Start();
  });
}

void TAudioDevicesConfigPageForm::Save() {
  TBaseConfigPageForm::Save();
  if (QWidget* editor = vstConfig->indexWidget(vstConfig->currentIndex())) editor->close();
  if (!fConfig) return;
  // Must come before the SetAssignment calls: it remembers what the configuration held, for
  // RevertSave.
  for (int t = 0; t < 2; ++t) fApplied[size_t(t)] = fConfig->GetAssignment(TAudioDeviceType(t));
  fConfig->SetAssignment(adtPlayback, fTypes[size_t(adtPlayback)].Assignment);
  fConfig->SetAssignment(adtRecording, fTypes[size_t(adtRecording)].Assignment);
}

// Restores only the types for which Save remembered an assignment, so it does nothing before the
// first Save. The page's own lists are not touched and still show the user's choices.
void TAudioDevicesConfigPageForm::RevertSave() {
  if (!fConfig) return;
  for (int t = 0; t < 2; ++t)
    if (fApplied[size_t(t)]) fConfig->SetAssignment(TAudioDeviceType(t), fApplied[size_t(t)]);
}

// Writes one section per device type under ccDevices, named by the key of the enum value. It takes
// the page's lists directly and does not need fConfig.
void TAudioDevicesConfigPageForm::SavePermanently() {
  TBaseConfigPageForm::SavePermanently();
  IConfiguration* config = Config();
  if (!config) return;
  config->WriteSectionValues(ccDevices, TEnum<TAudioDeviceType>::ToKey(adtPlayback),
                             fTypes[size_t(adtPlayback)].Assignment);
  config->WriteSectionValues(ccDevices, TEnum<TAudioDeviceType>::ToKey(adtRecording),
                             fTypes[size_t(adtRecording)].Assignment);
}

}  // namespace velora
