/*
 * Edits many playlist items at once on a private copy of the given playlist. The constructor takes
 * the copy, builds the controls and ties each button to an action on the copied items. Nearly all
 * actions pass through RunForAllItems, which walks the copy in order, shows progress, keeps going
 * after a failed item and then enables OK; Normalize hands the whole copy to the auto cue engine
 * instead. OkClick alone writes back, pairing the copy's items with the original's by index.
 * Exports act at once from the copy, so they do not wait for OK and Cancel does not undo them.
 */
#include "editors/item/mass_edit_form.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <optional>
#include <set>

#include "application/database.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/item_types.h"
#include "application/standard_attributes.h"
#include "application/text_format.h"
#include "editors/tools/text_playlist_view.h"
#include "framework/config_string_list.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/progress_bar_drawing.h"
#include "gui/progress_form.h"
#include "model/file_item.h"
#include "model/file_type_handler.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// The section under ccPreferences that the constructor reads and the destructor writes; both must
// use the same name or the colours would not come back.
const QString kCustomColors = QStringLiteral("CustomColors");

QPushButton* MakeButton(QWidget* owner, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, owner);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// A row of the right-hand panel: the field (if any) and its buttons.
QWidget* Row(QWidget* owner, std::initializer_list<QWidget*> widgets) {
  // The widgets may arrive without a parent: setParent hands them to the row, which from then on
  // owns and deletes them.
  auto* row = new QWidget(owner);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* widget : widgets) {
    widget->setParent(row);
    // Buttons get stretch 0 and keep their natural width; other widgets get 1 and share the rest,
    // so the two attribute combo boxes divide the free space equally.
    layout->addWidget(widget, qobject_cast<QPushButton*>(widget) ? 0 : 1);
  }
  return row;
}

// The file item behind an item; none for other kinds.
Ref<IFilePlaylistItem> FileOf(const Ref<IPlaylistItem>& item) { return item ? item->AsFile() : nullptr; }

}  // namespace

// The original playlist must not be null, as it is dereferenced at once. The order of the body
// matters: the copy has to exist before the tree view that shows it, and the controls before
// ResetColor and LoadCommonValues, which use them.
TMassEditItemForm::TMassEditItemForm(QWidget* owner, Ref<IInstanceData> instance,
                                     Ref<IPlaylist> originalPlaylist,
                                     bool allowDatabaseImportExport)
    : QDialog(owner),
      fInstance(std::move(instance)),
      fOriginalPlaylist(std::move(originalPlaylist)),
      fAllowDatabaseImportExport(allowDatabaseImportExport),
      fChosenColor(kColorNone) {
  setObjectName(QStringLiteral("MassEditItemForm"));
  setWindowTitle(Tr("Mass Edit"));
  IFactory& factory = FactoryOf(fInstance);
  fPlaylist = factory.CreatePlaylist();
  {
    // The read scope covers just the copying and ends with this block, so the original is not held
    // while the dialog stays open.
    TReadScope read(*fOriginalPlaylist);
    std::dynamic_pointer_cast<ISerializableList>(fPlaylist)->Copy(
        std::dynamic_pointer_cast<ISerializableList>(fOriginalPlaylist));
  }

  fTreeView = new TTextPlaylistTreeView(this, fPlaylist, QStringLiteral("MassEditPlaylist"), fInstance);
  fTreeView->setObjectName(QStringLiteral("fTreeView"));
  fTreeView->SetPlaylistOptions({});
  fTreeView->UseColumns({colTitle, colArtist});

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnlRight"));
  auto* form = new QFormLayout(panel);

  edTitle = new QLineEdit;
  edTitle->setObjectName(QStringLiteral("edTitle"));
  btnApplyTitle = MakeButton(panel, "btnApplyTitle", Tr("Apply"));
  form->addRow(Tr("Title:"), Row(panel, {edTitle, btnApplyTitle}));
  edArtist = new QLineEdit;
  edArtist->setObjectName(QStringLiteral("edArtist"));
  btnApplyArtists = MakeButton(panel, "btnApplyArtists", Tr("Apply"));
  form->addRow(Tr("Artist:"), Row(panel, {edArtist, btnApplyArtists}));
  edEndType = new QLineEdit;
  edEndType->setObjectName(QStringLiteral("edEndType"));
  btnApplyEndType = MakeButton(panel, "btnApplyEndType", Tr("Apply"));
  form->addRow(Tr("Ending:"), Row(panel, {edEndType, btnApplyEndType}));
  cbItemType = new QComboBox;
  cbItemType->setObjectName(QStringLiteral("cbItemType"));
  // The entries are added in enum order from 0, so an entry's index is the enum value itself.
  // LoadCommonValues and the Apply handler cast between the two directly; sorting or leaving out
  // entries would assign wrong types.
  for (int i = 0; i < TEnum<TPlaylistItemType>::Count(); ++i)
    cbItemType->addItem(Translate(TEnum<TPlaylistItemType>::ToCaption(TPlaylistItemType(i))));
  btnApplyType = MakeButton(panel, "btnApplyType", Tr("Apply"));
  form->addRow(Tr("Type:"), Row(panel, {cbItemType, btnApplyType}));
  memComment = new QPlainTextEdit;
  memComment->setObjectName(QStringLiteral("memComment"));
  memComment->setMaximumHeight(fontMetrics().height() * 4);
  btnApplyComment = MakeButton(panel, "btnApplyComment", Tr("Apply"));
  form->addRow(Tr("Comment:"), Row(panel, {memComment, btnApplyComment}));
  cbAttributeName = new QComboBox;
  cbAttributeName->setObjectName(QStringLiteral("cbAttributeName"));
  cbAttributeName->setEditable(true);
  cbAttributeValue = new QComboBox;
  cbAttributeValue->setObjectName(QStringLiteral("cbAttributeValue"));
  cbAttributeValue->setEditable(true);
  btnApplyAttribute = MakeButton(panel, "btnApplyAttribute", Tr("Apply"));
  form->addRow(Tr("Set Attribute:"), Row(panel, {cbAttributeName, cbAttributeValue, btnApplyAttribute}));
  shColor = new QFrame;
  shColor->setObjectName(QStringLiteral("shColor"));
  shColor->setFrameShape(QFrame::Box);
  shColor->setMinimumSize(40, 20);
  // The frame must fill its own background, because ShowColor presents the colour only by changing
  // the palette's window colour.
  shColor->setAutoFillBackground(true);
  // A QFrame has no clicked signal, so mouse releases on the colour field are picked up in
  // eventFilter.
  shColor->installEventFilter(this);
  btnResetColor = MakeButton(panel, "btnResetColor", Tr("Reset"));
  btnApplyColor = MakeButton(panel, "btnApplyColor", Tr("Apply"));
  form->addRow(Tr("Color:"), Row(panel, {shColor, btnResetColor, btnApplyColor}));
  edAmplification = new QSpinBox;
  edAmplification->setObjectName(QStringLiteral("edAmplification"));
  edAmplification->setRange(-100, 100);
  btnApplyAmplfication = MakeButton(panel, "btnApplyAmplfication", Tr("Apply"));
  form->addRow(Tr("Amplification (dB):"), Row(panel, {edAmplification, btnApplyAmplfication}));
  btnApplyDuration = MakeButton(panel, "btnApplyDuration", Tr("Determine"));
  form->addRow(Tr("Duration:"), Row(panel, {btnApplyDuration}));
  btnAutoCueCueIn = MakeButton(panel, "btnAutoCueCueIn", Tr("Cue In"));
  btnAutoCueFadeOut = MakeButton(panel, "btnAutoCueFadeOut", Tr("Fade Out"));
  btnAutoCueCueOut = MakeButton(panel, "btnAutoCueCueOut", Tr("Cue Out"));
  btnAutoCueAll = MakeButton(panel, "btnAutoCueAll", Tr("All"));
  btnLoudness = MakeButton(panel, "btnLoudness", Tr("Loudness"));
  btnNormalize = MakeButton(panel, "btnNormalize", Tr("Normalize"));
  form->addRow(Tr("Auto Cue:"), Row(panel, {btnAutoCueCueIn, btnAutoCueFadeOut, btnAutoCueCueOut,
                                            btnAutoCueAll, btnLoudness, btnNormalize}));
  btnRereadTag = MakeButton(panel, "btnRereadTag", Tr("File Tag"));
  btnRereadVMD = MakeButton(panel, "btnRereadVMD", QStringLiteral("VMD"));
  btnRereadDatabase = MakeButton(panel, "btnRereadDatabase", Tr("Database"));
  form->addRow(Tr("Re-read:"), Row(panel, {btnRereadTag, btnRereadVMD, btnRereadDatabase}));
  btnExportFileTag = MakeButton(panel, "btnExportFileTag", Tr("File Tag"));
  btnExportVMD = MakeButton(panel, "btnExportVMD", QStringLiteral("VMD"));
  btnExportDatabase = MakeButton(panel, "btnExportDatabase", Tr("Database"));
  form->addRow(Tr("Export:"), Row(panel, {btnExportFileTag, btnExportVMD, btnExportDatabase}));

  btnOK = MakeButton(this, "btnOK", Tr("OK"));
  btnOK->setDefault(true);
  // There is nothing to write back yet. RunForAllItems and Normalize enable the button after a
  // run, and nothing here disables it again.
  btnOK->setEnabled(false);
  btnCancel = MakeButton(this, "btnCancel", Tr("Cancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* body = new QHBoxLayout;
  body->addWidget(fTreeView, 1);
  body->addWidget(panel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  resize(980, 560);

  // The services, the configuration and the stored section may each be absent; the list of custom
  // colours then simply starts empty.
  if (IInstanceServices* services = GuiServices(fInstance))
    if (const Ref<IConfiguration> config = services->GetConfig())
      if (const Ref<IConfigValues> values = config->ReadSectionValues(ccPreferences, kCustomColors))
        for (int i = 0; i < values->GetCount(); ++i) fCustomColors << values->GetItem(i);

  btnRereadDatabase->setEnabled(fAllowDatabaseImportExport);
  btnExportDatabase->setEnabled(fAllowDatabaseImportExport);
  // The engine is optional. Whether the factory returns null or throws, the pointer ends up empty
  // and the dialog still opens, with the buttons listed below disabled.
  try {
    fAutoCueEngine = std::dynamic_pointer_cast<IAutoCueEngine>(
        factory.TryCreateObject(QString::fromLatin1(IAutoCueEngine::IID), 0));
  } catch (const std::exception&) {
    fAutoCueEngine.reset();
  }
  for (QPushButton* button : {btnNormalize, btnAutoCueCueIn, btnAutoCueFadeOut, btnAutoCueCueOut})
    button->setEnabled(fAutoCueEngine != nullptr);
  ResetColor();

  // Shared wiring for the plain text fields. The button's handler outlives this constructor, so it
  // captures the edit and the setter by value. The text is read once per click, before the run,
  // and an empty field is applied like any other text: it blanks that field in the items.
  auto text = [this](QPushButton* button, QLineEdit* edit, void (IPlaylistItem::*set)(const QString&)) {
    connect(button, &QPushButton::clicked, this, [this, edit, set] {
      const QString value = edit->text();
      RunForAllItems(TProgressKind::Silent,
                     [&](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>&) { (item.get()->*set)(value); });
    });
  };
  text(btnApplyTitle, edTitle, &IPlaylistItem::SetTitle);
  text(btnApplyArtists, edArtist, &IPlaylistItem::SetArtist);
  text(btnApplyEndType, edEndType, &IPlaylistItem::SetEndType);
  connect(btnApplyType, &QPushButton::clicked, this, [this] {
    const auto type = TPlaylistItemType(cbItemType->currentIndex());
    RunForAllItems(TProgressKind::Silent,
                   [&](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>&) { item->SetItemType(type); });
  });
  connect(btnApplyComment, &QPushButton::clicked, this, [this] {
    const QString comment = memComment->toPlainText();
    RunForAllItems(TProgressKind::Silent,
                   [&](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>&) { item->SetComment(comment); });
  });
  connect(cbAttributeName, &QComboBox::editTextChanged, this, [this] { AttributeNameChanged(); });
  connect(btnApplyAttribute, &QPushButton::clicked, this, [this] {
    const QString name = cbAttributeName->currentText();
    const QString value = cbAttributeValue->currentText();
    if (name.isEmpty()) return;
    RunForAllItems(TProgressKind::Silent, [&](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>&) {
      // The value is set on the item's attribute list and not through a setter of the item, so the
      // scope marks the item itself as being updated.
      TUpdateScope update(*item);
      item->GetAttributes()->SetValue(name, value);
    });
  });
  connect(btnResetColor, &QPushButton::clicked, this, [this] { ResetColor(); });
  connect(btnApplyColor, &QPushButton::clicked, this, [this] {
    // The Reset button's enabled state doubles as the sign that a colour was picked. While it is
    // disabled, Apply writes kColorNone and so removes the colour from the items.
    const TColor color = btnResetColor->isEnabled() ? fChosenColor : kColorNone;
    RunForAllItems(TProgressKind::Silent,
                   [&](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>&) { item->SetColor(color); });
  });
  connect(btnApplyAmplfication, &QPushButton::clicked, this, [this] {
    const float gain = float(edAmplification->value());
    RunForAllItems(TProgressKind::Silent, [&](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>&) {
      // Items that cannot be played keep their amplification and are passed over without a
      // message.
      if (item->IsPlayable()) item->SetAmplification(gain);
    });
  });
  connect(btnApplyDuration, &QPushButton::clicked, this, [this] {
    // This kind of run shows a progress form. Items that are not files, or whose type has no
    // handler, are skipped silently, while an exception from the handler is listed by
    // RunForAllItems.
    RunForAllItems(TProgressKind::ClosesItself, [](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>&) {
      if (Ref<IFilePlaylistItem> file = FileOf(item))
        if (Ref<IFileTypeHandler> handler = file->GetFileTypeHandler()) handler->ReadDuration();
    });
  });
  connect(btnAutoCueCueIn, &QPushButton::clicked, this, [this] { DoAutoCue({ptCueIn}); });
  connect(btnAutoCueFadeOut, &QPushButton::clicked, this, [this] { DoAutoCue({ptFadeOut}); });
  connect(btnAutoCueCueOut, &QPushButton::clicked, this, [this] { DoAutoCue({ptCueOut}); });
  // Covers the three cue points in one pass over the items; loudness and normalizing have buttons
  // of their own.
  connect(btnAutoCueAll, &QPushButton::clicked, this, [this] { DoAutoCue({ptCueIn, ptFadeOut, ptCueOut}); });
  connect(btnLoudness, &QPushButton::clicked, this, [this] {
    RunForAllItems(TProgressKind::StaysOpen,
                   [this](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>& progress) {
                     AnalyzeLoudness(item, progress);
                   });
  });
  connect(btnNormalize, &QPushButton::clicked, this, [this] { Normalize(); });
  // Re-reading keeps the item's database reference: the file's data must not move it elsewhere.
  auto reread = [](const Ref<IPlaylistItem>& item, const std::function<void(const Ref<IFilePlaylistItem>&)>& read) {
    Ref<IFilePlaylistItem> file = FileOf(item);
    if (!file) return;
    const QString database = item->GetDatabase();
    const QString databaseID = item->GetDatabaseID();
    read(file);
    item->SetDatabase(database);
    item->SetDatabaseID(databaseID);
  };
  connect(btnRereadTag, &QPushButton::clicked, this, [this, reread] {
    RunForAllItems(TProgressKind::ClosesItself, [&](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>&) {
      reread(item, [](const Ref<IFilePlaylistItem>& file) {
        Ref<IFileTypeHandler> handler = file->GetFileTypeHandler();
        if (!handler) return;
        const TFileTypeHandlerCapabilities caps = handler->GetCapabilities();
        // Native tags are the fallback. If ReadTags is supported and returns true, the short
        // circuit stops there; if it is unsupported or returns false, ReadNativeTags runs,
        // provided the handler has that capability.
        if ((!caps.Contains(fthcReadTags) || !handler->ReadTags()) && caps.Contains(fthcReadNativeTags))
          handler->ReadNativeTags();
      });
    });
  });
  connect(btnRereadVMD, &QPushButton::clicked, this, [this, reread] {
    RunForAllItems(TProgressKind::ClosesItself, [&](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>&) {
      reread(item, [](const Ref<IFilePlaylistItem>& file) { file->LoadVMD(); });
    });
  });
  connect(btnExportFileTag, &QPushButton::clicked, this, [this] {
    // The returned text is what RunExport prints beside the item's summary, so the expected
    // reasons for skipping an item are returned as results and not thrown.
    RunExport([](const Ref<IPlaylistItem>& item) {
      Ref<IFilePlaylistItem> file = FileOf(item);
      if (!file) return Tr("not a file");
      Ref<IFileTypeHandler> handler = file->GetFileTypeHandler();
      if (!handler || !handler->GetCapabilities().Contains(fthcWriteTags))
        return Tr("not supported for this file type");
      handler->WriteTags();
      return Tr("OK");
    });
  });
  connect(btnExportVMD, &QPushButton::clicked, this, [this] {
    RunExport([](const Ref<IPlaylistItem>& item) {
      Ref<IFilePlaylistItem> file = FileOf(item);
      if (!file) return Tr("not a file");
      file->SaveVMD();
      return Tr("OK");
    });
  });
  // The item's own database, by the unique ID it keeps; none for an item of no known database.
  auto databaseOf = [this](const Ref<IPlaylistItem>& item) -> Ref<IDatabase> {
    IInstanceServices* services = GuiServices(fInstance);
    Ref<IDatabaseList> databases = services ? services->GetDatabases() : nullptr;
    if (!databases || item->GetDatabase().isEmpty()) return nullptr;
    return databases->FindByUniqueID(item->GetDatabase());
  };
  connect(btnRereadDatabase, &QPushButton::clicked, this, [this, databaseOf] {
    RunForAllItems(TProgressKind::ClosesItself, [&](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>&) {
      // The database is looked up anew for each item, so one run may mix items from several
      // databases. An item without a known database, or without a stored record under its ID,
      // stays as it is.
      if (Ref<IDatabase> database = databaseOf(item))
        if (Ref<IPlaylistItem> stored = database->CreatePlaylistItem(item->GetDatabaseID())) item->Assign(stored);
    });
  });
  connect(btnExportDatabase, &QPushButton::clicked, this, [this, databaseOf] {
    // Capturing by reference is enough here because RunExport returns only after the last item;
    // the copy of databaseOf lives in the surrounding click handler.
    RunExport([&](const Ref<IPlaylistItem>& item) {
      Ref<IDatabase> database = databaseOf(item);
      if (!database) return Tr("not from a database");
      database->SavePlaylistItem(item);
      return Tr("OK");
    });
  });
  connect(btnOK, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Comes last because it fills controls created above and, through AttributeNameChanged, sets the
  // state of the attribute's Apply button.
  LoadCommonValues();
}

// The colours are stored however the dialog was closed, but only if the colour picker was opened
// at least once; otherwise the configuration is not touched.
TMassEditItemForm::~TMassEditItemForm() {
  if (!fCustomColorsUsed) return;
  if (IInstanceServices* services = GuiServices(fInstance))
    if (const Ref<IConfiguration> config = services->GetConfig())
      config->WriteSectionValues(ccPreferences, kCustomColors, TStringsAdapter::FromList(fCustomColors));
}

// Shows the values all items share. The first item fills the fields and each later item that
// differs blanks its field. Titles "A", "B", "A" give "A", then blank, and the last "A" differs
// from the blank and leaves it so; no separate flag for mixed values is needed.
void TMassEditItemForm::LoadCommonValues() {
  // The set merges the standard names with those found on the items, drops duplicates and keeps
  // the list sorted.
  std::set<QString> names;
  if (IInstanceServices* services = GuiServices(fInstance))
    if (Ref<IStandardAttributeList> standard = services->GetStandardAttributes()) {
      Ref<IStrings> standardNames = standard->GetNames();
      for (int i = 0; i < standardNames->GetCount(); ++i) names.insert(standardNames->GetItem(i));
    }
  {
    TReadScope read(*fPlaylist);
    for (int i = 0; i < fPlaylist->GetCount(); ++i) {
      Ref<IPlaylistItem> item = fPlaylist->GetItem(i);
      if (i == 0) {
        edTitle->setText(item->GetTitle());
        edArtist->setText(item->GetArtist());
        edEndType->setText(item->GetEndType());
        cbItemType->setCurrentIndex(int(item->GetItemType()));
      } else {
        if (edTitle->text() != item->GetTitle()) edTitle->clear();
        if (edArtist->text() != item->GetArtist()) edArtist->clear();
        if (edEndType->text() != item->GetEndType()) edEndType->clear();
        // A combo box without free text cannot be blank, so mixed types fall back to the first
        // entry, which looks the same as items that all have that type.
        if (cbItemType->currentIndex() != int(item->GetItemType())) cbItemType->setCurrentIndex(0);
      }
      Ref<IStrings> attributes = item->GetAttributes();
      for (int a = 0; a < attributes->GetCount(); ++a) names.insert(attributes->GetName(a));
    }
  }
  // An attribute entry without a name could not be applied, since the Apply handler ignores an
  // empty name.
  names.erase(QString());
  // Clearing and filling the combo box changes its edit text, and each change would start another
  // scan of the playlist through AttributeNameChanged. With the signals blocked, it is called just
  // once, at the end.
  const QSignalBlocker block(cbAttributeName);
  cbAttributeName->clear();
  for (const QString& name : names) cbAttributeName->addItem(name);
  cbAttributeName->setEditText(QString());
  cbAttributeValue->setEditText(QString());
  AttributeNameChanged();
}

// Runs on each change of the name's text, typed or chosen, and collects the distinct values the
// copied items hold under that name.
void TMassEditItemForm::AttributeNameChanged() {
  const QString name = cbAttributeName->currentText();
  // Cleared before the early return, so that values of the previous name do not stay on offer when
  // the name is emptied.
  cbAttributeValue->clear();
  btnApplyAttribute->setEnabled(!name.isEmpty());
  if (name.isEmpty()) return;
  std::set<QString> values;
  {
    TReadScope read(*fPlaylist);
    for (int i = 0; i < fPlaylist->GetCount(); ++i)
      values.insert(fPlaylist->GetItem(i)->GetAttributes()->GetValue(name));
  }
  for (const QString& value : values) cbAttributeValue->addItem(value);
  // A value is filled in only when all items agree. "Rock" on both of two items gives "Rock";
  // "Rock" and "Pop" give an empty field with both in the list, and a playlist without items gives
  // an empty field too.
  cbAttributeValue->setEditText(values.size() == 1 ? *values.begin() : QString());
}

// Applies the action to the copied items one after another and returns when the run has ended,
// which is why callers may pass lambdas that capture locals by reference.
void TMassEditItemForm::RunForAllItems(TProgressKind iProgress, const TItemAction& iAction) {
  Ref<IProgressIndicator> progress;
  // Silent runs get an indicator that stands in for the form, so the loop below needs no null
  // checks and actions can use their progress argument in either case.
  if (iProgress == TProgressKind::Silent)
    progress = std::make_shared<TDummyProgressIndicator>();
  else
    progress = std::make_shared<TProgressFormWrapper>(fInstance, iProgress == TProgressKind::ClosesItself);
  progress->SetTitle(Tr("Working..."));
  progress->SetRateMode(rmNumber);
  // The count is taken once and also sets the progress maximum, so an action may change items but
  // must not add or remove any.
  const int count = fPlaylist->GetCount();
  progress->SetMax(count);
  progress->StartProgress();
  {
    // The silent changes reach the list view as one change.
    std::optional<TUpdateScope> batch;
    // The optional opens the update scope for silent runs only. It is destroyed with the enclosing
    // block, so the collected change is released before StopProgress.
    if (iProgress == TProgressKind::Silent) batch.emplace(*fPlaylist);
    for (int i = 0; i < count; ++i) {
      Ref<IPlaylistItem> item = fPlaylist->GetItem(i);
      progress->SetCurrentItem(item->GetSummary());
      try {
        iAction(item, progress);
      } catch (const std::exception& error) {
        // One unreadable file does not end the run: it is named and the rest goes on.
        progress->AddMessage(FillS(QStringLiteral("%s: %s"), {item->GetSummary(), QString::fromUtf8(error.what())}));
      }
      // A failed item counts as a step too. Cancelling is checked after the item, so it takes
      // effect between items, and what was already changed stays in the copy.
      progress->StepIt();
      if (progress->WasCanceled()) break;
    }
  }
  progress->StopProgress();
  // Enabled after a cancelled run as well, because the items handled before the cancel can still
  // be taken over.
  btnOK->setEnabled(true);
}

// Asks first, since an export takes effect without waiting for OK. The progress form then stays
// open so that the result of each item can be read.
void TMassEditItemForm::RunExport(const std::function<QString(const Ref<IPlaylistItem>& item)>& iExport) {
  if (!ConfirmYesNo(Tr("Export metadata for all selected items?"), false)) return;
  RunForAllItems(TProgressKind::StaysOpen,
                 [&](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>& progress) {
                   QString result;
                   // Caught here and not left to RunForAllItems, so that a failure becomes the
                   // item's result and each exported item adds exactly one line, such as "Song:
                   // OK" or "Song: " and the error text.
                   try {
                     result = iExport(item);
                   } catch (const std::exception& error) {
                     result = QString::fromUtf8(error.what());
                   }
                   progress->AddMessage(FillS(QStringLiteral("%s: %s"), {item->GetSummary(), result}));
                 });
}

void TMassEditItemForm::DoAutoCue(TCuePositionTypes iTypes) {
  // Without an engine the run is not started at all, so the OK button keeps its state.
  if (!fAutoCueEngine) return;
  RunForAllItems(TProgressKind::ClosesItself, [&](const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>&) {
    if (Ref<IFilePlaylistItem> file = FileOf(item)) fAutoCueEngine->PerformAutoCueSelective(file, iTypes);
  });
}

// The action of the Loudness button for one item; items that are not files are left unchanged.
void TMassEditItemForm::AnalyzeLoudness(const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>& progress) {
  Ref<IFilePlaylistItem> file = FileOf(item);
  if (!file) return;
  // Created when the first file needs it, then kept for the remaining items and for later runs of
  // the same dialog.
  if (!fLoudnessAnalyzer) {
    fLoudnessAnalyzer = std::dynamic_pointer_cast<ILoudnessAnalyzer>(
        FactoryOf(fInstance).CreateObject(QString::fromLatin1(ILoudnessAnalyzer::IID), 0));
  }
  TLoudnessInfo info;
  // The analysis finishes before the update scope opens, so the scope spans only the three level
  // changes. If the analysis throws, no level has been touched and RunForAllItems reports the
  // error.
  fLoudnessAnalyzer->AnalyzeFile(file->CreateFileData(), info, progress->CreateSubIndicator());
  TUpdateScope update(*item);
  file->SetLevel(ltPeak, info.Levels[ltPeak]);
  file->SetLevel(ltTruePeak, info.Levels[ltTruePeak]);
  file->SetLevel(ltLoudness, info.Levels[ltLoudness]);
}

// The engine receives the whole playlist and walks it itself, so RunForAllItems is not used. An
// exception that reaches this method therefore ends the run for all remaining items and leaves one
// message without an item's name.
void TMassEditItemForm::Normalize() {
  if (!fAutoCueEngine) return;
  auto progress = std::make_shared<TProgressFormWrapper>(fInstance, false);
  try {
    fAutoCueEngine->NormalizeFiles(fPlaylist, progress);
  } catch (const std::exception& error) {
    progress->AddMessage(QString::fromUtf8(error.what()));
  }
  // Reached after an error too, because items may have been changed before it.
  btnOK->setEnabled(true);
}

// A mouse release on the colour field opens the picker and is consumed; all other events go on to
// the base class.
bool TMassEditItemForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == shColor && event->type() == QEvent::MouseButtonRelease) {
    ChooseColor();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TMassEditItemForm::ChooseColor() {
  // The picker starts from the last chosen colour or, if there is none, from the colour the field
  // shows. The variable also receives the result.
  TColor color = fChosenColor == kColorNone ? FromQColor(shColor->palette().window().color()) : fChosenColor;
  // Set before the picker opens, so that changes to the custom colours are stored by the
  // destructor even when the picker is cancelled.
  fCustomColorsUsed = true;
  // Cancelling leaves the chosen colour, the field and the Reset button as they were.
  if (!SelectColorWithCustomColors(this, color, fCustomColors)) return;
  fChosenColor = color;
  ShowColor(ToQColor(color));
  btnResetColor->setEnabled(true);
}

// Keeps the chosen colour and the Reset button in step, as the Apply handler relies on both. The
// field then shows the ordinary button colour to stand for no colour.
void TMassEditItemForm::ResetColor() {
  fChosenColor = kColorNone;
  btnResetColor->setEnabled(false);
  ShowColor(palette().button().color());
}

void TMassEditItemForm::ShowColor(const QColor& color) {
  // The widget's palette can only be read in place, so a copy is changed and set back.
  QPalette colours = shColor->palette();
  colours.setColor(QPalette::Window, color);
  shColor->setPalette(colours);
}

// Item i of the copy is assigned to item i of the original, so the pairing is right only while
// neither list has been reordered since the copy was taken.
void TMassEditItemForm::OkClick() {
  {
    TUpdateScope update(*fOriginalPlaylist);
    // The original may have changed its length meanwhile. With 5 original and 3 copied items the
    // first three are assigned and the rest stay untouched; no index runs past either list.
    const int count = std::min(fOriginalPlaylist->GetCount(), fPlaylist->GetCount());
    for (int i = 0; i < count; ++i) fOriginalPlaylist->GetItem(i)->Assign(fPlaylist->GetItem(i));
  }
  // Called after the block above has closed the update scope, so the original playlist is out of
  // its update before the dialog reports acceptance.
  accept();
}

}  // namespace velora
