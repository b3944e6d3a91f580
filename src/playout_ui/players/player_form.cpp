/*
 * Shows one player of a playlist on screen and turns the operator's clicks, drags and drops into
 * calls on that player. Construction has two stages: the base constructor builds bare widgets,
 * then a derived constructor sets the configuration section and calls FormCreate, which reads
 * settings and skin under that section, starts observing and starts the timer. From then on
 * messages trigger a full UpdateDisplay and the timer a lighter refresh, both reading the player
 * under its lock before they touch widgets. The status line and progress bar are painted by the
 * panel itself, which reads the player again at paint time. Buttons and panel clicks go to the
 * player as commands.
 */
#include "playout_ui/players/player_form.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QHelpEvent>
#include <QStyle>
#include <QSlider>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "editors/cue/cue_editor.h"
#include "editors/item/edit_playlist_item_form.h"
#include "editors/browsers/playlist_drop_target.h"
#include "editors/waveform/waveform_display.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "gui/graphic_button.h"
#include "gui/gui_layout.h"
#include "gui/gui_instance.h"
#include "gui/list_tree_views.h"
#include "gui/png_image_store.h"
#include "gui/ui_startup_values.h"
#include "gui/xml_layout.h"
#include "model/container_items.h"
#include "model/item_helpers.h"
#include "model/playlist.h"
#include "playout/ordinary_player_control.h"
#include "playout/player_control.h"

namespace velora {

namespace {

// A font `scale` times its size (pixel-sized fonts too); never under one point.
QFont ScaledFont(QFont font, double scale) {
  // This only shrinks. Fitted and LayOutStatusLine rely on a scale of 1 giving back the very same
  // font, which they treat as "fits as it is".
  if (scale >= 1) return font;
  // Qt reports a point size of -1 for a font that was set in pixels, so the unit in use is found
  // by testing for a positive size. Points keep their fraction (12 pt at 0.6 gives 7.2 pt), pixels
  // are cut to whole numbers (15 px at 0.5 gives 7 px).
  if (font.pointSizeF() > 0)
    font.setPointSizeF(std::max(1.0, font.pointSizeF() * scale));
  else if (font.pixelSize() > 0)
    font.setPixelSize(std::max(1, int(font.pixelSize() * scale)));
  return font;
}

// A title line narrower than its text (six panels side by side on a 1280-pixel screen) draws the
// text smaller, down to three fifths of its size, and only then cuts it with an ellipsis; while it
// does, its tooltip is the whole text. Its height stays that of the full font.
class TFitTextLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  static constexpr double kLeastScale = 0.6;

  // The text as drawn in `width` pixels: its font and the (possibly cut) text.
  std::pair<QFont, QString> Fitted(int width) const {
    const QString full = text();
    const int advance = fontMetrics().horizontalAdvance(full);
    // Handing back font() unchanged is the signal that nothing was altered; Shortened and
    // paintEvent compare against it.
    if (full.isEmpty() || advance <= width) return {font(), full};
    // The scale is the ratio of room to text. A text 200 pixels long in 150 pixels gets 0.75, so
    // 12 pt becomes 9 pt; in 100 pixels the ratio 0.5 is raised to 0.6 and the rest has to be cut.
    const QFont smaller = ScaledFont(font(), std::max(kLeastScale, double(width) / advance));
    // The cut is applied even when the ratio was above the limit, because glyph widths do not
    // shrink exactly in proportion to the font size. Text that does fit comes back whole. The
    // width is held at 0 or more for a label squeezed below its margins.
    return {smaller, QFontMetrics(smaller).elidedText(full, Qt::ElideRight, std::max(width, 0))};
  }
  // Compares fonts and not texts, so a title that was merely drawn smaller counts as shortened too
  // and gets its tooltip.
  bool Shortened() const { return Fitted(contentsRect().width()).first != font(); }
  // The line fits its text to any width, so a long title never widens the panel.
  QSize minimumSizeHint() const override {
    const QSize least = QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    // Only the margins ask for width: with the 2 pixels on each side that makeLabel sets, the
    // layout may squeeze the line down to 4 pixels. The height still comes from QLabel and so from
    // the full font.
    return {m.left() + m.right(), least.height()};
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QRect area = contentsRect();
    const auto [fitFont, shown] = Fitted(area.width());
    // With the font unchanged QLabel draws as usual. This has to return before the painter below
    // is made, since Qt allows only one active painter on a widget and QLabel opens its own.
    if (fitFont == font()) {
      QLabel::paintEvent(event);
      return;
    }
    QPainter painter(this);
    painter.setFont(fitFont);
    // The horizontal alignment of the label is kept, but the smaller text is centred vertically,
    // as the line keeps the height of the full font.
    const Qt::Alignment align = (alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    // Drawing through the style with the label's palette, enabled state and foreground role keeps
    // the shrunken text in the same colours as the normal one.
    style()->drawItemText(&painter, area, int(align), palette(), isEnabled(), shown, foregroundRole());
  }
  bool event(QEvent* e) override {
    // A tooltip set on the label itself takes precedence; only without one does the full text step
    // in. A text shown in full hides any tip still open from before.
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
      if (Shortened())
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
      else
        QToolTip::hideText();
      return true;
    }
    return QLabel::event(e);
  }
};

// The player's read or update lock for one block; released however the block ends.
class TPlayerPanelLock {
 public:
  // The object may be null, in which case neither constructor nor destructor does anything. It is
  // held as a plain pointer, so the caller's reference has to outlive the block.
  TPlayerPanelLock(IUpdateObject* object, bool update) : fObject(object), fUpdate(update) {
    if (!fObject) return;
    if (fUpdate)
      fObject->BeginUpdate();
    else
      fObject->BeginRead();
  }
  ~TPlayerPanelLock() {
    if (!fObject) return;
    // The kind of lock is remembered from the constructor so that the matching End call is made;
    // the two pairs must not be mixed.
    if (fUpdate)
      fObject->EndUpdate();
    else
      fObject->EndRead();
  }
  // A copy would release the same lock a second time.
  TPlayerPanelLock(const TPlayerPanelLock&) = delete;
  TPlayerPanelLock& operator=(const TPlayerPanelLock&) = delete;

 private:
  IUpdateObject* fObject;
  bool fUpdate;
};

// The glyphs of the eight buttons at one size, enabled and greyed; one pair per size for every
// panel of the program, made at first use and kept until the program ends.
struct TPlayerButtonImages {
  std::array<QIcon, kPlayerButtonCount> Enabled;
  std::array<QIcon, kPlayerButtonCount> Disabled;
};

// The returned pointer is kept by the panels in fButtonImages. It stays valid while other sizes
// are added, because the map holds each set through its own heap allocation and no entry is ever
// removed. The map has no lock of its own, so calls belong on the GUI thread, where pixmaps have
// to be made anyway.
const TPlayerButtonImages* PlayerButtonImagesOfSize(int size) {
  static std::map<int, std::unique_ptr<TPlayerButtonImages>> lists;
  std::unique_ptr<TPlayerButtonImages>& entry = lists[size];
  if (!entry) {
    entry = std::make_unique<TPlayerButtonImages>();
    for (int i = 0; i < kPlayerButtonCount; ++i) {
      const QString name =
          QStringLiteral("button_") + TEnum<TPlayerButton>::ToKey(TPlayerButton(i)).toLower();
      // The try block sits inside the loop so that one missing image costs only its own button. If
      // the enabled picture fails, the greyed one of that button is not attempted either.
      try {
        entry->Enabled[size_t(i)] =
            QIcon(QPixmap::fromImage(PNGStore().GetPNG(name, size, false, false, true)));
        entry->Disabled[size_t(i)] =
            QIcon(QPixmap::fromImage(PNGStore().GetPNG(name, size, true, false, true)));
      } catch (const EPNGError&) {
        // A missing image leaves the button without a glyph; the hint still names it.
      }
    }
  }
  return entry.get();
}

QFont PlayerPanelFont(const TFontSpec& spec) {
  QFont font = FontSpecToQFont(spec);
  return font;
}

// A paint box: its painting and mouse handling belong to the panel.
class TPlayerPaintBox : public QWidget {
 public:
  explicit TPlayerPaintBox(QWidget* parent) : QWidget(parent) {}
  std::function<void(QWidget*)> OnPaint;

 protected:
  void paintEvent(QPaintEvent*) override {
    // The box paints nothing until the panel has set its handler, so a paint event without one is
    // harmless.
    if (OnPaint) OnPaint(this);
  }
};

}  // namespace

// ---- drag source --------------------------------------------------------------------------------

TPlayerDragPanel::TPlayerDragPanel(QWidget* parent, Ref<IPlayerControl> player,
                                   Ref<IInstanceData> instance)
    : QWidget(parent), fPlayerControl(std::move(player)), fInstance(std::move(instance)) {
  setObjectName(QStringLiteral("DragPanel"));
  // The widget stays hidden. It exists to be the source object of a QDrag: a drop target receives
  // it, casts it to ISerializableListDragSource and asks it for the items, as CanDropFromSource
  // does.
  hide();
}

bool TPlayerDragPanel::HasDragData(const QString& iGUID) {
  // Only playlists are offered, and only while the player holds an item. The answer can be out of
  // date by the time GetDragData is called.
  return iGUID == QLatin1String(IPlaylist::IID) && fPlayerControl &&
         fPlayerControl->GetItem() != nullptr;
}

Ref<ISerializableList> TPlayerDragPanel::GetDragData(const QString& iGUID) {
  // Asking for another type is an error of the caller, who is expected to have called HasDragData
  // first; CanDropFromSource catches this exception and refuses the drop.
  if (iGUID != QLatin1String(IPlaylist::IID)) throw Exception(QStringLiteral("Invalid data type"));
  Ref<IPlaylist> list = FactoryOf(fInstance).CreateTemporaryPlaylist();
  TPlayerPanelLock lock(fPlayerControl.get(), false);
  // If the item has gone since the drag began, the list comes back empty and not null, so
  // receivers have to check its count.
  if (Ref<IPlaylistItem> item = fPlayerControl->GetItem()) list->Add(item);
  return list;
}

// A level above 0 makes TOrdinaryPlayerForm::CanDropFromSource refuse the drop. With -1 an item
// dragged from a player does not meet that refusal and can go on to another player.
int TPlayerDragPanel::GetDragDataLevel(const Ref<ISerializableList>&) { return -1; }

// ---- the base panel: construction -------------------------------------------------------------

TBasePlayerForm::TBasePlayerForm(QWidget* owner, Ref<IPlayerControl> player,
                                 Ref<IInstanceData> instance, const TClassInfo& info)
    : TBaseInstanceForm(owner, std::move(instance), info), fPlayerControl(std::move(player)) {
  // Only plain defaults and widgets are set up at this stage. Settings, skin and buttons wait for
  // FormCreate, because it calls methods that derived classes override and such calls do not reach
  // them from a base constructor.
  fFirstShow = true;
  fUsedButtons = TEnumSet<TPlayerButtons>::AllValues();
  fOptions = kDefaultPlayerOptions;
  fWaveformOptions = kDefaultWaveformOptions;
  BuildControls();
}

TBasePlayerForm::~TBasePlayerForm() {
  // The timer's tick reads the player and writes to the labels, so it is stopped before anything
  // is taken apart.
  timUpdate->stop();
  if (fCueEditor) {
    // The callback would switch the player's PFL off. It is cleared first, so that destroying the
    // panel does not change what the player is doing.
    if (auto* editor = dynamic_cast<ICueEditorWindow*>(fCueEditor.data()))
      editor->OnClosed = nullptr;
    delete fCueEditor.data();
  }
  // The callbacks of the drop target capture this panel, so it goes while the panel's members
  // still exist.
  delete fDropTarget;
  fDropTarget = nullptr;
  if (fPlayerControl) MessageQueue()->EndObserve(fPlayerControl);
  // The flag is set only when FormCreate really began observing the remote controller, which keeps
  // the begin and end calls paired.
  if (fObservingRemote)
    if (IInstanceServices* services = GuiServices(Instance()))
      MessageQueue()->EndObserve(
          std::dynamic_pointer_cast<IObservable>(services->GetRemoteController()));
}

void TBasePlayerForm::BuildControls() {
  resize(319, 168);
  auto* formLayout = new QVBoxLayout(this);
  // The one pixel left free around pnlMain is the panel's visible border: the form's own
  // background shows there, in the colour that LoadSkin puts into its palette.
  formLayout->setContentsMargins(1, 1, 1, 1);
  pnlMain = new QWidget(this);
  pnlMain->setObjectName(QStringLiteral("pnlMain"));
  // The background is filled from the palette's Window colour, which is how UpdateDisplay and the
  // timer show the player's state as a panel colour.
  pnlMain->setAutoFillBackground(true);
  formLayout->addWidget(pnlMain);
  setAutoFillBackground(true);

  auto* mainLayout = new QHBoxLayout(pnlMain);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  pnlInner = new QWidget(pnlMain);
  pnlInner->setObjectName(QStringLiteral("pnlInner"));
  pnlPeakmeter = new QWidget(pnlMain);
  pnlPeakmeter->setObjectName(QStringLiteral("pnlPeakmeter"));
  pnlPeakmeter->setFixedWidth(26);
  tbVolume = new QSlider(Qt::Vertical, pnlMain);
  tbVolume->setObjectName(QStringLiteral("tbVolume"));
  // The slider counts steps from 0 to 100 and not decibels; FaderStep and FaderStepToDB convert
  // between the two, taking the maximum as their scale.
  tbVolume->setRange(0, 100);
  tbVolume->setTickPosition(QSlider::TicksLeft);
  tbVolume->setTickInterval(6);
  tbVolume->setFixedWidth(35);
  // The stretch of 1 gives all spare width to the inner part, while meter and slider keep their
  // fixed widths.
  mainLayout->addWidget(pnlInner, 1);
  mainLayout->addWidget(pnlPeakmeter);
  mainLayout->addWidget(tbVolume);

  auto* inner = new QVBoxLayout(pnlInner);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(0);
  auto makeLabel = [this](QWidget* parent, const char* name, bool fit = false) {
    auto* label = fit ? new TFitTextLabel(parent) : new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Titles and artists are data. As plain text, characters that look like markup are shown
    // literally and not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(2, 1, 2, 1);
    // Mouse presses on any label arrive in the panel's eventFilter, so the whole surface acts as
    // one clickable and draggable area.
    label->installEventFilter(this);
    return label;
  };
  lblTitle = makeLabel(pnlInner, "lblTitle", true);
  lblArtist = makeLabel(pnlInner, "lblArtist", true);
  auto* status = new TPlayerPaintBox(pnlInner);
  status->setObjectName(QStringLiteral("pbStatus"));
  status->OnPaint = [this](QWidget* box) { PaintStatus(box); };
  status->installEventFilter(this);
  pbStatus = status;
  pnlWaveform = new QWidget(pnlInner);
  pnlWaveform->setObjectName(QStringLiteral("pnlWaveform"));
  // The fixed height doubles as storage: LoadSkin and OptimalHeight read it back through
  // maximumHeight(). The same goes for the progress bar and the button row, so their heights must
  // be set with setFixedHeight and not by a layout alone.
  pnlWaveform->setFixedHeight(40);
  auto* progress = new TPlayerPaintBox(pnlInner);
  progress->setObjectName(QStringLiteral("pbProgressBar"));
  progress->OnPaint = [this](QWidget* box) { PaintProgress(box); };
  progress->setFixedHeight(26);
  progress->installEventFilter(this);
  pbProgressBar = progress;
  pnlButtons = new QWidget(pnlInner);
  pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
  pnlButtons->setFixedHeight(38);
  pnlButtons->installEventFilter(this);
  // These three labels are in no layout. In the standard panel they stay hidden and the status box
  // paints the same texts; a custom layout can place them. UpdateDisplay fills them in either
  // case, and NameText, StateText and TimeText read them.
  lblName = makeLabel(pnlButtons, "lblName");
  lblState = makeLabel(pnlButtons, "lblState");
  lblTime = makeLabel(pnlButtons, "lblTime");
  lblName->hide();
  lblState->hide();
  lblTime->hide();
  inner->addWidget(lblTitle);
  inner->addWidget(lblArtist);
  // The status box is the only part with a stretch, so it takes up all height the other rows leave
  // over and is the first to shrink when the panel gets low.
  inner->addWidget(pbStatus, 1);
  inner->addWidget(pnlWaveform);
  inner->addWidget(pbProgressBar);
  inner->addWidget(pnlButtons);
  pnlMain->installEventFilter(this);
  pnlPeakmeter->installEventFilter(this);

  timUpdate = new QTimer(this);
  // Ten ticks a second keep the time text fluent and are frequent enough for the half-unit rhythm
  // of the EOF flash in GetStateColor. The timer is started at the end of FormCreate, not here.
  timUpdate->setInterval(100);
  connect(timUpdate, &QTimer::timeout, this, [this] { UpdateTimerTick(); });

  mnuPopup = new QMenu(this);
  mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
  miPFL = mnuPopup->addAction(Tr("PFL"));
  miPFL->setObjectName(QStringLiteral("miPFL"));
  mnuPopup->addSeparator();
  mnuPopup->addSeparator();
  miProperties = mnuPopup->addAction(Tr("Properties"));
  miProperties->setObjectName(QStringLiteral("miProperties"));
  // This opens the item's edit window and does not send the player's own PFL command. The flag
  // tells whether the player is playing right now, as ExecuteCommand passes it for EXTRAPFL.
  connect(miPFL, &QAction::triggered, this, [this] {
    Ref<IPlaylistItem> item = fPlayerControl->GetItem();
    if (item)
      ShowEditPlaylistItem(nullptr, Instance(), item, fPlayerControl->GetState() == psPlaying,
                           nullptr);
  });
  connect(miProperties, &QAction::triggered, this, [this] {
    Ref<IPlaylistItem> item = fPlayerControl->GetItem();
    if (!item) return;
    auto* form = new TEditPlaylistItemForm(nullptr, Instance(), item, nullptr);
    // The window has no parent, so it has to delete itself when the operator closes it.
    form->setAttribute(Qt::WA_DeleteOnClose);
    try {
      form->show();
    } catch (...) {
      // A window that failed to show will not be closed by anyone, so WA_DeleteOnClose would not
      // free it.
      delete form;
      throw;
    }
  });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // Enabled states and check marks are brought up to date just before the menu opens; nothing
    // refreshes them in between.
    PopupMenuPopup();
    mnuPopup->popup(mapToGlobal(pos));
  });
  connect(tbVolume, &QSlider::valueChanged, this, [this](int position) {
    // Without this test a volume reported by the player would be sent back to it, rounded to a
    // slider step.
    if (!fSettingVolume) VolumeSliderMoved(position);
  });
}

// Finishes the panel, to be called once from the constructor of the derived class after
// fConfigSection is set. The order matters: the waveform display must exist before the skin is
// loaded into it, the skin fixes the button height before buttons are made, and a custom layout
// can move only buttons that exist. Observing starts when all that a message may touch is in
// place, and the timer last.
void TBasePlayerForm::FormCreate() {
  IConfiguration& config = GuiConfig(Instance());
  // Settings: read once, never written back by the panel.
  fOptions = TEnumSet<TPlayerOptions>::FromConfig(config, ccGUI, fConfigSection, fOptions, {}, {});
  fProgressBarOptions = TEnumSet<TProgressBarOptions>::FromConfig(
      config, ccGUI, fConfigSection, TProgressBarOptions{pboEnabled, pboRamp, pboSplit},
      QStringLiteral("ProgressBar"), {});
  fWaveformOptions = TEnumSet<TWaveformOptions>::FromConfig(
      config, ccGUI, fConfigSection, fWaveformOptions, QStringLiteral("Waveform"), {});
  fUsedButtons =
      TEnumSet<TPlayerButtons>::FromConfig(config, ccGUI, fConfigSection, fUsedButtons,
                                           QStringLiteral("Show"), QStringLiteral("Button"));
  fDisplayMode = TEnum<TPlayerDisplayMode>::FromKey(
      config.ReadString(ccGUI, fConfigSection, QStringLiteral("DisplayMode"), QString()), dmRemain);
  fTimeFormatRemain = config.ReadString(ccGUI, fConfigSection, QStringLiteral("TimeFormatRemain"),
                                        QStringLiteral("nn:ss"));
  fTimeFormatElapsed = config.ReadString(ccGUI, fConfigSection, QStringLiteral("TimeFormatElapsed"),
                                         QStringLiteral("nn:ss"));
  fTimeFormatRamp = config.ReadString(ccGUI, fConfigSection, QStringLiteral("TimeFormatRamp"),
                                      QStringLiteral("ss"));
  // With pcNone a plain click on the time changes its display and a plain press elsewhere can
  // begin a drag. With any other command the plain click runs that command, and Shift is needed
  // for the other two.
  fClickCommand = TEnum<TPlayerCommand>::FromKey(
      config.ReadString(ccGUI, fConfigSection, QStringLiteral("ClickCommand"), QString()), pcNone);
  fRampSeparator = config.ReadString(ccGUI, QStringLiteral("General"),
                                     QStringLiteral("RampSeparator"), QStringLiteral("/"));

  // Defaults before the skin.
  fProgressBarColors.Idle = palette().color(QPalette::Button);
  fProgressBarColors.Border = Qt::black;
  fProgressBarColors.IdleBorder = QColor(128, 128, 128);
  fProgressBarColors.Elapsed = QColor(128, 128, 128);
  fProgressBarColors.Remain = QColor(0, 255, 0);
  fProgressBarColors.Outro = QColor(0, 128, 0);
  fProgressBarColors.Ramp1 = QColor(255, 0, 0);
  fProgressBarColors.Ramp2 = QColor(255, 102, 0);
  fProgressBarColors.Ramp3 = QColor(255, 255, 0);
  fProgressBarColors.ElapsedRamp = QColor(128, 128, 128);
  // Extra pixels added to the tallest status font in StatusLineHeight; the skin may replace the
  // value.
  fStatusHeightAdjustment = 2;
  const QColor face = QApplication::palette().color(QPalette::Button);
  // Without a player the button colour stands in, so the table below is filled in any case.
  const QColor own = fPlayerControl ? ToQColor(fPlayerControl->GetColor()) : face;
  for (int s = 0; s < kPlayerStateCount; ++s) {
    switch (TPlayerState(s)) {
      case psEmpty:
      case psLoading:
      case psLoaded:
      case psError:
      case psPaused:
      case psStopped:
      case psFlashEOF:
      case psNext:
        fColors[size_t(s)] = face;
        break;
      // States that concern running audio start in the player's own colour, the resting ones above
      // in the neutral button colour. The skin can override each state separately.
      case psPlaying:
      case psFading:
      case psEOF:
      case psPFL:
        fColors[size_t(s)] = own;
        break;
      default:
        fColors[size_t(s)] = Qt::black;
    }
    auto font = [](const char* name, int size, int style) {
      TFontSpec spec;
      spec.Name = QString::fromLatin1(name);
      spec.Size = size;
      spec.Style = style;
      return spec;
    };
    // Fonts are kept per category and per state, so a skin can, for example, enlarge the time only
    // while playing. All states begin with the same font.
    fFonts[playerfonts::pfcName][size_t(s)] = font("Arial", 48, 0);
    fFonts[playerfonts::pfcTime][size_t(s)] = font("Arial", 32, 0);
    fFonts[playerfonts::pfcTitle][size_t(s)] = font("Arial", 12, 1);
    fFonts[playerfonts::pfcArtist][size_t(s)] = font("Arial", 12, 1);
    fFonts[playerfonts::pfcState][size_t(s)] = font("Arial Narrow", 20, 0);
  }
  fBorderColor = palette().color(QPalette::Window);

  // The waveform strip and the meter.
  fWaveformDisplay = new TWaveformDisplay(pnlWaveform, Instance());
  fWaveformDisplay->setObjectName(QStringLiteral("WaveformDisplay"));
  auto* waveLayout = new QVBoxLayout(pnlWaveform);
  waveLayout->setContentsMargins(0, 0, 0, 0);
  waveLayout->addWidget(fWaveformDisplay);
  fWaveformDisplay->SetOptions(fWaveformOptions);
  // The display asks for the position through this callback, and -1 stands for "no position", when
  // nothing cueable is loaded. During PFL the position is that of the pre-listening source.
  fWaveformDisplay->OnGetPosition = [this]() -> TTimeValue {
    TPlayerPanelLock lock(fPlayerControl.get(), false);
    Ref<IAudioSource> source = CurrentSource();
    return source && source->IsCueable() ? source->GetPosition() : -1;
  };
  fWaveformDisplay->OnSetPosition = [this](TTimeValue position) {
    // A click in the waveform moves the playing position only when seeking is switched on;
    // otherwise the request is dropped without notice.
    if (!fWaveformOptions.Contains(woSeeking)) return;
    TPlayerPanelLock lock(fPlayerControl.get(), false);
    Ref<IAudioSource> source = CurrentSource();
    if (source && source->IsCueable()) {
      source->SetPosition(position);
      UpdateDisplay();
    }
  };
  fWaveformDisplay->installEventFilter(this);
  // The same condition stands in SetWaveformOptions and SetCompact. All three have to agree, or
  // the strip would reappear in a compact panel after an option changes.
  pnlWaveform->setVisible(!fCompact && fWaveformOptions.Contains(woVisible));

  fPeakmeter = new TPeakmeter(pnlPeakmeter, Instance());
  fPeakmeter->setObjectName(QStringLiteral("Peakmeter"));
  auto* meterLayout = new QVBoxLayout(pnlPeakmeter);
  meterLayout->setContentsMargins(2, 2, 2, 2);
  meterLayout->addWidget(fPeakmeter);
  fPeakmeter->SetOrientation(TPeakmeterOrientation(1));
  fPeakmeter->SetOptions(TEnumSet<TPeakmeterOptions>::FromConfig(
      config, ccGUI, fConfigSection, fPeakmeter->Options(), QStringLiteral("Peakmeter"), {}));
  // A player that does not offer ILevelInfo yields a null pointer here.
  fPeakmeter->SetLevelInfo(std::dynamic_pointer_cast<ILevelInfo>(fPlayerControl));
  fPeakmeter->installEventFilter(this);
  pnlPeakmeter->setVisible(fPeakmeter->Options().Contains(pmoVisible));

  ReloadSkin();
  // Has to follow ReloadSkin, since the skin's ButtonSize sets the row height from which the side
  // of the buttons and the size of their glyphs are taken.
  CreateButtons();
  pnlButtons->setVisible(!fUsedButtons.IsEmpty());

  fDragPanel = new TPlayerDragPanel(this, fPlayerControl, Instance());
  pbProgressBar->setVisible(fProgressBarOptions.Contains(pboEnabled));
  // The file name comes from the skin just loaded. The buttons must already exist, because the
  // layout can place only controls that are there.
  if (!fCustomLayoutFile.isEmpty()) ApplyCustomLayout();

  if (fPlayerControl) MessageQueue()->BeginObserve(fPlayerControl);
  if (IInstanceServices* services = GuiServices(Instance()))
    if (auto remote = std::dynamic_pointer_cast<IObservable>(services->GetRemoteController())) {
      MessageQueue()->BeginObserve(remote);
      fObservingRemote = true;
    }
  // Applied after the custom layout so that fCustomLayout is already known: SetOptions then leaves
  // the title lines and the volume slider where the layout put them, and still sets the
  // transparency of the buttons made above.
  SetOptions(fOptions);
  UpdateDisplay();
  timUpdate->start();
}

// Each value is read with the present one as its fallback, so a key absent from the skin leaves
// the built-in default, or on a later load the value already in use.
void TBasePlayerForm::LoadSkin(const QStringList& sections) {
  IConfiguration& config = GuiConfig(Instance());
  const QString category = SkinCategory();
  for (int s = 0; s < kPlayerStateCount; ++s)
    fColors[size_t(s)] = ToQColor(config.ReadColorEx(
        category, sections, TEnum<TPlayerState>::ToKey(TPlayerState(s)) + QStringLiteral("Color"),
        FromQColor(fColors[size_t(s)])));
  for (int b = 0; b < kPlayerButtonCount; ++b) {
    // Two passes: first the look common to all buttons, then the keys that carry this button's own
    // name laid over it. Swapping them would let the common look overwrite the special one.
    fButtonSkin[size_t(b)].LoadSkin(config, category, sections, QStringLiteral("Button"));
    fButtonSkin[size_t(b)].LoadSkin(
        config, category, sections,
        TEnum<TPlayerButton>::ToKey(TPlayerButton(b)) + QStringLiteral("Button"));
  }
  LoadProgressBarSkin(config, category, sections, fProgressBarColors);
  fBorderColor = ToQColor(config.ReadColorEx(category, sections, QStringLiteral("BorderColor"),
                                             FromQColor(fBorderColor)));
  QPalette framePalette = palette();
  // Only the form's own palette gets the border colour; pnlMain has a palette entry of its own for
  // the state colour.
  framePalette.setColor(QPalette::Window, fBorderColor);
  setPalette(framePalette);
  fRampPrefix = config.ReadStringEx(category, sections, QStringLiteral("RampPrefix"), fRampPrefix);
  for (int c = 0; c < 5; ++c) {
    const QString categoryKey = TEnum<TPlayerFontCategory>::ToKey(TPlayerFontCategory(c));
    for (int s = 0; s < kPlayerStateCount; ++s) {
      TFontSpec& font = fFonts[size_t(c)][size_t(s)];
      // As with the buttons, the font for the whole category comes first and the one named after
      // state and category refines it.
      config.ReadFontEx(category, sections, categoryKey, font);
      config.ReadFontEx(category, sections,
                        TEnum<TPlayerState>::ToKey(TPlayerState(s)) + categoryKey, font);
    }
  }
  auto integer = [&](const char* key, int current) {
    return config.ReadIntegerEx(category, sections, QString::fromLatin1(key), current);
  };
  fStatusHeightAdjustment = integer("StatusHeightAdjustment", fStatusHeightAdjustment);
  // maximumHeight() returns the height set last by setFixedHeight, 38 pixels from BuildControls at
  // first, and so serves as the fallback.
  pnlButtons->setFixedHeight(std::max(0, integer("ButtonSize", pnlButtons->maximumHeight())));
  // A negative margin from the skin would overlap the strip above; it counts as none.
  const int barHeight = std::max(
      0, integer("ProgressBarHeight", pbProgressBar->maximumHeight() - fProgressBarMargin));
  // The fixed height contains the margin, so the bar's own height was worked out above with the
  // old margin before the new one is read here. A stored height of 30 with a margin of 4 gives a
  // bar of 26, and 26 + 4 restores 30. Reading the margin first would make the bar grow or shrink
  // on each reload.
  fProgressBarMargin = std::max(0, integer("ProgressBarMargin", fProgressBarMargin));
  pbProgressBar->setFixedHeight(barHeight + fProgressBarMargin);
  const int waveHeight =
      std::max(0, integer("WaveformHeight", pnlWaveform->maximumHeight() - fWaveformMargin));
  // Same order as for the progress bar: the strip's height is taken with the old margin, and only
  // then is the margin replaced.
  fWaveformMargin = std::max(0, integer("WaveformMargin", fWaveformMargin));
  pnlWaveform->setFixedHeight(waveHeight + fWaveformMargin);
  if (auto* waveLayout = pnlWaveform->layout())
    waveLayout->setContentsMargins(0, fWaveformMargin, 0, 0);
  const int sliderWidth = std::max(0, integer("VolumeSliderWidth", tbVolume->maximumWidth()));
  tbVolume->setFixedWidth(sliderWidth);
  // Without a skin value the handle follows the slider's width: 35 pixels wide gives 20. A result
  // of 0 or less removes the style sheet, and the handle looks as the platform draws it.
  const int thumb = integer("VolumeSliderThumbWidth", sliderWidth - 15);
  tbVolume->setStyleSheet(
      thumb > 0 ? QStringLiteral("QSlider::handle:vertical { height: %1px; }").arg(thumb)
                : QString());
  // Only the name is taken here. FormCreate applies the layout afterwards, once, so loading the
  // skin again does not rearrange the controls.
  fCustomLayoutFile =
      config.ReadStringEx(category, sections, QStringLiteral("XMLLayout"), fCustomLayoutFile);
  if (fWaveformDisplay)
    fWaveformDisplay->Skin().LoadSkin(config, category, sections, QStringLiteral("Waveform"));
  RaiseAppearanceChanged();
}

void TBasePlayerForm::CreateButtons() {
  const int size = ButtonImageSize();
  const auto* images = PlayerButtonImagesOfSize(size);
  fButtonImages = images;
  const int side = pnlButtons->maximumHeight();
  auto make = [&](TPlayerButton b) -> TALGraphicButton* {
    // A button that is not used is not created, and its place in fButtons stays null; every loop
    // over fButtons has to test for that.
    if (!fUsedButtons.Contains(b)) return nullptr;
    auto* button = new TALGraphicButton(pnlButtons);
    button->setObjectName(QStringLiteral("btn") + TEnum<TPlayerButton>::ToKey(b));
    button->resize(side, side);
    // The tag carries the enum value, which PaintButton uses as the index into skins and images.
    button->SetTag(int(b));
    button->SetHint(TEnum<TPlayerButton>::ToKey(b));
    button->SetImages(images->Enabled[size_t(b)], images->Disabled[size_t(b)]);
    button->OnBeforePaint = [this, button] { PaintButton(button); };
    button->OnPress = [this, b](Qt::MouseButton mouse, Qt::KeyboardModifiers) {
      ButtonPress(b, mouse);
    };
    fButtons[b] = button;
    return button;
  };
  for (TPlayerButton b :
       {btnPFL, btnLoop, btnClose, btnReset, btnStop, btnFadeOut, btnPause, btnStart})
    make(b);
  ArrangeButtons();
}

// Runs when the buttons are made and again on each resize of the row, which the eventFilter
// reports.
void TBasePlayerForm::ArrangeButtons() {
  // Under a custom layout the buttons have been moved out of this row, so they must not be
  // positioned from its width.
  if (fCustomLayout) return;
  const int side = pnlButtons->height();
  int count = 0;
  for (TALGraphicButton* button : fButtons) count += button ? 1 : 0;
  // Also keeps the division below away from zero when no button is in use.
  if (count == 0) return;
  // Square while the row has room; in a narrow panel the buttons share the width rather than
  // lie over one another.
  const int width = std::max(1, std::min(side, pnlButtons->width() / count));
  // With eight buttons in a row 38 pixels high, a width of 400 allows 50 each and the buttons stay
  // 38 wide; a width of 240 allows only 30, so they become narrower than they are high.
  int left = 0;
  for (TPlayerButton b : {btnPFL, btnLoop})
    if (TALGraphicButton* button = fButtons[b]) {
      button->setGeometry(left, 0, width, side);
      left += width;
    }
  // The second group is filled from the right edge inwards, so Start sits outermost. In a row 400
  // wide with buttons of 38, Start begins at 362 and Pause at 324. An unused button leaves no gap.
  int right = pnlButtons->width();
  for (TPlayerButton b : {btnStart, btnPause, btnFadeOut, btnStop, btnReset, btnClose})
    if (TALGraphicButton* button = fButtons[b]) {
      right -= width;
      button->setGeometry(right, 0, width, side);
    }
}

int TBasePlayerForm::ButtonImageSize() const {
  // Four fifths of the row height leave a rim around the glyph: 38 pixels give 30.4, rounded to
  // 30.
  return int(std::lround(pnlButtons->maximumHeight() * 0.8));
}

void TBasePlayerForm::ApplyCustomLayout() {
  try {
    QString file = fCustomLayoutFile;
    // A bare or relative name is a file of the configuration folder; the process's current
    // directory stays as it is.
    if (QFileInfo(file).isRelative())
      if (IInstanceServices* services = GuiServices(Instance()))
        file = QDir(services->GetConfigFolder()).filePath(file);
    // Loading and the check for a root element come before the standard layout is removed, so a
    // missing or unreadable file leaves the panel in its usual arrangement and only a warning in
    // the log.
    Ref<ISXMLDocument> document = FactoryOf(Instance()).CreateXMLDocument();
    document->LoadFromFile(file);
    Ref<ISXMLNode> root = document->GetDocumentElement();
    if (!root) throw Exception(QStringLiteral("No document element"));
    // The keys are the names by which a layout file refers to the controls, so renaming one breaks
    // existing files. Buttons are added below only if they were created.
    QMap<QString, QWidget*> controls{
        {QStringLiteral("Title"), lblTitle},        {QStringLiteral("Artist"), lblArtist},
        {QStringLiteral("Waveform"), pnlWaveform},  {QStringLiteral("ProgressBar"), pbProgressBar},
        {QStringLiteral("VolumeSlider"), tbVolume}, {QStringLiteral("Name"), lblName},
        {QStringLiteral("State"), lblState},        {QStringLiteral("Time"), lblTime},
        {QStringLiteral("Status"), pbStatus},       {QStringLiteral("Peakmeter"), pnlPeakmeter}};
    for (int b = 0; b < kPlayerButtonCount; ++b)
      if (fButtons[size_t(b)])
        controls.insert(TEnum<TPlayerButton>::ToKey(TPlayerButton(b)) + QStringLiteral("Button"),
                        fButtons[size_t(b)]);
    // A widget can have only one layout, so the old one must go before another can be installed.
    // Deleting a layout does not delete the widgets in it.
    delete pnlMain->layout();
    for (QWidget* control : controls) {
      // Controls have to leave pnlInner and pnlButtons before those two are hidden below, as a
      // child of a hidden widget cannot be seen.
      control->setParent(pnlMain);
      control->hide();
      control->setContentsMargins(0, 0, 0, 0);
    }
    pnlInner->hide();
    pnlButtons->hide();
    std::vector<QFrame*> panels;
    ApplyXMLLayout(pnlMain, controls, root, &panels);
    for (QFrame* panel : panels) {
      panel->setAutoFillBackground(false);
      // The frames made by the layout cover parts of the panel, so they pass their mouse presses
      // to the same filter as the other parts.
      panel->installEventFilter(this);
    }
    // The height declared in the file becomes what OptimalHeight reports; without a readable
    // number the panel's present height is used.
    bool ok = false;
    const int declared = root->GetAttribute(QStringLiteral("Height")).toInt(&ok);
    fCustomHeight = ok ? declared : height();
    // Set last, when all has succeeded. From here on ArrangeButtons, SetCompact and SetOptions
    // leave the arrangement alone.
    fCustomLayout = true;
  } catch (const std::exception& error) {
    if (IInstanceServices* services = GuiServices(Instance()))
      if (Ref<ILogger> logger = services->GetLogger())
        logger->SystemLog(lcWarning, QStringLiteral("Error loading XML layout for %1: %2")
                                         .arg(fConfigSection, QString::fromUtf8(error.what())));
  }
}

void TBasePlayerForm::RaiseAppearanceChanged() {
  if (OnAppearanceChanged) OnAppearanceChanged(this);
}

// ---- option sets ----------------------------------------------------------------------------

void TBasePlayerForm::SetOptions(TPlayerOptions value) {
  // Unlike the three setters below, this one neither refreshes the display nor reports a changed
  // look. The menu and the GUIOPTION command call UpdateDisplay and RaiseAppearanceChanged after
  // it.
  fOptions = value;
  for (TALGraphicButton* button : fButtons)
    if (button)
      button->setAttribute(Qt::WA_NoSystemBackground, fOptions.Contains(poTransparentButtons));
  if (!fCustomLayout) {
    ArrangeTitleLines();
    tbVolume->setVisible(fOptions.Contains(poVolumeSlider));
  }
}

void TBasePlayerForm::ArrangeTitleLines() {
  auto* inner = static_cast<QVBoxLayout*>(pnlInner->layout());
  QLabel* top = fOptions.Contains(poSwapArtistTitle) ? lblArtist : lblTitle;
  // Moving just the upper label to index 0 is enough: the other title line slides to second place
  // by itself. Calling this again without a change gives the same order.
  inner->removeWidget(top);
  inner->insertWidget(0, top);
}

void TBasePlayerForm::SetProgressBarOptions(TProgressBarOptions value) {
  // Leaving early for an unchanged set spares the observer of OnAppearanceChanged a new
  // arrangement of the panels.
  if (value == fProgressBarOptions) return;
  fProgressBarOptions = value;
  pbProgressBar->setVisible(fProgressBarOptions.Contains(pboEnabled));
  UpdateDisplay();
  pbProgressBar->update();
  RaiseAppearanceChanged();
}

void TBasePlayerForm::SetWaveformOptions(TWaveformOptions value) {
  if (value == fWaveformOptions) return;
  fWaveformOptions = value;
  if (fWaveformDisplay) fWaveformDisplay->SetOptions(value);
  pnlWaveform->setVisible(!fCompact && fWaveformOptions.Contains(woVisible));
  UpdateDisplay();
  RaiseAppearanceChanged();
}

TPeakmeterOptions TBasePlayerForm::PeakmeterOptions() const {
  // Before FormCreate has made the meter the set is empty.
  return fPeakmeter ? fPeakmeter->Options() : TPeakmeterOptions();
}

void TBasePlayerForm::SetPeakmeterOptions(TPeakmeterOptions value) {
  // Without a meter there is nowhere to keep the options, since the panel has no copy of its own.
  if (!fPeakmeter || value == fPeakmeter->Options()) return;
  fPeakmeter->SetOptions(value);
  pnlPeakmeter->setVisible(value.Contains(pmoVisible));
  UpdateDisplay();
  RaiseAppearanceChanged();
}

namespace {

// The status line of a compact panel: its state and time in about half the size of the default
// fonts, still readable at a glance.
constexpr int kCompactStatusHeight = 24;
// The progress bar of a compact panel: still wide enough to read the position and the ramp marks.
constexpr int kCompactProgressBarHeight = 14;

}  // namespace

void TBasePlayerForm::SetCompact(bool value) {
  // A custom layout has fixed its own places and height, so it has no compact form. The test for
  // an unchanged value also protects the stored full height: a second call with true would store
  // the compact height in its place.
  if (fCompact == value || fCustomLayout) return;
  fCompact = value;
  if (fCompact) {
    // Kept for the way back, because the fixed height is overwritten on the next line. A bar of 26
    // with no margin becomes 14; one that is already lower than the compact size keeps its height.
    fFullProgressBarHeight = pbProgressBar->maximumHeight();
    pbProgressBar->setFixedHeight(
        std::min(fFullProgressBarHeight, fProgressBarMargin + kCompactProgressBarHeight));
  } else {
    pbProgressBar->setFixedHeight(fFullProgressBarHeight);
  }
  lblArtist->setVisible(!fCompact);
  pnlWaveform->setVisible(!fCompact && fWaveformOptions.Contains(woVisible));
  pbStatus->update();
  RaiseAppearanceChanged();
}

int TBasePlayerForm::OptimalHeight() const {
  if (fCustomLayout) return fCustomHeight;
  // Sums up the rows that are switched on, beginning with the border pixels at top and bottom; the
  // status line is added last.
  const QMargins frame = layout()->contentsMargins();
  int height = frame.top() + frame.bottom();
  // The title lines are as high as their font and their margins (the hint holds both).
  height += lblTitle->sizeHint().height();
  // isHidden() is asked here, not isVisible(): it tells whether the part itself was switched off,
  // and so gives the right sum even while the panel is not on screen yet.
  if (!lblArtist->isHidden()) height += lblArtist->sizeHint().height();
  if (!pbProgressBar->isHidden()) height += pbProgressBar->maximumHeight();
  if (!pnlWaveform->isHidden()) height += pnlWaveform->maximumHeight();
  if (!pnlButtons->isHidden()) height += pnlButtons->maximumHeight();
  // A compact panel caps the status line at 24 pixels; PaintStatus then shrinks the texts to
  // match. A skin with smaller fonts needs less and gets less.
  return height + (fCompact ? std::min(kCompactStatusHeight, StatusLineHeight()) : StatusLineHeight());
}

int TBasePlayerForm::StatusLineHeight() const {
  int font = 0;
  // The maximum runs over the fonts of all states, so the height does not jump when the player
  // changes its state. The absolute value is taken because a font height may be given as a
  // negative number.
  for (TPlayerFontCategory c : {playerfonts::pfcName, playerfonts::pfcState, playerfonts::pfcTime})
    for (const TFontSpec& spec : fFonts[c]) font = std::max(font, std::abs(FontSpecHeight(spec)));
  return font + fStatusHeightAdjustment;
}

int TBasePlayerForm::LeastHeight() const {
  // A full panel can be squeezed by its whole status line, the only part that stretches. Compact
  // and custom panels have nothing to give.
  if (fCustomLayout || fCompact) return OptimalHeight();
  return std::max(0, OptimalHeight() - StatusLineHeight());
}

// ---- display
// --------------------------------------------------------------------------------------

Ref<IAudioSource> TBasePlayerForm::CurrentSource() {
  // The source the operator is dealing with: the pre-listening one while PFL is on, otherwise the
  // player's main one. It may be null, which every caller checks, and callers hold the player's
  // lock around this call.
  return fPlayerControl->GetPFL() ? fPlayerControl->GetPFLSource() : fPlayerControl->GetSource();
}

TPlayerState TBasePlayerForm::DisplayState() {
  const TPlayerState state = fPlayerControl->GetState();
  // PFL outranks every state, and "next" only refines a loaded player. A player that is playing
  // and in PFL at once therefore shows as psPFL.
  if (fPlayerControl->GetPFL()) return psPFL;
  if (state == psLoaded && fPlayerControl->GetIsNext()) return psNext;
  return state;
}

// Works as a chain in which later steps overrule earlier ones: state colour, item colour, "next"
// colour, PFL colour and finally the EOF flash. Reordering the steps changes which colour wins.
QColor TBasePlayerForm::GetStateColor() {
  const TPlayerState state = fPlayerControl->GetState();
  QColor color = fColors[state];
  Ref<IPlaylistItem> item = fPlayerControl->GetItem();
  bool itemColor = false;
  // The item's colour applies only while the player is loaded or paused, so it cannot hide the
  // colours for playing, fading or an error.
  if (fOptions.Contains(poItemColor) && (state == psLoaded || state == psPaused) && item &&
      item->GetColor() != kColorNone) {
    color = ToQColor(item->GetColor());
    itemColor = true;
  }
  // An item colour that was applied above is kept, so a player that is next shows the "next"
  // colour only if its item brings none.
  if (!itemColor && state == psLoaded && fPlayerControl->GetIsNext()) color = fColors[psNext];
  const bool pfl = fPlayerControl->GetPFL();
  if (pfl) color = fColors[psPFL];
  if (fOptions.Contains(poFlashEOFWarning) && item) {
    // The warning looks at what is being heard: the on-air source while playing or fading, else
    // the PFL source if PFL is on. In any other case it stays null and nothing flashes.
    Ref<ISourceControl> heard;
    if (state == psPlaying || state == psFading)
      heard = fPlayerControl->GetOnAirSourceControl();
    else if (pfl)
      heard = fPlayerControl->GetPFLSourceControl();
    Ref<IAudioSource> source = heard ? heard->GetSource() : nullptr;
    // A source that is still growing has no settled end, so no warning can be worked out for it.
    if (heard && heard->IsCueable() && !(source && source->IsGrowing())) {
      TTimeValue end = item->GetEffectivePlaybackEnd();
      IInstanceServices* services = GuiServices(Instance());
      // With this option the warning leads up to the outro instead of the end, provided the item
      // has an outro position above 0.
      if (services && services->GetOptions().Contains(goOutroEOFWarning)) {
        const TTimeValue outro = item->GetEffectiveCuePosition(ptOutro);
        if (outro > 0) end = outro;
      }
      const TTimeValue position = heard->GetPosition();
      // With an end at 200 and a warning of 10 the flash starts once the position passes 190.
      // Doubling and testing for even numbers gives the rhythm: 191.2 becomes 382 and shows the
      // flash colour, 191.7 becomes 383 and does not. A position that stands still keeps one of
      // the two.
      if (position > end - heard->GetEOFWarning() && int64_t(position * 2) % 2 == 0)
        color = fColors[psFlashEOF];
    }
  }
  return color;
}

QString TBasePlayerForm::GetStateText() {
  QString text;
  switch (fPlayerControl->GetState()) {
    case psLoading:
      text = QStringLiteral("LOADING");
      break;
    case psLoaded: {
      // The parts end in a space so that they can be joined. A loaded player that is next, has a
      // cue-in above 0 and is in PFL shows "PFL NEXT CUE ".
      if (fPlayerControl->GetIsNext()) text = QStringLiteral("NEXT ");
      Ref<IPlaylistItem> item = fPlayerControl->GetItem();
      if (item && item->IsCueable() && item->GetEffectiveCuePosition(ptCueIn) > 0)
        text += QStringLiteral("CUE ");
      break;
    }
    case psPlaying:
      text = QStringLiteral("ON AIR");
      break;
    case psFading:
      text = QStringLiteral("FADE");
      break;
    case psEOF:
      text = QStringLiteral("EOF");
      break;
    case psError:
      text = QStringLiteral("ERROR");
      break;
    case psPaused:
      text = QStringLiteral("PAUSE");
      break;
    // Empty, stopped and similar states have no word of their own, though "PFL " may still be put
    // in front.
    default:
      break;
  }
  if (fPlayerControl->GetPFL()) text.prepend(QStringLiteral("PFL "));
  return text;
}

QString TBasePlayerForm::GetTitleText() {
  Ref<IPlaylistItem> item = fPlayerControl->GetItem();
  if (!item) return {};
  // On an error the message takes the place of the title, since the title line is the only one
  // with room for it.
  if (fPlayerControl->GetState() == psError) return fPlayerControl->GetErrorMessage();
  // A title delivered by the running source goes in front and the item's own title follows in
  // brackets. fLastDynamicTitle is maintained by UpdateTimerTick.
  if (!fLastDynamicTitle.isEmpty())
    return QStringLiteral("%1 [%2]").arg(fLastDynamicTitle, item->GetTitle());
  return item->GetTitle();
}

QString TBasePlayerForm::GetTimeText() {
  Ref<IPlaylistItem> item = fPlayerControl->GetItem();
  Ref<IAudioSource> source = CurrentSource();
  // An empty text makes the status line leave the time out altogether; this happens for items or
  // sources without a position.
  if (!item || !item->IsCueable() || !source || !source->IsCueable()) return {};
  const bool pfl = fPlayerControl->GetPFL();
  const TPlayerState state = fPlayerControl->GetState();
  const bool truncate = fOptions.Contains(poTruncateTime);
  // The ramp time has precedence over the normal time. In PFL it is tried whatever the options
  // say, otherwise only with poShowRamp, and for an idle player only with poShowRampWhenIdle as
  // well.
  if (pfl || (fOptions.Contains(poShowRamp) &&
              (fOptions.Contains(poShowRampWhenIdle) || state == psPlaying || state == psFading))) {
    QString ramp;
    GetRemainingTimeText(item, source, fTimeFormatRamp, fOptions.Contains(poNearestRamp), truncate,
                         false, fRampSeparator, ramp);
    // When no ramp text comes back, the ordinary time below is shown instead.
    if (!ramp.isEmpty()) return fRampPrefix + ramp;
  }
  const TTimeValue position = source->GetPosition();
  TTimeValue end;
  TPlayerDisplayMode mode;
  if (pfl) {
    // PFL counts down to the end of the source and not to the item's end. Backtime, the clock time
    // of the end, is replaced by the remaining time there.
    end = source->GetDuration();
    mode = fDisplayMode == dmBacktime ? dmRemain : fDisplayMode;
  } else {
    end = item->GetEffectiveDisplayEnd();
    mode = fDisplayMode;
  }
  // A growing source has no final length, so remaining time and backtime would be meaningless.
  if (source->IsGrowing()) mode = dmElapsed;
  switch (mode) {
    // With a position of 30 and an end of 200, elapsed shows 30 with a plus, remain shows 170 with
    // a minus, and "both" shows the two side by side without signs.
    case dmElapsed:
      return QStringLiteral("+") + FormatTimeValue(fTimeFormatElapsed, truncate, position);
    case dmRemain:
      return QStringLiteral("-") + FormatTimeValue(fTimeFormatRemain, truncate, end - position);
    case dmBoth:
      return FormatTimeValue(fTimeFormatElapsed, truncate, position) + QStringLiteral(" / ") +
             FormatTimeValue(fTimeFormatRemain, truncate, end - position);
    case dmBacktime: {
      IInstanceServices* services = GuiServices(Instance());
      const TDateTime now = services ? services->FakeNow() : 0;
      // Adds the remaining time to the current time: at 12:00:00 with a minute and a half left the
      // text is 12:01:30. The clock is that of the instance services, so it agrees with the rest
      // of the program.
      return FormatDateTimeEx(QStringLiteral("hh:nn:ss"),
                              now + TimeValueToDateTime(end - position));
    }
  }
  return {};
}

void TBasePlayerForm::UpdateActiveButtons() {
  const TPlayerState state = fPlayerControl->GetState();
  const bool pfl = fPlayerControl->GetPFL();
  const TPlayerControlOptions options = fPlayerControl->GetOptions();
  // PFL and normal operation exclude each other unless the player allows independent PFL. While
  // PFL blocks the player, Stop and Pause are not lit.
  const bool free = options.Contains(poIndependentPFL) || !pfl;
  TPlayerButtons active;
  if (state == psPlaying) active.Include(btnStart);
  // The lit buttons picture the state and not what was pressed: a loaded player that is at rest
  // lights Stop.
  if (state == psLoaded && free) active.Include(btnStop);
  if (state == psFading) active.Include(btnFadeOut);
  if (state == psPaused && free) active.Include(btnPause);
  if (pfl) active.Include(btnPFL);
  if (options.Contains(poLoopAudio) && state != psEmpty && state != psError)
    active.Include(btnLoop);
  fActiveButtons = active;
}

void TBasePlayerForm::UpdateEnabledButtons() {
  const TPlayerState state = fPlayerControl->GetState();
  const bool pfl = fPlayerControl->GetPFL();
  const bool independent = fPlayerControl->GetOptions().Contains(poIndependentPFL);
  const bool free = independent || !pfl;
  // True when there is something to operate on. An empty player and one with an error both fail
  // this, but only the latter may still be closed.
  const bool holds = state != psEmpty && state != psError;
  TPlayerButtons enabled;
  if (holds && free) enabled = TPlayerButtons{btnStart, btnStop, btnFadeOut, btnPause};
  // Closing is refused while audio runs. In the error state it is the only button enabled, and the
  // way to clear the player.
  if (state != psEmpty && state != psPlaying && state != psFading) enabled.Include(btnClose);
  // Without independent PFL, pre-listening is allowed only when the player is not on the air. A
  // playing player then offers Start, Stop, FadeOut, Pause and Loop and nothing else.
  if (holds && (independent || state == psLoaded || state == psEOF || state == psPaused))
    enabled.Include(btnPFL);
  if (holds) enabled.Include(btnLoop);
  if (state != psEmpty && state != psPlaying && state != psFading && state != psError && free)
    enabled.Include(btnReset);
  fEnabledButtons = enabled;
}

// Refreshes everything from the player's present state. It is called for messages and after option
// changes; UpdateTimerTick does the smaller job in between.
void TBasePlayerForm::UpdateDisplay() {
  if (!fPlayerControl) return;
  TPlayerState displayState;
  QString name, artist, title, time, stateText;
  float volume = 0;
  QColor color;
  {
    // All values are collected under one lock so that they belong to the same moment. The labels
    // and buttons are changed after it is released, which keeps the time the player is blocked
    // short.
    TPlayerPanelLock lock(fPlayerControl.get(), true);
    displayState = DisplayState();
    name = fPlayerControl->GetCaption();
    Ref<IPlaylistItem> item = fPlayerControl->GetItem();
    artist = item ? item->GetArtist() : QString();
    volume = fPlayerControl->GetVolume();
    title = GetTitleText();
    time = GetTimeText();
    stateText = GetStateText();
    color = GetStateColor();
    UpdateActiveButtons();
    UpdateEnabledButtons();
  }
  // Setting a palette repaints the panel and its children, so it is done only for a real change.
  // UpdateTimerTick shares fPanelColor for the same comparison.
  if (color != fPanelColor) {
    fPanelColor = color;
    QPalette p = pnlMain->palette();
    p.setColor(QPalette::Window, color);
    pnlMain->setPalette(p);
  }
  lblTitle->setFont(PlayerPanelFont(fFonts[playerfonts::pfcTitle][displayState]));
  lblArtist->setFont(PlayerPanelFont(fFonts[playerfonts::pfcArtist][displayState]));
  lblName->setFont(PlayerPanelFont(fFonts[playerfonts::pfcName][displayState]));
  lblState->setFont(PlayerPanelFont(fFonts[playerfonts::pfcState][displayState]));
  lblTime->setFont(PlayerPanelFont(fFonts[playerfonts::pfcTime][displayState]));
  lblTitle->setText(title);
  lblArtist->setText(artist);
  lblName->setText(name);
  lblTime->setText(time);
  lblState->setText(stateText);
  for (int b = 0; b < kPlayerButtonCount; ++b)
    if (TALGraphicButton* button = fButtons[size_t(b)]) {
      button->setEnabled(fEnabledButtons.Contains(TPlayerButton(b)));
      button->update();
    }
  if (fWaveformDisplay) {
    Ref<IPlaylistItem> shown;
    // While the player is still loading, the display is given no item; the next update after the
    // state has changed supplies it.
    if (fWaveformOptions.Contains(woVisible) && fPlayerControl->GetState() != psLoading)
      shown = fPlayerControl->GetItem();
    // The item is handed over only when it differs, so that frequent updates do not make the
    // display start over with the same one.
    if (shown != fWaveformDisplay->Item()) fWaveformDisplay->SetItem(shown);
  }
  pbProgressBar->update();
  pbStatus->update();
  SetVolumeSlider(volume);
  // The meter moves only while the player is heard, on the air or in PFL.
  if (fPeakmeter)
    fPeakmeter->SetMuted(
        !(displayState == psPlaying || displayState == psFading || displayState == psPFL));
}

// Refreshes only what moves with time: colour, time, state text and dynamic title. Buttons, fonts
// and the item are left to UpdateDisplay, which the player's messages trigger.
void TBasePlayerForm::UpdateTimerTick() {
  if (!fPlayerControl) return;
  bool computed = false, titleComputed = false;
  QColor color;
  QString time, stateText, title;
  {
    TPlayerPanelLock lock(fPlayerControl.get(), false);
    Ref<IAudioSource> source = CurrentSource();
    // An idle player costs almost nothing here. Backtime is the exception, because it moves with
    // the clock even when no audio runs.
    if ((source && (fPlayerControl->GetPFL() || source->GetIsPlaying())) ||
        fDisplayMode == dmBacktime) {
      color = GetStateColor();
      time = GetTimeText();
      stateText = GetStateText();
      computed = true;
    }
    const QString dynamic = source && source->GetCapabilities().Contains(ascDynamicTitle)
                                ? source->GetDynamicTitle()
                                : QString();
    if (dynamic != fLastDynamicTitle) {
      // Must be stored before GetTitleText is called, since that method builds the title from this
      // member. When the source stops giving a title the value becomes empty and the plain title
      // returns.
      fLastDynamicTitle = dynamic;
      title = GetTitleText();
      titleComputed = true;
    }
  }
  if (computed) {
    if (color != fPanelColor) {
      fPanelColor = color;
      QPalette p = pnlMain->palette();
      p.setColor(QPalette::Window, color);
      pnlMain->setPalette(p);
    }
    lblTime->setText(time);
    lblState->setText(stateText);
    pbProgressBar->update();
    pbStatus->update();
  }
  if (titleComputed) lblTitle->setText(title);
}

// These getters return what was last written to the labels, not the player's state at the moment
// of the call.
QString TBasePlayerForm::NameText() const { return lblName->text(); }
QString TBasePlayerForm::StateText() const { return lblState->text(); }
QString TBasePlayerForm::TimeText() const { return lblTime->text(); }
QString TBasePlayerForm::TitleText() const { return lblTitle->text(); }
QString TBasePlayerForm::ArtistText() const { return lblArtist->text(); }
QColor TBasePlayerForm::PanelColor() const { return pnlMain->palette().color(QPalette::Window); }

// Chooses the fonts for the painted status line. It differs from DisplayState in that PFL counts
// only for a loaded player: one that is paused and in PFL keeps the fonts for paused.
TPlayerState TBasePlayerForm::FontState() {
  const TPlayerState state = fPlayerControl->GetState();
  if (state == psLoaded) {
    if (fPlayerControl->GetPFL()) return psPFL;
    if (fPlayerControl->GetIsNext()) return psNext;
  }
  return state;
}

// ---- status line layout

namespace {

// The status line's three texts; an empty one is not drawn.
struct TStatusText {
  QString Text;
  QFont Font;
  // Filled in by LayOutStatusLine, and only for parts that are shown.
  int Left = 0, Width = 0;
  bool Shown() const { return !Text.isEmpty(); }
};

// Places the player's letter at the left, the state after it and the time at the right edge of a
// line `width` wide, so that none covers another: where they do not fit at the skin's sizes they
// shrink together (to 40 % at least), then the state text is shortened, then the letter is left
// out; the time always stays, shrunk as far as it must.
void LayOutStatusLine(int width, TStatusText& name, TStatusText& state, TStatusText& time) {
  constexpr int kLeft = 2, kRightMargin = 4, kNameGap = 14, kGap = 8;
  constexpr double kLeastScale = 0.4;
  const int right = width - kRightMargin;
  // The usable width between the margins: a box 300 wide has its right limit at 296 and room for
  // 294 pixels.
  const int room = std::max(0, right - kLeft);
  const auto advance = [](const QFont& font, const QString& text) {
    return QFontMetrics(font).horizontalAdvance(text);
  };
  // The width of the shown parts at `scale`, with the gaps between them.
  const auto lineWidth = [&](double scale, bool withName, bool withState) {
    std::vector<std::pair<int, int>> parts;  // width, gap after it
    if (withName && name.Shown()) parts.push_back({advance(ScaledFont(name.Font, scale), name.Text), kNameGap});
    if (withState && state.Shown()) parts.push_back({advance(ScaledFont(state.Font, scale), state.Text), kGap});
    if (time.Shown()) parts.push_back({advance(ScaledFont(time.Font, scale), time.Text), 0});
    int total = 0;
    // A gap counts only when another part follows. Name 30, state 80 and time 100 need 30 + 14 +
    // 80 + 8 + 100 = 232 pixels; without the state it is 30 + 14 + 100 = 144.
    for (size_t i = 0; i < parts.size(); ++i) total += parts[i].first + (i + 1 < parts.size() ? parts[i].second : 0);
    return total;
  };
  // The largest scale, in steps of 5 %, at which the parts fit; 0 when none down to `least` does.
  const auto fittingScale = [&](bool withName, bool withState, double least) {
    const int full = lineWidth(1, withName, withState);
    if (full <= room) return 1.0;
    // Starts at the ratio rounded down to a step of 5 %: room 294 for a line of 400 gives 0.735
    // and so 0.70. Each try is measured again, as fonts do not scale evenly and the gaps do not
    // scale at all. The tiny tolerance lets the lowest step be tried in spite of rounding errors
    // from repeated subtraction.
    for (double scale = std::min(0.95, std::floor(20.0 * room / std::max(full, 1)) / 20.0);
         scale >= least - 1e-9; scale -= 0.05)
      if (lineWidth(scale, withName, withState) <= room) return scale;
    return 0.0;
  };

  bool withName = name.Shown();
  double scale = fittingScale(withName, true, kLeastScale);
  // The state is left out of the sum here but not out of the line: letter and time get their
  // scale, and the state is cut further down to the space that remains.
  if (scale == 0) scale = fittingScale(withName, false, kLeastScale);
  if (scale == 0 && withName) {
    withName = false;
    // Without the letter only the time is measured, and it may shrink far below the usual limit
    // because it must not disappear.
    scale = fittingScale(false, false, 0.05);
  }
  if (scale == 0) scale = 0.05;
  // Clearing the text makes Shown() false, which takes the letter out of the placing below and of
  // the drawing in PaintStatus.
  if (!withName) name.Text.clear();

  // One common scale for all three keeps the proportions the skin gave them.
  for (TStatusText* part : {&name, &state, &time}) part->Font = ScaledFont(part->Font, scale);
  int x = kLeft;
  if (name.Shown()) {
    name.Left = x;
    name.Width = advance(name.Font, name.Text);
    x += name.Width + kNameGap;
  }
  if (time.Shown()) {
    time.Width = advance(time.Font, time.Text);
    // The time is set against the right margin, but not left of the left margin when it is wider
    // than the line.
    time.Left = std::max(kLeft, right - time.Width);
  }
  if (state.Shown()) {
    // The state gets what lies between the letter and the time, less the gap. The value can turn
    // negative, so it is limited before the text is cut.
    const int available = (time.Shown() ? time.Left - kGap : right) - x;
    if (advance(state.Font, state.Text) > available) {
      const QString shortened = QFontMetrics(state.Font).elidedText(state.Text, Qt::ElideRight, std::max(available, 0));
      // A result of a single character is only the ellipsis, which says nothing, so the state is
      // dropped instead.
      state.Text = shortened.size() > 1 ? shortened : QString();
    }
    state.Left = x;
    state.Width = state.Shown() ? advance(state.Font, state.Text) : 0;
  }
}

}  // namespace

void TBasePlayerForm::PaintStatus(QWidget* box) {
  QString name, stateText, time;
  TPlayerState fontState;
  {
    // Texts are read anew at each paint, so the line does not depend on UpdateDisplay having run.
    // The lock ends before fonts are measured and drawn.
    TPlayerPanelLock lock(fPlayerControl.get(), false);
    name = fPlayerControl->GetCaption();
    stateText = GetStateText();
    time = GetTimeText();
    fontState = FontState();
  }
  const TFontSpec& nameSpec = fFonts[playerfonts::pfcName][fontState];
  const TFontSpec& stateSpec = fFonts[playerfonts::pfcState][fontState];
  const TFontSpec& timeSpec = fFonts[playerfonts::pfcTime][fontState];
  // A part whose font size is 0 is not drawn (nor the letter while the custom layout shows it).
  TStatusText namePart{!lblName->isVisible() && nameSpec.Size >= 1 ? name : QString(), PlayerPanelFont(nameSpec)};
  TStatusText statePart{stateSpec.Size > 0 ? stateText : QString(), PlayerPanelFont(stateSpec)};
  TStatusText timePart{timeSpec.Size >= 1 ? time : QString(), PlayerPanelFont(timeSpec)};
  // A status line lower than its fonts (a compact panel, or one squeezed by its row) draws its
  // texts smaller rather than cut off at the top.
  // The texts stand on a baseline 4 pixels above the bottom; they fit while their ascent does.
  int ascent = 0;
  for (const TStatusText* part : {&namePart, &statePart, &timePart})
    if (part->Shown()) ascent = std::max(ascent, QFontMetrics(part->Font).ascent());
  // In a box 24 high, 20 pixels lie above the baseline; an ascent of 40 gives a factor of 0.5 for
  // all three fonts. This fit in height comes before LayOutStatusLine, which may then shrink the
  // line further to fit the width.
  if (ascent > 0 && box->height() - 4 < ascent) {
    const double fit = std::max(0.2, double(box->height() - 4) / ascent);
    for (TStatusText* part : {&namePart, &statePart, &timePart}) part->Font = ScaledFont(part->Font, fit);
  }
  LayOutStatusLine(box->width(), namePart, statePart, timePart);

  QPainter painter(box);
  const int baseline = box->height() - 4;
  const auto draw = [&](const TStatusText& part, const TFontSpec& spec, QRect& oRect, bool clickArea) {
    if (!part.Shown()) {
      // An invalid rectangle marks the part as absent, so StatusMousePress cannot take a click for
      // one on a time that was not drawn.
      oRect = QRect(-1, -1, -1, -1);
      return;
    }
    const QFontMetrics metrics(part.Font);
    painter.setFont(part.Font);
    painter.setPen(ToQColor(spec.Color));
    painter.drawText(part.Left, baseline, part.Text);
    // The time's rectangle is where a click changes the display mode: the text's height above
    // the baseline.
    oRect = QRect(part.Left, baseline - (clickArea ? metrics.height() : metrics.ascent()), part.Width,
                  metrics.height());
  };
  // The rectangles are kept as members after painting, because clicks are tested against the text
  // as it was last drawn.
  draw(namePart, nameSpec, fNameRect, false);
  draw(statePart, stateSpec, fStateRect, false);
  draw(timePart, timeSpec, fTimeRect, true);
}

void TBasePlayerForm::PaintProgress(QWidget* box) {
  QPainter painter(box);
  // The margin lies at the top of the box and stays unpainted, which separates the bar from the
  // strip above it.
  const QRect area(0, fProgressBarMargin, box->width(), box->height() - fProgressBarMargin);
  TPlayerPanelLock lock(fPlayerControl.get(), false);
  Ref<IPlaylistItem> item = fPlayerControl->GetItem();
  Ref<IAudioSource> source = CurrentSource();
  if (!item || !source || !item->IsCueable() || !source->IsCueable()) {
    // Without a usable item or source the bar is drawn in its idle form, signalled by the null
    // state.
    DrawProgressBar(nullptr, true, fProgressBarOptions, fProgressBarColors, area, painter);
    return;
  }
  TProgressBarState state = ItemProgressBarState(*item, source->GetPosition());
  // Pre-listening plays the whole file, whatever the item's end.
  if (fPlayerControl->GetPFL()) state.End = source->GetDuration();
  DrawProgressBar(&state, true, fProgressBarOptions, fProgressBarColors, area, painter);
}

void TBasePlayerForm::PaintButton(TALGraphicButton* button) {
  const int b = button->Tag();
  // The image struct is local to the unnamed namespace above, so the member holds a pointer that
  // has to be cast back here. CreateButtons sets it before any button can be painted.
  const auto* images = static_cast<const TPlayerButtonImages*>(fButtonImages);
  fButtonSkin[size_t(b)].HandleGraphicButton(*button, fActiveButtons.Contains(TPlayerButton(b)),
                                             &images->Enabled[size_t(b)],
                                             &images->Disabled[size_t(b)]);
}

// ---- operator actions ---------------------------------------------------------------------------

void TBasePlayerForm::ButtonPress(TPlayerButton button, Qt::MouseButton mouse) {
  // Other mouse buttons are ignored, so a right click does not trigger a command.
  if (mouse != Qt::LeftButton) return;
  // The display is not updated here: the player reports its change by message, and HandleMessage
  // refreshes the panel.
  TPlayerPanelLock lock(fPlayerControl.get(), true);
  switch (button) {
    case btnStart:
      fPlayerControl->ExecutePlayerCommand(pcStart);
      break;
    case btnStop:
      fPlayerControl->ExecutePlayerCommand(pcStop);
      break;
    case btnPause:
      fPlayerControl->ExecutePlayerCommand(pcPause);
      break;
    case btnClose:
      fPlayerControl->ExecutePlayerCommand(pcClose);
      break;
    case btnPFL:
      fPlayerControl->ExecutePlayerCommand(pcPFLOnOff);
      break;
    case btnFadeOut:
      fPlayerControl->ExecutePlayerCommand(pcFadeOut);
      break;
    case btnReset:
      fPlayerControl->ExecutePlayerCommand(pcReset);
      break;
    case btnLoop: {
      // Loop is an option of the player and not a command, so it is toggled in a copy of the set
      // that is then written back; the other options stay as they are.
      TPlayerControlOptions options = fPlayerControl->GetOptions();
      if (options.Contains(poLoopAudio))
        options.Exclude(poLoopAudio);
      else
        options.Include(poLoopAudio);
      fPlayerControl->SetOptions(options);
      break;
    }
  }
}

// Decides whether the press belongs to the time text or to the panel. A press on the time is only
// noted in fTimeClicked and takes effect on release, in StatusClick.
void TBasePlayerForm::StatusMousePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    fTimeClicked = false;
    return;
  }
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  QPoint point = event->position().toPoint();
  // The time label of a custom layout counts as the time text as a whole.
  const bool onTime = fTimeRect.isValid() && fTimeRect.contains(point);
  // With a click command configured, a plain press on the time runs the command like anywhere
  // else, and Shift is needed to reach the time display.
  fTimeClicked = onTime && (fClickCommand == pcNone || shift);
  if (!fTimeClicked) PanelMousePress(pbStatus, event->button(), event->modifiers());
}

void TBasePlayerForm::StatusClick(bool doubleClick) {
  // The release filter calls this for every left release on the status line, so clicks that did
  // not start on the time end here.
  if (!fTimeClicked) return;
  if (doubleClick) {
    fDisplayMode = dmBacktime;
  } else {
    // Single clicks cycle from remain to elapsed to both and back to remain. Backtime is reached
    // by a double click only, and the next single click leads from it to remain through the
    // default branch.
    switch (fDisplayMode) {
      case dmRemain:
        fDisplayMode = dmElapsed;
        break;
      case dmElapsed:
        fDisplayMode = dmBoth;
        break;
      default:
        fDisplayMode = dmRemain;
        break;
    }
  }
  UpdateDisplay();
  pbStatus->update();
}

void TBasePlayerForm::PanelMousePress(QWidget*, Qt::MouseButton button,
                                      Qt::KeyboardModifiers modifiers) {
  if (button != Qt::LeftButton) return;
  // A configured command takes the plain press, which leaves no plain dragging; with Shift held
  // the press goes on to arm a drag.
  if (fClickCommand != pcNone && !modifiers.testFlag(Qt::ShiftModifier)) {
    TPlayerPanelLock lock(fPlayerControl.get(), true);
    fPlayerControl->ExecutePlayerCommand(fClickCommand);
    return;
  }
  if (fOptions.Contains(poDragging) && fPlayerControl->GetItem()) {
    // Only arms the drag. It begins in eventFilter once the mouse has moved far enough, so a
    // simple click does not start one.
    fDragArmed = true;
    // Kept in screen coordinates, because the moves may be reported by a different part of the
    // panel than the press.
    fDragStart = QCursor::pos();
  }
}

void TBasePlayerForm::StartItemDrag() {
  // Disarmed before exec(), which runs until the drop is over and would otherwise let further
  // mouse moves start a second drag.
  fDragArmed = false;
  auto* drag = new QDrag(fDragPanel);
  auto* data = new QMimeData;
  // The data holds only the type's identifier, not the item. The receiver fetches the item itself
  // from fDragPanel, the source of the drag, so such a drag works only inside this program. Qt
  // disposes of the drag object and its data.
  data->setData(QString::fromLatin1(LIST_DRAG_MIME_TYPE), QByteArray(IPlaylist::IID));
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

// The single entry for mouse events of all parts. Returning true consumes the event; false lets
// the widget and then its parents see it too.
bool TBasePlayerForm::eventFilter(QObject* watched, QEvent* event) {
  const bool timePart = watched == pbStatus || watched == lblTime;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A press a part leaves unhandled travels on to its parents, which are parts as well: one
      // press acts once.
      if (mouse->timestamp() == fLastPressTimestamp && mouse->timestamp() != 0) return false;
      // Noted so that the same press, reaching a parent part later, is recognised above. A
      // timestamp of 0 carries no information, so such presses are not treated as repeats.
      fLastPressTimestamp = mouse->timestamp();
      if (timePart) {
        if (watched == lblTime && mouse->button() == Qt::LeftButton) {
          // The time label of a custom layout is the time text itself.
          const bool shift = mouse->modifiers().testFlag(Qt::ShiftModifier);
          fTimeClicked = !lblTime->text().isEmpty() && (fClickCommand == pcNone || shift);
          if (!fTimeClicked) PanelMousePress(lblTime, mouse->button(), mouse->modifiers());
        } else {
          StatusMousePress(mouse);
        }
        // Left presses are used up here. Others pass on, so that a right press can still lead to
        // the context menu.
        return mouse->button() == Qt::LeftButton;
      }
      if (watched == fWaveformDisplay) {
        const TWaveformOptions o = fWaveformDisplay->Options();
        // The waveform handles its own mouse input unless it is read-only and without mouse
        // navigation; only then does a press on it count as one on the panel. The display receives
        // the event in either case.
        if (o.Contains(woReadOnly) && !o.Contains(woMouseNavigation))
          PanelMousePress(fWaveformDisplay, mouse->button(), mouse->modifiers());
        return false;
      }
      if (auto* widget = qobject_cast<QWidget*>(watched))
        PanelMousePress(widget, mouse->button(), mouse->modifiers());
      return mouse->button() == Qt::LeftButton;
    }
    case QEvent::MouseButtonRelease:
      // Any release ends a possible drag, wherever in the panel it happens.
      fDragArmed = false;
      if (timePart && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        StatusClick(false);
        fTimeClicked = false;
        return true;
      }
      return false;
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!timePart || mouse->button() != Qt::LeftButton) return false;
      const bool shift = mouse->modifiers().testFlag(Qt::ShiftModifier);
      const bool onTime = watched == lblTime ? !lblTime->text().isEmpty()
                                             : fTimeRect.isValid() &&
                                                   fTimeRect.contains(mouse->position().toPoint());
      fTimeClicked = onTime && (fClickCommand == pcNone || shift);
      // Qt sends press, release, double click and release. The first release has already moved the
      // display on by one step; this call then sets backtime whatever that step was.
      StatusClick(true);
      // The release that ends the double click is not another click.
      fTimeClicked = false;
      return true;
    }
    case QEvent::Resize:
      // The row has no layout, so its buttons must be placed again whenever its size changes.
      if (watched == pnlButtons) ArrangeButtons();
      return false;
    case QEvent::MouseMove:
      if (fDragArmed &&
          (QCursor::pos() - fDragStart).manhattanLength() >= QApplication::startDragDistance())
        StartItemDrag();
      return false;
    default:
      return false;
  }
}

void TBasePlayerForm::SetVolumeSlider(float volume) {
  // setValue emits valueChanged before it returns, so the flag need only be set around this one
  // call to keep the handler from writing the volume back.
  fSettingVolume = true;
  tbVolume->setValue(FaderStep(volume, tbVolume->maximum()));
  fSettingVolume = false;
  tbVolume->setToolTip(QString::number(double(volume), 'f', 1) + QStringLiteral(" dB"));
}

void TBasePlayerForm::VolumeSliderMoved(int position) {
  const float volume = FaderStepToDB(position, tbVolume->maximum());
  // The value sent is that of the slider step, which can differ slightly from a volume set
  // elsewhere between two steps.
  fPlayerControl->SetVolume(volume);
  tbVolume->setToolTip(QString::number(double(volume), 'f', 1) + QStringLiteral(" dB"));
  // The tip follows the mouse only while the handle is held; changes by wheel or keyboard update
  // the tooltip without popping it up.
  if (tbVolume->isSliderDown()) QToolTip::showText(QCursor::pos(), tbVolume->toolTip(), tbVolume);
}

// ---- messages, cue editor, menus, drops --------------------------------------------------------

void TBasePlayerForm::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseInstanceForm::HandleMessage(message);
  const QString type = message->GetMessageType();
  // The remote controller is observed too, so messages can come from other senders. Only those of
  // this panel's own player are handled below.
  if (!fPlayerControl || message->GetSender() != fPlayerControl->GetObjectID()) return;
  if (type == MSG_PLAYERCONTROL_CHANGE) {
    // The player's message carries its type, playlist and index first and its change flags last.
    if (message->GetDataCount() > 3 &&
        message->GetData(message->GetDataCount() - 1).toUInt() == cdPlayerVolume) {
      // When volume is the only change flag, moving the slider is enough. During a fader movement
      // this saves a full refresh for each step; volume combined with other flags goes the long
      // way.
      SetVolumeSlider(fPlayerControl->GetVolume());
      return;
    }
    UpdateDisplay();
    pbStatus->update();
  } else if (type == MSG_PLAYERCONTROL_ITEMCHANGE || type == MSG_PLAYERCONTROL_STATECHANGE) {
    UpdateDisplay();
    pbStatus->update();
  } else if (type == MSG_PLAYERCONTROL_PFLON) {
    UpdateDisplay();
    ShowCueEditor();
  } else if (type == MSG_PLAYERCONTROL_PFLOFF) {
    // The editor belongs to the PFL phase: it opens with PFL on and goes with PFL off, whoever
    // switched it.
    CloseCueEditor();
    UpdateDisplay();
  }
}

void TBasePlayerForm::ShowCueEditor() {
  // At most one editor per panel; a repeated PFL message finds it open and does nothing.
  if (!fOptions.Contains(poCueEditor) || fCueEditor) return;
  Ref<IPlaylistItem> item;
  Ref<ISourceControl> sourceControl;
  {
    TPlayerPanelLock lock(fPlayerControl.get(), false);
    // PFL is checked again, because it may have been switched off since the message was sent. An
    // item without cue support leaves the editor closed.
    if (fPlayerControl->GetPFL()) {
      Ref<IPlaylistItem> held = fPlayerControl->GetItem();
      if (held && held->IsCueable()) {
        item = held;
        sourceControl = fPlayerControl->GetPFLSourceControl();
      }
    }
  }
  if (!item) return;
  Ref<IInstanceFormAdapter> adapter = CreateCueEditor(Instance());
  if (!adapter) return;
  TBaseInstanceForm* form = adapter->CreateForm(this, Instance());
  auto* editor = dynamic_cast<ICueEditorWindow*>(form);
  if (!editor) {
    // The form was created but cannot serve as a cue editor, so nobody else would free it.
    delete form;
    return;
  }
  editor->SetBaseCaption(QStringLiteral("PFL ") + form->windowTitle());
  editor->SetItem(item);
  editor->SetExportButtons(fOptions.Contains(poPFLSaveButtons));
  editor->SetSourceControl(sourceControl);
  // Turns the form, a child of this panel, into a floating window of its own. Qt hides a widget
  // when its flags change, so this must come before show().
  form->setWindowFlags(Qt::Tool);
  const int height = GuiConfig(Instance())
                         .ReadInteger(ccPreferences, QStringLiteral("CueEditor"),
                                      QStringLiteral("Height"), form->height());
  // A height kept at another scale or on a larger screen must not carry the window past this one.
  FitToScreen(form, QSize(form->width(), height));
  Ref<IPlayerControl> player = fPlayerControl;
  // Closing the window ends pre-listening. The callback holds its own reference to the player
  // instead of the panel; the player's PFL message then brings CloseCueEditor into play.
  editor->OnClosed = [player] { player->SetPFL(false); };
  fCueEditor = form;
  form->show();
}

void TBasePlayerForm::CloseCueEditor() {
  if (!fCueEditor) return;
  // Stores the height that ShowCueEditor reads for the next window. It is shared by all panels, as
  // the key does not name the player.
  GuiConfig(Instance())
      .WriteInteger(ccPreferences, QStringLiteral("CueEditor"), QStringLiteral("Height"),
                    fCueEditor->height());
  QWidget* editor = fCueEditor.data();
  // The member is emptied before the window is touched, so a nested call returns at once and a new
  // editor could be opened.
  fCueEditor = nullptr;
  // PFL is already off when this runs, so the callback must not switch it again.
  if (auto* window = dynamic_cast<ICueEditorWindow*>(editor)) window->OnClosed = nullptr;
  // Deletion is put off because this can run from within the editor's own closing, by way of
  // OnClosed and the PFL message.
  editor->deleteLater();
}

void TBasePlayerForm::PopupMenuPopup() {
  // Both entries act on the loaded item, so they are greyed for an empty player.
  const bool item = fPlayerControl->GetItem() != nullptr;
  miPFL->setEnabled(item);
  miProperties->setEnabled(item);
}

// Sets up the drop target, whose callbacks fall into two pairs: OnCanDrop and OnDrop for data from
// outside, OnCanDropSource and OnDropSource for drags from within the program.
void TBasePlayerForm::FirstShow() {
  fFirstShow = false;
  fDropTarget = new TPlaylistDropTarget(Instance(), this);
  // Data from outside the program: exactly one item that the player can open.
  fDropTarget->OnCanDrop = [this](TPlaylistDropTarget*, const Ref<IPlaylist>& items, bool& accept) {
    accept = false;
    if (!items || items->GetCount() != 1) return;
    bool can = false;
    // The answer comes back through the second argument, which starts as false.
    fPlayerControl->CanOpen(items->GetItem(0), can);
    accept = can;
  };
  fDropTarget->OnDrop = [this](TPlaylistDropTarget*, const Ref<IPlaylist>& items) {
    if (!items || items->GetCount() < 1) return;
    // An item that passed the check can still fail to open. The error is shown to the operator
    // here and does not escape into the drop handling.
    try {
      fPlayerControl->Open(items->GetItem(0), items->GetMetadata(0), nullptr);
    } catch (const std::exception& error) {
      QMessageBox::critical(this, QApplication::applicationName(),
                            Tr("Error loading player: %s")
                                .replace(QStringLiteral("%s"), QString::fromUtf8(error.what())));
    }
  };
  // A drag from within the program is judged by its source object, and derived panels can add
  // their own rules by overriding CanDropFromSource.
  fDropTarget->OnCanDropSource = [this](QObject* source) { return CanDropFromSource(source); };
  fDropTarget->OnDropSource = [this](const Ref<IPlaylist>& items) {
    if (items && items->GetCount() > 0)
      LoadDroppedItems(items, QApplication::queryKeyboardModifiers());
  };
}

bool TBasePlayerForm::CanDropFromSource(QObject* source) {
  // A drag that began on this very panel is refused, since it would load the player with its own
  // item.
  if (!source || source == fDragPanel) return false;
  auto* dragSource = dynamic_cast<ISerializableListDragSource*>(source);
  if (!dragSource) return false;
  try {
    if (!dragSource->HasDragData(QString::fromLatin1(IPlaylist::IID))) return false;
    auto list = std::dynamic_pointer_cast<IPlaylist>(
        dragSource->GetDragData(QString::fromLatin1(IPlaylist::IID)));
    if (!list || list->GetCount() < 1) return false;
    // Only the first item is tested, even if several are dragged; what becomes of the others is
    // decided in LoadDroppedItems.
    bool accept = false;
    fPlayerControl->CanOpen(list->GetItem(0), accept);
    return accept;
  } catch (const Exception&) {
    // A source that cannot deliver its data counts as not droppable. This check runs while the
    // mouse is still moving, so it must not raise an error.
    return false;
  }
}

// The base panel accepts such a drop without loading anything; TOrdinaryPlayerForm supplies the
// loading.
void TBasePlayerForm::LoadDroppedItems(const Ref<IPlaylist>&, Qt::KeyboardModifiers) {}

// ---- the playlist player's panel ----------------------------------------------------------------

const TClassInfo& TOrdinaryPlayerForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TOrdinaryPlayerForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{5E2C8B41-7A9D-4E36-B1F0-3C6D2A8E9F57}"))});
  return info;
}

TOrdinaryPlayerForm::TOrdinaryPlayerForm(QWidget* owner, Ref<IInstanceData> instance,
                                         Ref<IPlaybackControl> playbackControl,
                                         Ref<IPlayerControl> player)
    : TBasePlayerForm(owner, std::move(player), std::move(instance), ClassInfo()),
      fPlaybackControl(std::move(playbackControl)) {
  setObjectName(QStringLiteral("PlayerForm"));
  fOptions = kDefaultPlayerOptions;
  // The section name tells the panels apart: the player with index 2 of playback control 0 reads
  // from "Player0_2". It must be complete before FormCreate, which reads settings and skin under
  // it.
  fConfigSection = QStringLiteral("Player%1_%2")
                       .arg(fPlayerControl ? fPlayerControl->GetPlaybackControlIndex() : 0)
                       .arg(fPlayerControl ? fPlayerControl->GetIndex() : 0);
  fUsedButtons = TEnumSet<TPlayerButtons>::AllValues();
  fWaveformOptions = kDefaultWaveformOptions;
  // Called here and not in the base constructor, so that the overrides of ReloadSkin and
  // UpdateEnabledButtons in this class are already in effect.
  FormCreate();
  BuildMenus();
  // The playlist is observed as well, because its automation mode decides whether the buttons are
  // enabled. The destructor makes the same cast to end it.
  if (auto observed = std::dynamic_pointer_cast<IObservable>(fPlaybackControl))
    MessageQueue()->BeginObserve(observed);
}

TOrdinaryPlayerForm::~TOrdinaryPlayerForm() {
  if (auto observed = std::dynamic_pointer_cast<IObservable>(fPlaybackControl))
    MessageQueue()->EndObserve(observed);
}

void TOrdinaryPlayerForm::ReloadSkin() {
  // The sections go from the general to the particular: all players, playlist players, this one
  // player.
  LoadSkin({QStringLiteral("Player"), QStringLiteral("PlaylistPlayer"), fConfigSection});
}

void TOrdinaryPlayerForm::UpdateEnabledButtons() {
  if (fPlaybackControl && fPlaybackControl->GetAutomation()) {
    // Under automation the operator must not intervene, so all buttons are greyed. The lit ones
    // are worked out separately and still show the state.
    fEnabledButtons = TPlayerButtons();
    return;
  }
  TBasePlayerForm::UpdateEnabledButtons();
}

// Builds the six option menus. Their index ties three places together: the tables here, the check
// marks in PopupMenuPopup and the switch in OptionMenuClicked, which have to be changed together.
void TOrdinaryPlayerForm::BuildMenus() {
  mnuPopup->addSeparator();
  const QStringList titles{Tr("Options"),  Tr("GUI Options"), Tr("Progress Bar"),
                           Tr("Waveform"), Tr("Peakmeter"),   Tr("Item Types")};
  const char* names[] = {"miPlayerControlOptions", "miPlayerOptions",    "miProgressBarOptions",
                         "miWaveformOptions",      "miPeakmeterOptions", "miItemTypes"};
  auto fill = [&](int menu, const TEnumInfo& info, uint32_t offered) {
    QMenu* sub = fOptionMenus[size_t(menu)];
    for (int i = 0; i < info.Count(); ++i) {
      // Bit i stands for member i of the enum; members without a bit get no entry. With offered =
      // 5, binary 101, entries appear for members 0 and 2.
      if (!(offered & (1u << i))) continue;
      QAction* action = sub->addAction(info.Caption(i));
      action->setCheckable(true);
      // The member's number is kept in the action so that PopupMenuPopup can find its bit, since
      // left-out members shift the positions in the menu.
      action->setData(i);
      // Uses triggered, which fires only for the operator's choice. With toggled, setting the
      // check marks in PopupMenuPopup would already change the options.
      connect(action, &QAction::triggered, this,
              [this, menu, i](bool checked) { OptionMenuClicked(menu, i, checked); });
    }
  };
  for (int m = 0; m < 6; ++m) {
    if (m == 5) mnuPopup->addSeparator();
    fOptionMenus[size_t(m)] = mnuPopup->addMenu(titles[m]);
    fOptionMenus[size_t(m)]->setObjectName(QString::fromLatin1(names[m]));
  }
  fill(0, DescribeEnum(TPlayerControlOption{}),
       TEnumSet<TPlayerControlOptions>::AllValues().Bits());
  TPlayerOptions gui = TEnumSet<TPlayerOptions>::AllValues();
  // Dragging is left out of the menu, though it can still be set in the configuration or by the
  // GUIOPTION command.
  gui.Exclude(poDragging);
  fill(1, DescribeEnum(TPlayerOption{}), gui.Bits());
  TProgressBarOptions bar = TEnumSet<TProgressBarOptions>::AllValues();
  bar.Exclude(pboAutoHide);
  fill(2, DescribeEnum(TProgressBarOption{}), bar.Bits());
  TWaveformOptions wave = TEnumSet<TWaveformOptions>::AllValues();
  wave.Exclude(woCueDataTest);
  wave.Exclude(woTitles);
  fill(3, DescribeEnum(TWaveformOption{}), wave.Bits());
  fill(4, DescribeEnum(TPeakmeterOption{}), TEnumSet<TPeakmeterOptions>::AllValues().Bits());
  fill(5, DescribeEnum(TPlaylistItemType{}), TEnumSet<TPlaylistItemTypes>::AllValues().Bits());
}

void TOrdinaryPlayerForm::PopupMenuPopup() {
  TBasePlayerForm::PopupMenuPopup();
  auto check = [this](int menu, uint32_t bits) {
    // The check marks are taken from the current sets each time, as options can also change by
    // command or through the player itself.
    for (QAction* action : fOptionMenus[size_t(menu)]->actions())
      action->setChecked(bits & (1u << action->data().toInt()));
  };
  check(0, fPlayerControl->GetOptions().Bits());
  check(1, fOptions.Bits());
  check(2, fProgressBarOptions.Bits());
  check(3, fWaveformOptions.Bits());
  check(4, PeakmeterOptions().Bits());
  auto playlistPlayer = std::dynamic_pointer_cast<IPlaylistPlayerControl>(fPlayerControl);
  // A player that is not a playlist player has no such set, so nothing is ticked.
  check(5, playlistPlayer ? playlistPlayer->GetAutoLoadItemTypes().Bits() : 0);
  bool runtime = false;
  if (IInstanceServices* services = GuiServices(Instance()))
    runtime = services->GetFeatures().Contains(vfRuntimePlayerOptions);
  // The first four menus need the feature for runtime options, the waveform menu also a waveform
  // display. The menus for the meter and the item types are offered regardless.
  for (int m = 0; m < 3; ++m) fOptionMenus[size_t(m)]->menuAction()->setVisible(runtime);
  fOptionMenus[3]->menuAction()->setVisible(runtime && WaveformDisplay() != nullptr);
}

namespace {
template <class S>
S PlayerPanelToggled(S set, int member, bool on) {
  using E = typename S::Element;
  if (on)
    set.Include(E(member));
  else
    set.Exclude(E(member));
  // The set arrives by value, so the caller's set is untouched and the result has to be handed to
  // a setter.
  return set;
}
}  // namespace

void TOrdinaryPlayerForm::OptionMenuClicked(int menu, int tag, bool checked) {
  switch (menu) {
    case 0:
      fPlayerControl->SetOptions(PlayerPanelToggled(fPlayerControl->GetOptions(), tag, checked));
      UpdateDisplay();
      update();
      break;
    case 1:
      // SetOptions applies the set without refreshing anything, so the three calls after it are
      // needed here. The setters for bar, waveform and meter do this themselves.
      SetOptions(PlayerPanelToggled(fOptions, tag, checked));
      UpdateDisplay();
      RaiseAppearanceChanged();
      update();
      break;
    case 2:
      SetProgressBarOptions(PlayerPanelToggled(fProgressBarOptions, tag, checked));
      break;
    case 3:
      SetWaveformOptions(PlayerPanelToggled(fWaveformOptions, tag, checked));
      break;
    case 4:
      SetPeakmeterOptions(PlayerPanelToggled(PeakmeterOptions(), tag, checked));
      break;
    case 5:
      // For any other kind of player the choice has no effect.
      if (auto player = std::dynamic_pointer_cast<IPlaylistPlayerControl>(fPlayerControl))
        player->SetAutoLoadItemTypes(
            PlayerPanelToggled(player->GetAutoLoadItemTypes(), tag, checked));
      break;
    default:
      break;
  }
}

void TOrdinaryPlayerForm::HandleMessage(const Ref<IBaseMessage>& message) {
  TBasePlayerForm::HandleMessage(message);
  const QString type = message->GetMessageType();
  if (type == QLatin1String("PLAYLIST_CHANGE")) {
    auto observed = std::dynamic_pointer_cast<IUpdateObject>(fPlaybackControl);
    // The sender is compared so that only this panel's own playlist counts. A change there can
    // mean automation went on or off, which alters the enabled buttons.
    if (observed && message->GetSender() == observed->GetObjectID()) UpdateDisplay();
  } else if (type == QLatin1String("EXECUTE") && message->GetDataCount() > 0) {
    // The first value of the message is the command as text. Every panel that receives it checks
    // for itself whether it is the one addressed.
    ExecuteCommand(message->GetData(0).toString());
  }
}

// Returns true when the text was a known command for this player, even if it had no effect because
// of a missing feature, an empty player or an unknown option name. False means the text was not
// recognised.
bool TOrdinaryPlayerForm::ExecuteCommand(const QString& text) {
  if (!fPlayerControl) return false;
  const QString id = fPlayerControl->GetCommandID();
  auto features = [this] {
    IInstanceServices* services = GuiServices(Instance());
    return services ? services->GetFeatures() : TVeloraFeatures();
  };
  const QString extra = id + QStringLiteral(" EXTRAPFL ");
  // The three forms are compared as a whole, so anything extra in the text makes the command
  // unknown.
  if (text == extra + QStringLiteral("ON") || text == extra + QStringLiteral("OFF") ||
      text == extra + QStringLiteral("ON/OFF")) {
    Ref<IPlaylistItem> item = fPlayerControl->GetItem();
    if (!features().Contains(vfExtraPFL) || !item) return true;
    const bool endMon = fPlayerControl->GetState() == psPlaying;
    // Has to be tested first, because "ON/OFF" also ends in "OFF" and would otherwise close the
    // window every time.
    if (text.endsWith(QLatin1String("ON/OFF"))) {
      ToggleEditPlaylistItem(nullptr, Instance(), item, endMon,
                             fPlaybackControl->GetMetadataOfItem(item));
    } else if (text.endsWith(QLatin1String("OFF"))) {
      CloseEditPlaylistItem(item);
    } else {
      ShowEditPlaylistItem(nullptr, Instance(), item, endMon,
                           fPlaybackControl->GetMetadataOfItem(item));
    }
    return true;
  }
  // Splits texts of the form "id WORD key action". The player's id is escaped, since it may
  // contain characters with a meaning in patterns. Key and action are set only on a match.
  auto parse = [&](const char* word, QString& key, QString& action) {
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(id) +
                                     QLatin1Char(' ') + QString::fromLatin1(word) +
                                     QStringLiteral("\\s+(.*)\\s+(ON|OFF|ON/OFF)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return false;
    key = match.captured(1);
    action = match.captured(2);
    return true;
  };
  // Works on one bit. With bits 5 and member 0, ON leaves 5, while OFF and ON/OFF both give 4;
  // with member 1, ON and ON/OFF give 7 and OFF leaves 5.
  auto apply = [](uint32_t bits, int member, const QString& action) {
    const uint32_t bit = 1u << member;
    if (action == QLatin1String("ON")) return bits | bit;
    if (action == QLatin1String("OFF")) return bits & ~bit;
    return bits ^ bit;
  };
  // Upper and lower case do not matter for the option name, though the words around it must be
  // written exactly.
  auto find = [](const TEnumInfo& info, const QString& key) {
    for (int i = 0; i < info.Count(); ++i)
      if (info.Key(i).compare(key, Qt::CaseInsensitive) == 0) return i;
    return -1;
  };
  QString key, action;
  if (parse("GUIOPTION", key, action)) {
    const int member = find(DescribeEnum(TPlayerOption{}), key);
    // An unknown option name is dropped without a message, but the command counts as handled.
    if (member < 0) return true;
    SetOptions(TPlayerOptions::FromBits(apply(fOptions.Bits(), member, action)));
    UpdateDisplay();
    RaiseAppearanceChanged();
    return true;
  }
  if (parse("PROGRESSBAR", key, action)) {
    const int member = find(DescribeEnum(TProgressBarOption{}), key);
    if (member < 0) return true;
    // Through the setter, so that the bar's visibility always agrees with the Enabled bit.
    SetProgressBarOptions(
        TProgressBarOptions::FromBits(apply(fProgressBarOptions.Bits(), member, action)));
    UpdateDisplay();
    RaiseAppearanceChanged();
    return true;
  }
  return false;
}

bool TOrdinaryPlayerForm::CanDropFromSource(QObject* source) {
  auto* dragSource = dynamic_cast<ISerializableListDragSource*>(source);
  if (dragSource && fPlaybackControl) {
    try {
      if (dragSource->HasDragData(QString::fromLatin1(IPlaylist::IID)) &&
          dragSource->GetDragDataLevel(fPlaybackControl) > 0)
        return false;
    } catch (const Exception&) {
      return false;
    }
  }
  // The common rules still apply after the playlist's own one: not from this panel itself, and
  // only if the player can open the first item.
  return TBasePlayerForm::CanDropFromSource(source);
}

void TOrdinaryPlayerForm::LoadDroppedItems(const Ref<IPlaylist>& items,
                                           Qt::KeyboardModifiers modifiers) {
  if (!items || items->GetCount() < 1) return;
  Ref<IPlaylistItem> item;
  Ref<IPlaylistItemMetadata> metadata;
  IFactory& factory = FactoryOf(Instance());
  // With Shift held all dropped items, even a single one, go into one hook container.
  if (modifiers.testFlag(Qt::ShiftModifier)) {
    item = factory.CreateHookContainer(items);
  } else if (items->GetCount() < 2) {
    item = items->GetItem(0);
    // Metadata is passed on for a single item only. For both kinds of container it stays null, as
    // it belongs to one item.
    metadata = items->GetMetadata(0);
  } else {
    Ref<IContainerPlaylistItem> container = factory.CreateContainerPlaylistItem();
    // Several items become one container item, because the player holds only one item at a time.
    container->GetPlaylist()->Append(items, false);
    item = container;
  }
  try {
    // The dropped item replaces nothing if opening fails with an exception here: the operator sees
    // the reason and the panel goes on working.
    fPlayerControl->Open(item, metadata, nullptr);
  } catch (const std::exception& error) {
    QMessageBox::critical(this, QApplication::applicationName(),
                          Tr("Error loading player: %s")
                              .replace(QStringLiteral("%s"), QString::fromUtf8(error.what())));
  }
}

}  // namespace velora
