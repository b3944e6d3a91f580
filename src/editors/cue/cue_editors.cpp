/*
 * Builds the cue editor window in a graphical and a text form, and the item dialog page that
 * embeds whichever form CreateCueEditor prefers. A shared base form holds the transport bar, the
 * marker trees and the export buttons; the two derived forms add a waveform or a slider to its top
 * panel. Playing goes through one source control, fetched when an action first needs it and
 * dropped again when another item is set. Until there is a control, the form keeps a position of
 * its own, from which the first Play starts. A timer redraws the time displays, while messages
 * from the control refresh the transport buttons.
 */
#include "editors/cue/cue_editors.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "application/database.h"
#include "application/database_list.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "editors/cue/cue_data_list.h"
#include "editors/item/editor_file_dialogs.h"
#include "editors/waveform/waveform_display.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/translate.h"
#include "gui/graphic_button.h"
#include "gui/gui_config_pages.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "model/audio_source.h"
#include "model/file_item.h"
#include "model/file_type_handler.h"
#include "model/item_helpers.h"
#include "model/playlist_item.h"
#include "playout/source_control.h"

namespace velora {

namespace {

const QString kCueEditorSection = QStringLiteral("CueEditor");
constexpr int kDesignTopPanelHeight = 200;
// Also the floor for a stored height: a saved value of 100 opens the panel at 141.
constexpr int kMinTopPanelHeight = 141;
const QString kCueEditorDisplayTime = QStringLiteral("hh:nn:ss.zzz");

// Cue positions to the next ramp marker after a position.
const TCuePositionType kCueEditorRamps[] = {ptRamp1, ptRamp2, ptRamp3};

// Each box keeps its own white and black palette. The fixed pixel size of the font is what the
// minimum width below is measured with.
QLabel* CueEditorDisplayBox(QWidget* parent, const char* name, const QString& hint) {
  auto* box = new QLabel(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setToolTip(hint);
  box->setAlignment(Qt::AlignCenter);
  box->setAutoFillBackground(true);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  box->setPalette(palette);
  box->setFrameShape(QFrame::Box);
  QFont font = box->font();
  font.setPixelSize(16);
  font.setBold(true);
  box->setFont(font);
  // Wide enough for a time, so that the bar does not move when the times appear.
  box->setMinimumWidth(QFontMetrics(font).horizontalAdvance(QStringLiteral("00:00:00.000")) + 10);
  return box;
}

// A fade still counts as playing, so the play button stays lit during one and PLAY/PAUSE pauses
// it.
bool CueEditorPlaying(TSourceControlState state) { return state == scsPlaying || state == scsFading; }

// The transport bar's strip. Where the window is narrower than the bar (a small screen or a large
// scale factor) the bar scrolls sideways and the strip grows by its scroll bar, so that no button
// is cut off; where it fits, the strip is the bar's own height and nothing shows of it.
class TCueEditorToolbarStrip final : public QScrollArea {
 public:
  explicit TCueEditorToolbarStrip(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("ToolbarStrip"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
  }
  // Asks for the bar's full width, so a layout with room to spare shows the bar without scrolling.
  // The least width is far smaller, so the bar does not stop the window from being made narrow.
  QSize sizeHint() const override { return {widget() ? widget()->sizeHint().width() : 0, StripHeight()}; }
  QSize minimumSizeHint() const override { return {kLeastWidth, StripHeight()}; }

 protected:
  // The bar's height can change after it is set (a skin's font, the graphical editor's buttons).
  bool eventFilter(QObject* watched, QEvent* event) override {
    // QScrollArea installs itself as event filter on the widget it is given, so the bar's layout
    // requests arrive here. Without updateGeometry the fixed-height strip would keep the height it
    // had before the change.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    // The height hint depends on whether the bar scrolls, so the parent layout must ask again when
    // that changes. Comparing with the remembered state limits this to the resizes that cross the
    // border, not every one.
    if (Scrolls() != fScrolled) {
      fScrolled = Scrolls();
      updateGeometry();
    }
  }

 private:
  static constexpr int kLeastWidth = 100;
  // Measured against the bar's minimum width, not its preferred one, because a resizable scroll
  // area first shrinks its widget to the minimum and scrolls only below that.
  bool Scrolls() const { return widget() && width() < widget()->minimumSizeHint().width(); }
  // A bar of 40 pixels with a scroll bar of 16 gives a strip of 56 while scrolling and 40
  // otherwise. Without a widget the height is 0.
  int StripHeight() const {
    const int bar = widget() ? widget()->sizeHint().height() : 0;
    return Scrolls() ? bar + horizontalScrollBar()->sizeHint().height() : bar;
  }
  bool fScrolled = false;
};

}  // namespace

// --- the base editor -------------------------------------------------------------------------

const TClassInfo& TBaseCueEditorForm::ClassInfo() {
  // Carries no class ID, unlike the two derived editors; it serves them as the parent in their own
  // class information.
  static const TClassInfo info = TClassInfo::Make<TBaseCueEditorForm, TBaseInstanceForm>(
      {ClassDescriptionAttribute(QStringLiteral("Cue Editor"))});
  return info;
}

// Builds the parts common to both editors. Derived constructors run afterwards and put their own
// widgets into the top panel and the bar, so the positions of the stretches added here matter to
// them.
TBaseCueEditorForm::TBaseCueEditorForm(QWidget* owner, Ref<IInstanceData> instance, const TClassInfo& info)
    : TBaseInstanceForm(owner, std::move(instance), info) {
  setObjectName(QStringLiteral("CueEditorForm"));
  // The design's least and first sizes, both never larger than the screen: at a large scale
  // factor the window still fits, and the bar and the marker rows scroll to what it cannot show.
  setMinimumSize(QSize(750, 481).boundedTo(RoomOnScreen(this)));
  FitToScreen(this, QSize(900, 600));
  fBaseCaption = Tr("Cue Editor");
  setWindowTitle(fBaseCaption);

  IConfiguration* config = nullptr;
  if (IInstanceServices* services = GuiServices(Instance())) config = services->GetConfig().get();
  int topHeight = kDesignTopPanelHeight;
  if (config) {
    fOptions = TEnumSet<TCueEditorOptions>::FromConfig(*config, ccGUI, kCueEditorSection, TCueEditorOptions());
    // Read once, when the window is made; the set decides which rows the favorites tree shows and
    // whether its tab appears at all.
    fFavoriteMarkers = TEnumSet<TCuePositionTypes>::FromString(
        config->ReadString(ccGUI, kCueEditorSection, QStringLiteral("FavoriteMarkers"), QString()),
        TCuePositionTypes());
    // The destructor writes this value back, so the panel opens at the height it last had.
    topHeight = config->ReadInteger(ccPreferences, kCueEditorSection, QStringLiteral("TopPanelHeight"),
                                    kDesignTopPanelHeight);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setChildrenCollapsible(false);
  layout->addWidget(Splitter1, 1);

  pnlTop = new QWidget(Splitter1);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlTop->setMinimumHeight(kMinTopPanelHeight);
  topLayout_ = new QVBoxLayout(pnlTop);
  topLayout_->setContentsMargins(0, 0, 0, 0);
  auto* toolbarStrip = new TCueEditorToolbarStrip(pnlTop);
  pnlToolbar = new QWidget(toolbarStrip);
  pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
  toolbarLayout_ = new QHBoxLayout(pnlToolbar);
  toolbarLayout_->setContentsMargins(0, 2, 0, 2);
  // Narrow gaps: with the graphical editor's zoom buttons and the time displays the bar must fit
  // the item dialog's page at its least width.
  toolbarLayout_->setSpacing(2);
  // This stretch is item 0 of the top layout and pushes the bar to the bottom. The graphical
  // editor takes out item 0 and puts its waveform there, while the text editor inserts its slider
  // in front of it; anything added before this line would break the first of these.
  topLayout_->addStretch(1);
  topLayout_->addWidget(toolbarStrip);

  QStyle* s = style();
  // AddToolbarButton appends to the bar's layout, so the order of these calls is the order on
  // screen.
  btnPause = AddToolbarButton("btnPause", Tr("Pause playback"), s->standardIcon(QStyle::SP_MediaPause));
  btnPlay = AddToolbarButton("btnPlay", Tr("Start playback"), s->standardIcon(QStyle::SP_MediaPlay));
  btnReset = AddToolbarButton("btnReset", Tr("Play from beginning"), s->standardIcon(QStyle::SP_MediaSkipBackward));
  // END MON shows its name instead of a picture.
  btnEndMon = AddToolbarButton("btnEndMon", Tr("END MON"), QIcon());
  btnEndMon->SetCaption(Tr("END MON"));
  btnEndMon->setFixedWidth(100);
  btnLoopMode = AddToolbarButton("btnLoopMode", Tr("Loop"), s->standardIcon(QStyle::SP_BrowserReload));
  btnPause->OnClick = [this] { RunAction([this] { Pause(); }); };
  btnPlay->OnClick = [this] { RunAction([this] { Play(); }); };
  btnReset->OnClick = [this] { RunAction([this] { PlayFromBeginning(); }); };
  btnEndMon->OnClick = [this] { RunAction([this] { EndMon(); }); };
  btnLoopMode->OnClick = [this] { RunAction([this] { ToggleLoopMode(); }); };
  toolbarLayout_->addSpacing(8);
  btnElapsed = CueEditorDisplayBox(pnlToolbar, "btnElapsed", Tr("Elapsed Time"));
  btnRemain = CueEditorDisplayBox(pnlToolbar, "btnRemain", Tr("Remaining Time"));
  btnRamp = CueEditorDisplayBox(pnlToolbar, "btnRamp", Tr("Ramp"));
  // Replaces the width of a full time set by CueEditorDisplayBox, since this box shows only
  // seconds.
  btnRamp->setMinimumWidth(QFontMetrics(btnRamp->font()).horizontalAdvance(QStringLiteral("000")) + 10);
  toolbarLayout_->addWidget(btnElapsed);
  toolbarLayout_->addWidget(btnRemain);
  toolbarLayout_->addWidget(btnRamp);
  // Must stay the last item of the bar: the graphical editor removes the last item, adds its zoom
  // buttons and then appends a new stretch.
  toolbarLayout_->addStretch(1);
  toolbarStrip->setWidget(pnlToolbar);

  pcMain = new QTabWidget(Splitter1);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  // Makes a tab with a marker tree and ties the tree to this form, so that both trees read and
  // move the same position. The panel pointer is set through the reference parameter before the
  // callbacks are attached to it.
  auto markerSheet = [this](const char* name, const QString& caption, TCuePositionTypes filter,
                            TCueMarkerTreeView*& panel) {
    auto* sheet = new QWidget(pcMain);
    sheet->setObjectName(QString::fromLatin1(name));
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(4, 4, 4, 4);
    panel = new TCueMarkerTreeView(sheet, filter, Instance());
    sheetLayout->addWidget(panel);
    panel->OnGetPosition = [this] { return GetPosition(); };
    panel->OnSetPosition = [this](TTimeValue p) { SetPosition(p); };
    panel->OnCueModeOn = [this](TTimeValue p) { RunAction([this, p] { CueModeOn(p); }); };
    // Uses LoopModeOn, not the toggle, so that a second request from a tree does not switch the
    // loop off again.
    panel->OnSetLoopMode = [this] { RunAction([this] { LoopModeOn(); }); };
    panel->OnPlayFromPosition = [this](TTimeValue p) { RunAction([this, p] { PlayFromPosition(p); }); };
    pcMain->addTab(sheet, caption);
    return sheet;
  };
  tsFavoriteMarkers = markerSheet("tsFavoriteMarkers", Tr("Favorites"), fFavoriteMarkers,
                                  fFavoritesCueMarkerTreeView);
  fFavoritesCueMarkerTreeView->setObjectName(QStringLiteral("FavoritesCueMarkerTreeView"));
  tsAllMarkers = markerSheet("tsAllMarkers", Tr("All"), TCuePositionTypes::FromBits(0xFFFF),
                             fAllCueMarkerTreeView);
  fAllCueMarkerTreeView->setObjectName(QStringLiteral("AllCueMarkerTreeView"));
  tsOther = new QWidget(pcMain);
  tsOther->setObjectName(QStringLiteral("tsOther"));
  auto* otherLayout = new QVBoxLayout(tsOther);
  otherLayout->setContentsMargins(4, 4, 4, 4);
  fEditCueDataForm = new TEditCueDataForm(tsOther, Instance(), true);
  otherLayout->addWidget(fEditCueDataForm);
  pcMain->addTab(tsOther, Tr("Other"));
  // With no favorites the tab is only hidden, not removed. Its tree still exists and still
  // receives each item, so SetItem, SelectMarker and the destructor need no special case.
  if (fFavoriteMarkers.IsEmpty()) {
    pcMain->setTabVisible(pcMain->indexOf(tsFavoriteMarkers), false);
    pcMain->setTabText(pcMain->indexOf(tsAllMarkers), Tr("Markers"));
    pcMain->setCurrentWidget(tsAllMarkers);
  }
  Splitter1->setStretchFactor(1, 1);
  // Raises a stored height below the minimum before the splitter sees it. The stretch factor above
  // gives the extra height of a growing window to the tabs, not to the top panel.
  Splitter1->setSizes({std::max(topHeight, kMinTopPanelHeight), 400});

  pnlExport = new QWidget(this);
  pnlExport->setObjectName(QStringLiteral("pnlExport"));
  auto* exportLayout = new QHBoxLayout(pnlExport);
  exportLayout->setContentsMargins(0, 0, 0, 0);
  exportLayout->addWidget(new QLabel(Tr("Export:"), pnlExport));
  auto exportButton = [this, exportLayout](const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, pnlExport);
    button->setObjectName(QString::fromLatin1(name));
    exportLayout->addWidget(button);
    return button;
  };
  btnExportTag = exportButton("btnExportTag", Tr("File Tag"));
  btnExportVMD = exportButton("btnExportVMD", Tr("VMD"));
  btnExportDatabase = exportButton("btnExportDatabase", Tr("Database"));
  exportLayout->addStretch(1);
  connect(btnExportTag, &QPushButton::clicked, this, [this] { RunAction([this] { ExportTag(); }); });
  connect(btnExportVMD, &QPushButton::clicked, this, [this] { RunAction([this] { ExportVMD(); }); });
  connect(btnExportDatabase, &QPushButton::clicked, this, [this] { RunAction([this] { ExportDatabase(); }); });
  // Features decide once which export buttons are visible; whether a visible one can be pressed
  // depends on the item and is settled in UpdateExportButtons. Without instance services the
  // default features apply.
  const TVeloraFeatures features =
      GuiServices(Instance()) ? GuiServices(Instance())->GetFeatures() : kDefaultVeloraFeatures;
  btnExportTag->setVisible(features.Contains(vfSaveToTag));
  btnExportVMD->setVisible(features.Contains(vfSaveToVMD));
  btnExportDatabase->setVisible(features.Contains(vfSaveToDatabase));
  // Hidden until an opener calls SetExportButtons(true).
  pnlExport->setVisible(false);
  layout->addWidget(pnlExport);

  timTimer = new QTimer(this);
  timTimer->setObjectName(QStringLiteral("timTimer"));
  // Ten updates a second. The position is polled, as it moves during playback without any call to
  // this form.
  timTimer->setInterval(100);
  // The call is virtual and the timer fires only from the event loop, after construction has
  // ended, so the text editor's version also moves its slider.
  connect(timTimer, &QTimer::timeout, this, [this] { UpdateDisplay(); });
  timTimer->start();

  if (IInstanceServices* services = GuiServices(Instance()))
    if (MessageQueue())
      if (auto remote = std::dynamic_pointer_cast<IObservable>(services->GetRemoteController())) {
        MessageQueue()->BeginObserve(remote);
        // Remembered so that the destructor ends only an observation that was really begun.
        fObservingRemote = true;
      }
  // Brings the buttons, the caption and the displays into their state for no item. During
  // construction this resolves to the base version, so a derived editor that needs its own part
  // done must call SetItem again itself, as the text editor does.
  SetItem(nullptr);
}

// Stops the timer first, then stores the panel height while the panel still exists, ends the
// observations that would otherwise deliver messages to a form that is gone, and takes the item
// away from both trees.
TBaseCueEditorForm::~TBaseCueEditorForm() {
  timTimer->stop();
  if (IInstanceServices* services = GuiServices(Instance())) {
    if (Ref<IConfiguration> config = services->GetConfig())
      config->WriteInteger(ccPreferences, kCueEditorSection, QStringLiteral("TopPanelHeight"), pnlTop->height());
    if (fObservingRemote && MessageQueue())
      MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(services->GetRemoteController()));
  }
  if (fSourceControl && MessageQueue())
    MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fSourceControl));
  fFavoritesCueMarkerTreeView->SetItem(nullptr);
  fAllCueMarkerTreeView->SetItem(nullptr);
}

// Makes a button, gives it a second picture for the disabled state and appends it to the bar. The
// buttons receive the address of one skin held by this form, so they share it. Also used by the
// graphical editor for its zoom buttons.
TALGraphicButton* TBaseCueEditorForm::AddToolbarButton(const char* name, const QString& hint, const QIcon& icon) {
  auto* button = new TALGraphicButton(pnlToolbar);
  button->setObjectName(QString::fromLatin1(name));
  button->SetHint(hint);
  button->SetGlyph(icon);
  button->SetImages(icon, DisabledGlyphs(icon));
  button->SetSkin(&fButtonSkin);
  button->setFixedSize(38, 36);
  toolbarLayout_->addWidget(button);
  return button;
}

// The common route for clicks and tree callbacks, where work such as GetPFLSourceControl may
// throw. ExecuteCommand calls the same actions directly, so an exception raised there leaves
// through HandleMessage instead.
void TBaseCueEditorForm::RunAction(const std::function<void()>& work) { RunShowingError(this, {}, work); }

void TBaseCueEditorForm::SetBaseCaption(const QString& caption) {
  fBaseCaption = caption;
  UpdateCaption();
}

void TBaseCueEditorForm::UpdateCaption() {
  // With the base caption "Cue Editor" and an item shown as "Song", the title reads "Cue Editor -
  // Song"; without an item it is the base caption alone.
  setWindowTitle(fItem ? fBaseCaption + QStringLiteral(" - ") + GetItemDisplayName(fItem) : fBaseCaption);
}

// Moves every part of the form to another item, or to none when the item is null. The export
// buttons come after the database lookup because they depend on its result, and the display comes
// last so that it reads the new state.
void TBaseCueEditorForm::SetItem(const Ref<IPlaylistItem>& item) {
  fItem = item;
  fFavoritesCueMarkerTreeView->SetItem(item);
  fAllCueMarkerTreeView->SetItem(item);
  Ref<ICueData> cueData;
  // An item that cannot be cued leaves the cue data null, and the form on the third tab is given
  // that null.
  if (item && item->IsCueable()) cueData = item->GetCueData();
  // Filled only for a file item with an absolute name, for example "/music/a.wav" gives "/music".
  // For a relative name or a network locator it stays empty.
  QString itemFolder;
  if (Ref<IFilePlaylistItem> file = item ? item->AsFile() : nullptr)
    if (const QFileInfo info(file->GetFilename()); info.isAbsolute()) itemFolder = info.absolutePath();
  fEditCueDataForm->SetCueData(cueData, itemFolder);
  for (TALGraphicButton* button : {btnPlay, btnPause, btnReset, btnEndMon}) button->setEnabled(item != nullptr);
  // The old control belongs to the former item. Dropping it makes the next action ask for one
  // through GetPFLSourceControl.
  SetSourceControl(nullptr);
  UpdateCaption();
  // Cleared first, so that an item without a known database does not keep the one of the item
  // before it.
  fDatabase.reset();
  if (item)
    if (IInstanceServices* services = GuiServices(Instance()))
      if (Ref<IDatabaseList> databases = services->GetDatabases())
        fDatabase = databases->FindByUniqueID(item->GetDatabase());
  UpdateExportButtons();
  UpdateDisplay();
}

// Decides for the present item which exports can work: tags need a local file whose type handler
// can write them, VMD needs a named local file, and the database must accept updates of items.
// With no item all three are disabled.
void TBaseCueEditorForm::UpdateExportButtons() {
  Ref<IFilePlaylistItem> file = fItem ? fItem->AsFile() : nullptr;
  const QString name = file ? file->GetFilename() : QString();
  bool writesTags = false;
  if (file && !EditItemIsNetworkLocator(name)) {
    try {
      Ref<IFileTypeHandler> handler = file->GetFileTypeHandler();
      writesTags = handler && handler->GetCapabilities().Contains(fthcWriteTags);
    } catch (const Exception&) {
      // A handler that cannot be obtained only disables the tag button; letting the exception out
      // would stop SetItem halfway.
      writesTags = false;
    }
  }
  btnExportTag->setEnabled(writesTags);
  btnExportVMD->setEnabled(file && !name.isEmpty() && !EditItemIsNetworkLocator(name));
  btnExportDatabase->setEnabled(fItem && fDatabase && fDatabase->GetCapabilities().Contains(dcUpdateItem));
}

void TBaseCueEditorForm::SetExportButtons(bool value) { pnlExport->setVisible(value); }

// Asks isHidden because isVisible is also false while the window itself is not shown, which would
// misreport a panel already switched on.
bool TBaseCueEditorForm::ExportButtons() const { return !pnlExport->isHidden(); }

// Fetches the handler afresh and does nothing without a file item or a handler. An exception is
// not caught here but goes to RunAction.
void TBaseCueEditorForm::ExportTag() {
  Ref<IFilePlaylistItem> file = fItem ? fItem->AsFile() : nullptr;
  if (Ref<IFileTypeHandler> handler = file ? file->GetFileTypeHandler() : nullptr) handler->WriteTags();
}

void TBaseCueEditorForm::ExportVMD() {
  if (Ref<IFilePlaylistItem> file = fItem ? fItem->AsFile() : nullptr) file->SaveVMD();
}

void TBaseCueEditorForm::ExportDatabase() {
  if (fItem && fDatabase) fDatabase->SavePlaylistItem(fItem);
}

// The old control's observation must end before the member is overwritten, as the pointer is
// needed for it. A null control is allowed and leaves the form on its own stored position. The
// source is taken from the control here and kept for GetPosition and SetPosition.
void TBaseCueEditorForm::SetSourceControl(const Ref<ISourceControl>& sourceControl) {
  if (fSourceControl && MessageQueue())
    MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fSourceControl));
  fSourceControl = sourceControl;
  fSource = fSourceControl ? fSourceControl->GetSource() : nullptr;
  if (fSourceControl && MessageQueue())
    MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(fSourceControl));
  UpdateTransportButtons();
}

// A negative value means no position: UpdateDisplay then clears its boxes and Play does not seek.
// While a source is present GetPosition reads that instead, so the value counts only without one.
void TBaseCueEditorForm::ReleaseFile() { fCurrentPosition = -1; }

// Returns the present control or obtains one through OnGetPFLSourceControl and starts observing
// it. It throws when none can be had, so the callers use the result without testing it.
Ref<ISourceControl> TBaseCueEditorForm::GetPFLSourceControl() {
  if (!fSourceControl) {
    Ref<ISourceControl> control = OnGetPFLSourceControl ? OnGetPFLSourceControl() : nullptr;
    if (!control) throw EMessage(Tr("Unable to get PFL source control"));
    SetSourceControl(control);
  }
  return fSourceControl;
}

void TBaseCueEditorForm::UpdateTransportButtons() {
  const TSourceControlState state = fSourceControl ? fSourceControl->GetState() : scsStopped;
  // Having no control is shown as paused, and so is reaching the end. A control that exists but is
  // stopped lights neither Pause nor Play.
  btnPause->SetActive(!fSourceControl || state == scsPaused || state == scsEOF);
  btnPlay->SetActive(fSourceControl && CueEditorPlaying(state));
  btnLoopMode->SetActive(fLoopMode);
}

TTimeValue TBaseCueEditorForm::GetPosition() { return fSource ? fSource->GetPosition() : fCurrentPosition; }

// Without a source the position is only remembered, and Play uses it as its start once a control
// is there. The display is refreshed at once instead of waiting for the timer.
void TBaseCueEditorForm::SetPosition(TTimeValue position) {
  if (fSource)
    fSource->SetPosition(position);
  else
    fCurrentPosition = position;
  UpdateDisplay();
}

void TBaseCueEditorForm::Play() {
  if (!fItem) return;
  // Must be read before GetPFLSourceControl, which fills fSourceControl. If the operator moved to
  // 12.5 before the first play, start is 12.5 and the new control is sent there; if a control
  // already exists, start is -1 and playing goes on from where that control is.
  const TTimeValue start = fSourceControl ? -1 : fCurrentPosition;
  Ref<ISourceControl> control = GetPFLSourceControl();
  // Holds the control's updates together, so the seek and the start take effect as one step, for
  // the reason given in PlayFromPosition.
  TUpdateScope update(*control);
  if (Ref<IAudioSource> source = control->GetSource()) source->CueModeOff();
  if (start >= 0) control->SetPosition(start);
  control->Play();
}

void TBaseCueEditorForm::Pause() { GetPFLSourceControl()->Pause(); }

// Sets no position itself; the starting point is the one that Stop leaves the control at.
void TBaseCueEditorForm::PlayFromBeginning() {
  Ref<ISourceControl> control = GetPFLSourceControl();
  control->Stop();
  control->Play();
}

void TBaseCueEditorForm::EndMon() {
  Ref<ISourceControl> control = GetPFLSourceControl();
  if (Ref<IAudioSource> source = control->GetSource()) source->CueModeOff();
  control->EndMon(-1);
}

// The control is fetched before the flag is flipped, so when none can be had and the call throws,
// the flag and the button still agree. The options are read, changed by one member and written
// back, which keeps the others as they were.
void TBaseCueEditorForm::ToggleLoopMode() {
  Ref<ISourceControl> control = GetPFLSourceControl();
  fLoopMode = !fLoopMode;
  TSourceControlOptions options = control->GetOptions();
  if (fLoopMode)
    options.Include(scoLoop);
  else
    options.Exclude(scoLoop);
  control->SetOptions(options);
  UpdateTransportButtons();
}

void TBaseCueEditorForm::LoopModeOn() {
  if (!fLoopMode) ToggleLoopMode();
}

void TBaseCueEditorForm::PlayFromPosition(TTimeValue position) {
  Ref<ISourceControl> control = GetPFLSourceControl();
  // Seek and start in one step: a change of the item handled in between would rewind the still
  // stopped control to its cue-in point, and the play would begin there.
  TUpdateScope update(*control);
  control->SetPosition(position);
  if (Ref<IAudioSource> source = control->GetSource()) source->CueModeOff();
  control->Play();
}

// Works only with the stutter option on and a source present. It does not fetch a control, so
// before the first transport action a marker change makes no sound.
void TBaseCueEditorForm::CueModeOn(TTimeValue position) {
  if (fOptions.Contains(ceoStutter) && fSource) fSource->CueModeOn(position);
}

// Selects in both trees, so that the choice is still there when the operator changes tabs.
void TBaseCueEditorForm::SelectMarker(TCuePositionType type) {
  fFavoritesCueMarkerTreeView->SelectPositionType(type);
  fAllCueMarkerTreeView->SelectPositionType(type);
}

// Runs a text command that begins with "PFL ". The result tells whether the command was
// recognised, not whether it had an effect, so that a caller can tell a foreign command from one
// that was handled.
bool TBaseCueEditorForm::ExecuteCommand(const QString& command) {
  static const QString prefix = QStringLiteral("PFL ");
  if (!command.startsWith(prefix)) return false;
  const QString rest = command.mid(prefix.size());
  if (rest == u"PLAY") {
    Play();
  } else if (rest == u"PAUSE") {
    Pause();
  } else if (rest == u"PLAY/PAUSE") {
    if (CueEditorPlaying(GetPFLSourceControl()->GetState()))
      Pause();
    else
      Play();
  } else if (rest == u"0") {
    if (Ref<IAudioSource> source = GetPFLSourceControl()->GetSource()) source->Reset();
  } else if (rest == u"END MON") {
    EndMon();
  } else {
    // The number carries an optional minus sign and is divided by 1000 before it is added to the
    // position. "PFL JUMP -5000" at 12.0 goes to 7.0; at 3.0 the sum is -2.0, which is raised to
    // 0.
    static const QRegularExpression jump(QStringLiteral("^JUMP ((-?)\\d+)$"));
    if (const QRegularExpressionMatch m = jump.match(rest); m.hasMatch()) {
      Ref<ISourceControl> control = GetPFLSourceControl();
      // The command was understood, so it counts as handled even though a control that is not
      // cueable cannot jump.
      if (!control->IsCueable()) return true;
      TUpdateScope update(*control);  // seek and start in one step, as PlayFromPosition does
      const TTimeValue target = control->GetPosition() + m.captured(1).toLongLong() / 1000.0;
      control->SetPosition(std::max<TTimeValue>(0, target));
      control->Play();
      return true;
    }
    // What remains must be a marker's command word and an operation, split at the first blank.
    // Text without a blank matches nothing and is refused.
    const int blank = rest.indexOf(QLatin1Char(' '));
    if (blank < 0) return false;
    const QString key = rest.left(blank), operation = rest.mid(blank + 1);
    // Walks the marker types by number up to ptAnchor, so a type numbered after it would not be
    // reachable by command. Once the marker word matches, an unknown operation ends the search
    // with false.
    for (int t = 0; t <= int(ptAnchor); ++t) {
      const auto type = TCuePositionType(t);
      if (CuePositionTypeToCommand(type) != key) continue;
      static const std::pair<const char*, TCueButtonType> operations[] = {
          {"SET", btSet}, {"PLUS", btPlus}, {"MINUS", btMinus}, {"TEST", btTest}, {"DELETE", btClear}};
      for (const auto& [word, button] : operations)
        if (operation == QLatin1String(word)) {
          // The marker is selected first because ExecuteButton is not told a type here. The button
          // runs on the tree of all markers, so the command does not depend on the operator's
          // favorites or on the tab in front.
          SelectMarker(type);
          fAllCueMarkerTreeView->ExecuteButton(button, {});
          return true;
        }
      return false;
    }
    return false;
  }
  return true;
}

// An EXECUTE message carries the command text as its first data value; one without data is
// ignored. Of the other messages, those sent by the present control refresh the transport buttons,
// whatever their type.
void TBaseCueEditorForm::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseInstanceForm::HandleMessage(message);
  if (message->GetMessageType() == QStringLiteral("EXECUTE")) {
    if (message->GetDataCount() > 0) ExecuteCommand(message->GetData(0).toString());
    return;
  }
  if (fSourceControl && message->GetSender() == fSourceControl->GetObjectID()) UpdateTransportButtons();
}

// Called by the timer and after each change of item or position. No item, or a negative position,
// empties all three boxes.
void TBaseCueEditorForm::UpdateDisplay() {
  const TTimeValue position = fItem ? GetPosition() : -1;
  if (position < 0) {
    btnElapsed->clear();
    btnRemain->clear();
    btnRamp->clear();
    return;
  }
  btnElapsed->setText(FormatTimeValue(kCueEditorDisplayTime, false, position));
  // A position past the item's duration shows zero remaining time, not a negative one.
  btnRemain->setText(FormatTimeValue(kCueEditorDisplayTime, false, std::max<TTimeValue>(0, fItem->GetDuration() - position)));
  TTimeValue next = -1;
  if (fItem->IsCueable())
    for (TCuePositionType ramp : kCueEditorRamps) {
      const TTimeValue at = fItem->GetCuePosition(ramp);
      // Picks the nearest ramp still ahead, whatever the order of the markers. At position 10 with
      // ramps at 8, 25 and 14, the 8 is passed, 25 is taken and then replaced by 14, so the box
      // counts down from 4. A ramp exactly at the position counts as passed, and a negative one
      // never qualifies.
      if (at > position && (next < 0 || at < next)) next = at;
    }
  btnRamp->setText(next < 0 ? QString() : FormatTimeValue(QStringLiteral("ss"), false, next - position));
}

// The base class may refuse the close, and then OnClosed must not be raised.
void TBaseCueEditorForm::closeEvent(QCloseEvent* event) {
  TBaseInstanceForm::closeEvent(event);
  if (event->isAccepted() && OnClosed) {
    // Calls a copy, because the handler may replace OnClosed or delete the form, which would
    // destroy the function object while it is running.
    std::function<void()> closed = OnClosed;
    closed();
  }
}

// --- the graphical editor --------------------------------------------------------------------

const TClassInfo& TGraphicalCueEditorForm::ClassInfo() {
  // Priority 1 against the text editor's 0 makes CreateCueEditor prefer this class when both are
  // registered.
  static const TClassInfo info = TClassInfo::Make<TGraphicalCueEditorForm, TBaseCueEditorForm>(
      {ClassIDAttribute(QStringLiteral("GraphicalCueEditor")),
       ClassDescriptionAttribute(QStringLiteral("Cue Editor")), ClassPriorityAttribute(1)});
  return info;
}

TGraphicalCueEditorForm::TGraphicalCueEditorForm(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseCueEditorForm(owner, std::move(instance), ClassInfo()) {
  setObjectName(QStringLiteral("GraphicalCueEditorForm"));
  fWaveformDisplay = new TWaveformDisplay(pnlTop, Instance());
  fWaveformDisplay->setObjectName(QStringLiteral("WaveformDisplay"));
  TWaveformOptions options = TWaveformDisplay::kDefaultOptions;
  if (IInstanceServices* services = GuiServices(Instance()))
    if (Ref<IConfiguration> config = services->GetConfig()) {
      // Takes the display's default options as a base and limits what the configuration can change
      // to those in kCueEditorWaveformOptions.
      options = TEnumSet<TWaveformOptions>::FromConfigFiltered(*config, ccGUI, QStringLiteral("CueEditor"),
                                                                TWaveformDisplay::kDefaultOptions,
                                                                QStringLiteral("Waveform"), {},
                                                                kCueEditorWaveformOptions);
      fWaveformDisplay->Skin().LoadSkin(*config, ccGUI, {QStringLiteral("CueEditor")}, QStringLiteral("Waveform"));
    }
  fWaveformDisplay->SetOptions(options);
  // The waveform fills the top panel above the toolbar.
  delete TopLayout()->takeAt(0);
  TopLayout()->insertWidget(0, fWaveformDisplay, 1);
  fWaveformDisplay->OnSelectCueMarker = [this](TCuePositionType type) { SelectMarker(type); };
  // Deliberately does nothing on the selection of a data item; only cue markers are mirrored in
  // the trees.
  fWaveformDisplay->OnSelectCueDataItem = [](const Ref<ICueDataItem>&) {};
  fWaveformDisplay->OnGetPosition = [this] { return GetPosition(); };
  fWaveformDisplay->OnSetPosition = [this](TTimeValue position) { SetPosition(position); };
  // Lets eventFilter see the waveform's double clicks before the display does.
  fWaveformDisplay->installEventFilter(this);

  QStyle* s = style();
  delete ToolbarLayout()->takeAt(ToolbarLayout()->count() - 1);  // the stretch goes to the end again
  btnZoomIn = AddToolbarButton("btnZoomIn", Tr("Zoom in"), s->standardIcon(QStyle::SP_ArrowUp));
  btnZoomOut = AddToolbarButton("btnZoomOut", Tr("Zoom out"), s->standardIcon(QStyle::SP_ArrowDown));
  btnZoomOutFull = AddToolbarButton("btnZoomOutFull", Tr("Zoom out full"), s->standardIcon(QStyle::SP_TitleBarNormalButton));
  btnReload = AddToolbarButton("btnReload", Tr("Reload waveform"), s->standardIcon(QStyle::SP_BrowserReload));
  ToolbarLayout()->addStretch(1);
  btnZoomIn->OnClick = [this] { fWaveformDisplay->ZoomIn(); };
  btnZoomOut->OnClick = [this] { fWaveformDisplay->ZoomOut(); };
  btnZoomOutFull->OnClick = [this] { fWaveformDisplay->ZoomOutFull(); };
  btnReload->OnClick = [this] { fWaveformDisplay->ReloadWaveform(); };
}

// The base version runs first and drops the old source control, so by the time the waveform
// changes its item, GetPosition no longer reads the former item's source.
void TGraphicalCueEditorForm::SetItem(const Ref<IPlaylistItem>& item) {
  TBaseCueEditorForm::SetItem(item);
  if (fWaveformDisplay) fWaveformDisplay->SetItem(item);
}

// Besides forgetting the position, gives up the waveform's peak analyzer.
void TGraphicalCueEditorForm::ReleaseFile() {
  TBaseCueEditorForm::ReleaseFile();
  fWaveformDisplay->ReleasePeakAnalyzer();
}

// Handles the zoom commands and passes everything else to the base. The two cannot collide, as the
// base accepts only text beginning with "PFL ".
bool TGraphicalCueEditorForm::ExecuteCommand(const QString& command) {
  if (command == u"CUEEDITOR ZOOM IN") {
    fWaveformDisplay->ZoomIn();
  } else if (command == u"CUEEDITOR ZOOM OUT") {
    fWaveformDisplay->ZoomOut();
  } else if (command == u"CUEEDITOR ZOOM OUT FULL") {
    fWaveformDisplay->ZoomOutFull();
  } else {
    return TBaseCueEditorForm::ExecuteCommand(command);
  }
  return true;
}

// A double click on the waveform starts playing. Returning true keeps that event from the display;
// the first press of the pair has already reached it, as Qt sends the double click in place of the
// second press.
bool TGraphicalCueEditorForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fWaveformDisplay && event->type() == QEvent::MouseButtonDblClick) {
    RunAction([this] { Play(); });
    return true;
  }
  return TBaseCueEditorForm::eventFilter(watched, event);
}

// --- the text editor -------------------------------------------------------------------------

const TClassInfo& TTextCueEditorForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TTextCueEditorForm, TBaseCueEditorForm>(
      {ClassIDAttribute(QStringLiteral("TextCueEditor")),
       ClassDescriptionAttribute(QStringLiteral("Cue Editor")), ClassPriorityAttribute(0)});
  return info;
}

// Puts the slider above the stretch of the top panel, so it sits at the top with the bar at the
// bottom. The closing SetItem call disables the slider, which the base constructor's own call
// could not reach.
TTextCueEditorForm::TTextCueEditorForm(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseCueEditorForm(owner, std::move(instance), ClassInfo()) {
  setObjectName(QStringLiteral("TextCueEditorForm"));
  tbPlaybackPosition = new QSlider(Qt::Horizontal, pnlTop);
  tbPlaybackPosition->setObjectName(QStringLiteral("tbPlaybackPosition"));
  tbPlaybackPosition->setRange(0, 1001);
  TopLayout()->insertWidget(0, tbPlaybackPosition);
  connect(tbPlaybackPosition, &QSlider::valueChanged, this, [this](int value) { PositionBarMoved(value); });
  SetItem(nullptr);
}

// The slider may still be null here, hence the test. Returning it to 0 emits valueChanged, and
// fDontSeek keeps PositionBarMoved from taking that for a move by the operator.
void TTextCueEditorForm::SetItem(const Ref<IPlaylistItem>& item) {
  TBaseCueEditorForm::SetItem(item);
  if (!tbPlaybackPosition) return;
  tbPlaybackPosition->setEnabled(item != nullptr);
  if (!item) {
    fDontSeek = true;
    tbPlaybackPosition->setValue(0);
    fDontSeek = false;
  }
}

// Turns thousandths of the duration into a position cut to a whole number. With a duration of 200,
// a value of 250 gives 50; the top value 1001 counts as 1000 and gives 200.
void TTextCueEditorForm::PositionBarMoved(int value) {
  if (fDontSeek || !fItem) return;
  SetPosition(std::trunc(fItem->GetDuration() * std::min(value, 1000) / 1000.0));
}

// Moves the slider along with playback; without a cueable control it stays where the operator left
// it. The test for a duration of zero or less protects the division below.
void TTextCueEditorForm::UpdateDisplay() {
  TBaseCueEditorForm::UpdateDisplay();
  if (!tbPlaybackPosition || !fSourceControl || !fSourceControl->IsCueable()) return;
  const TTimeValue duration = fSourceControl->GetDuration();
  if (duration <= 0) return;
  // Qt emits valueChanged inside setValue. At position 50.1 of 200 the slider goes to 251, which
  // PositionBarMoved would turn into a seek back to 50 at each timer tick, so playback could not
  // advance.
  fDontSeek = true;
  tbPlaybackPosition->setValue(int(std::ceil(GetPosition() / duration * 1000)));
  fDontSeek = false;
}

// --- the item dialog's page ------------------------------------------------------------------

const TClassInfo& TCueEditorEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TCueEditorEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("CueEditor")), ClassDescriptionAttribute(QStringLiteral("Cue Editor")),
           ClassPriorityAttribute(100)});
  return info;
}

// Embeds the preferred cue editor in the page. When no class is registered, or the form made is
// not a TBaseCueEditorForm, the page stays empty, and the other methods therefore test fCueEditor
// before using it.
TCueEditorEditPlaylistItemPageForm::TCueEditorEditPlaylistItemPageForm(QWidget* owner,
                                                                       Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Ref<IInstanceFormAdapter> adapter = CreateCueEditor(Instance());
  if (!adapter) return;
  TBaseInstanceForm* form = adapter->CreateForm(this, Instance());
  fCueEditor = dynamic_cast<TBaseCueEditorForm*>(form);
  if (!fCueEditor) {
    delete form;
    return;
  }
  // Turns the window into a plain child of the page. Changing the flags hides a widget in Qt,
  // which is why show is called at the end.
  fCueEditor->setWindowFlags(Qt::Widget);
  // Inside the dialog the page sets the least size, not the editor's window.
  fCueEditor->setMinimumSize(0, 0);
  layout->addWidget(fCueEditor);
  // The editor's first transport action comes back through this to the page, which asks the dialog
  // for a control.
  fCueEditor->OnGetPFLSourceControl = [this] { return GetPFLSourceControl(); };
  fCueEditor->show();
}

// Offers the page only for items that can be cued; a null item is refused.
bool TCueEditorEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>&) {
  return item && item->IsCueable();
}

// Relies on OnWantSourceControl to hand over a control through SetSourceControl before it returns.
// If it does not, the result is null and the editor's own GetPFLSourceControl raises the error.
Ref<ISourceControl> TCueEditorEditPlaylistItemPageForm::GetPFLSourceControl() {
  if (!fSourceControl) {
    if (!OnWantSourceControl) throw EMessage(Tr("WantSourceControl not set"));
    OnWantSourceControl();
  }
  return fSourceControl;
}

// Passes each change on, null included, so the editor does not go on observing a control that the
// page has given up.
void TCueEditorEditPlaylistItemPageForm::SetSourceControl(const Ref<ISourceControl>& control) {
  TBaseEditPlaylistItemPageForm::SetSourceControl(control);
  if (fCueEditor) fCueEditor->SetSourceControl(control);
}

void TCueEditorEditPlaylistItemPageForm::ReleaseFile() {
  if (fCueEditor) fCueEditor->ReleaseFile();
}

// The base version goes first, as the item is read from fItem afterwards. Setting it drops the
// editor's control; the next transport action gets the page's control again through the callback.
void TCueEditorEditPlaylistItemPageForm::DoLoad() {
  TBaseEditPlaylistItemPageForm::DoLoad();
  if (fCueEditor) fCueEditor->SetItem(fItem);
}

// Takes the item out of the editor, which also ends its use of the source control, while the
// editor itself stays for the next load.
void TCueEditorEditPlaylistItemPageForm::DoRelease() {
  if (fCueEditor) fCueEditor->SetItem(nullptr);
}

}  // namespace velora
