/*
 * Shows one cart as a tile with number, title or icon, remaining time, progress bar, peak meter
 * and volume slider, and turns clicks, drags, drops and menu commands into calls on the player,
 * the item, the page or the owner's callbacks. Two paths keep the picture current: change messages
 * arrive in HandleMessage, and a 50 ms timer runs TimerTick. Both fill fCaptions and the tile
 * colour, which the paint callbacks read later. FormResize must have set the band heights and the
 * icon size before PaintTitle can lay anything out. The destructor stops the timer and the
 * observing before the members go.
 */
#include "playout_ui/cartwall/cart_player_panel.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDrag>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "editors/item/edit_playlist_item_form.h"
#include "editors/browsers/playlist_drop_target.h"
#include "framework/exception.h"
#include "framework/message_queue.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/button_skin.h"
#include "gui/clipboard.h"
#include "gui/config_form.h"
#include "gui/gui_instance.h"
#include "gui/list_tree_views.h"
#include "gui/peak_meter.h"
#include "model/item_helpers.h"
#include "model/playlist.h"
#include "playout/cartwall_page.h"
#include "playout_ui/cartwall/cartwall_skin.h"

namespace velora {

namespace {

// FormResize reserves this height plus 2, for the one-pixel spacings that BuildControls puts above
// and below the bar. Changing those spacings means changing that sum too.
constexpr int kProgressBarHeight = 12;

// Runs the form's callback inside the widget's own paintEvent, because Qt allows a QPainter on a
// widget only during its paint event. The callback opens the painter on the box itself.
class TCartPaintBox : public QWidget {
 public:
  explicit TCartPaintBox(QWidget* parent, std::function<void()> paint) : QWidget(parent), fPaint(std::move(paint)) {
    // The box has to receive the mouse itself, since the form's eventFilter tells the click areas
    // apart by comparing the watched object with pbTitle and pbProgressBar.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
  }

 protected:
  void paintEvent(QPaintEvent*) override { fPaint(); }

 private:
  std::function<void()> fPaint;
};

// Gives null for a null object and for one that is not observable; ObserveAll skips such entries.
Ref<IObservable> Observable(const Ref<IInterface>& object) { return std::dynamic_pointer_cast<IObservable>(object); }

}  // namespace

// ---- drag source --------------------------------------------------------------------------------

TCartPlayerDragPanel::TCartPlayerDragPanel(QWidget* parent, Ref<IInstanceData> instance, Ref<IPlaylistItem> item)
    : QWidget(parent), fInstance(std::move(instance)), fItem(std::move(item)) {
  setObjectName(QStringLiteral("DragPanel"));
  // Stays hidden because it serves as the source object of a QDrag, not as something to look at.
  // CanDropFromSource also compares against it to refuse a cart dropped on itself.
  hide();
}

bool TCartPlayerDragPanel::HasDragData(const QString& iGUID) { return iGUID == QLatin1String(IPlaylist::IID); }

// Hands out a clone in a temporary list, so the receiver does not share the item object with this
// cart. Without an item the list is empty, which CanDropFromSource refuses by its count. Any other
// interface id throws.
Ref<ISerializableList> TCartPlayerDragPanel::GetDragData(const QString& iGUID) {
  if (iGUID != QLatin1String(IPlaylist::IID)) throw Exception(QStringLiteral("Invalid data type"));
  Ref<IPlaylist> list = FactoryOf(fInstance).CreateTemporaryPlaylist();
  if (fItem)
    if (auto clone = std::dynamic_pointer_cast<IPlaylistItem>(fItem->Clone())) list->Add(clone);
  return list;
}

int TCartPlayerDragPanel::GetDragDataLevel(const Ref<ISerializableList>&) { return -1; }

// ---- the panel ------------------------------------------------------------------------------------

const TClassInfo& TCartPlayerForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCartPlayerForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{6C1F0A3E-82D4-4B97-9E5A-3D7B2C4F1E08}"))});
  return info;
}

TCartPlayerForm::TCartPlayerForm(QWidget* owner, Ref<IInstanceData> instance, Ref<ICartwallControl> cartwallControl,
                                 Ref<ICartwallPageControl> page, Ref<ICartPlayerControl> player,
                                 const TCartwallSkin& skin)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()),
      fCartwallControl(std::move(cartwallControl)),
      fCartwallPage(std::move(page)),
      fPlayerControl(std::move(player)),
      fSkin(skin) {
  setObjectName(QStringLiteral("CartPlayerForm"));
  // Both items are read once, and must be set before BuildControls, which gives fPlaylistItem to
  // the drag panel and starts observing the two objects.
  fItem = fPlayerControl->GetItem();
  fPlaylistItem = fItem ? fItem->GetPlaylistItem() : nullptr;
  BuildControls();
}

TCartPlayerForm::~TCartPlayerForm() {
  // The timer stops first so that no tick reaches half-dismantled controls. ObserveAll(false)
  // needs the references still held, as it rebuilds its list from them. Deleting the meter by hand
  // causes no second deletion, because a destroyed QWidget leaves its parent's child list; the
  // remaining widgets go with the form.
  timTimer->stop();
  delete fDropTarget;
  fDropTarget = nullptr;
  ObserveAll(false);
  delete fPeakmeter;
  fPeakmeter = nullptr;
}

void TCartPlayerForm::ObserveAll(bool start) {
  // Keeps BeginObserve and EndObserve paired: a repeated call with the same value does nothing.
  // The list is built anew on both calls, so the members in it must not be replaced while
  // observing is on.
  if (start == fObserving) return;
  fObserving = start;
  std::vector<Ref<IObservable>> objects{Observable(fItem), Observable(fPlaylistItem), Observable(fPlayerControl),
                                        Observable(fCartwallControl), Observable(fCartwallPage)};
  if (IInstanceServices* services = GuiServices(Instance()))
    objects.push_back(Observable(services->GetRemoteController()));
  for (const Ref<IObservable>& object : objects) {
    if (!object) continue;
    if (start)
      MessageQueue()->BeginObserve(object);
    else
      MessageQueue()->EndObserve(object);
  }
}

void TCartPlayerForm::BuildControls() {
  resize(120, 96);
  // The black form shows as a one-pixel frame around the tile.
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  auto* formLayout = new QVBoxLayout(this);
  // FormResize takes these margins off the form's height as 2 pixels, so the two places must
  // agree.
  formLayout->setContentsMargins(1, 1, 1, 1);
  pnlMain = new QWidget(this);
  pnlMain->setObjectName(QStringLiteral("pnlMain"));
  pnlMain->setAutoFillBackground(true);
  formLayout->addWidget(pnlMain);
  auto* mainLayout = new QHBoxLayout(pnlMain);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  pnlMain2 = new QWidget(pnlMain);
  pnlMain2->setObjectName(QStringLiteral("pnlMain2"));
  auto* main2Layout = new QVBoxLayout(pnlMain2);
  main2Layout->setContentsMargins(0, 0, 0, 0);
  main2Layout->setSpacing(0);
  pnlInner = new QWidget(pnlMain2);
  pnlInner->setObjectName(QStringLiteral("pnlInner"));
  auto* innerLayout = new QVBoxLayout(pnlInner);
  innerLayout->setContentsMargins(0, 0, 0, 0);
  pbTitle = new TCartPaintBox(pnlInner, [this] { PaintTitle(); });
  pbTitle->setObjectName(QStringLiteral("pbTitle"));
  innerLayout->addWidget(pbTitle);
  pbProgressBar = new TCartPaintBox(pnlMain2, [this] { PaintProgress(); });
  pbProgressBar->setObjectName(QStringLiteral("pbProgressBar"));
  pbProgressBar->setFixedHeight(kProgressBarHeight);
  main2Layout->addWidget(pnlInner, 1);
  main2Layout->addSpacing(1);
  main2Layout->addWidget(pbProgressBar);
  main2Layout->addSpacing(1);
  pnlPeakmeter = new QWidget(pnlMain);
  pnlPeakmeter->setObjectName(QStringLiteral("pnlPeakmeter"));
  pnlPeakmeter->setFixedWidth(26);
  tbVolume = new QSlider(Qt::Vertical, pnlMain);
  tbVolume->setObjectName(QStringLiteral("tbVolume"));
  tbVolume->setFixedWidth(26);
  tbVolume->setRange(0, 100);
  tbVolume->setTickInterval(12);
  tbVolume->setTickPosition(QSlider::TicksLeft);
  mainLayout->addWidget(pnlMain2, 1);
  mainLayout->addWidget(pnlPeakmeter);
  mainLayout->addWidget(tbVolume);
  // setValue also emits valueChanged. The flag set by SetVolumeSlider keeps a mere refresh from
  // writing the volume, rounded to a slider step, back to the player.
  connect(tbVolume, &QSlider::valueChanged, this, [this](int position) {
    if (!fSettingVolume) VolumeSliderMoved(position);
  });

  fDragPanel = new TCartPlayerDragPanel(this, Instance(), fPlaylistItem);

  // These settings are read while the panel is built, so a changed time format or prefix shows in
  // panels created afterwards.
  IConfiguration& config = GuiConfig(Instance());
  fProgressBarOptions = TEnumSet<TProgressBarOptions>::FromConfig(config, ccGUI, kCartwallSettingsSection,
                                                                  kDefaultCartProgressBarOptions,
                                                                  QStringLiteral("ProgressBar"));
  fTimeFormatRemain = config.ReadString(ccGUI, kCartwallSettingsSection, QStringLiteral("TimeFormatRemain"),
                                        QStringLiteral("hh:n!n:ss"));
  fTimeFormatRamp = config.ReadString(ccGUI, kCartwallSettingsSection, QStringLiteral("TimeFormatRamp"), QStringLiteral("ss"));
  fRampPrefix = config.ReadString(ccGUI, kCartwallSettingsSection, QStringLiteral("RampPrefix"), QStringLiteral("R "));
  fRampSeparator = config.ReadString(ccGUI, QStringLiteral("General"), QStringLiteral("RampSeparator"),
                                     QStringLiteral("/"));

  fPeakmeter = new TPeakmeter(pnlPeakmeter, Instance());
  fPeakmeter->setObjectName(QStringLiteral("Peakmeter"));
  auto* meterLayout = new QVBoxLayout(pnlPeakmeter);
  meterLayout->setContentsMargins(3, 3, 3, 3);
  meterLayout->addWidget(fPeakmeter);
  fPeakmeter->SetOrientation(TPeakmeterOrientation(1));
  fPeakmeter->SetOptions(TEnumSet<TPeakmeterOptions>::FromConfig(config, ccGUI, kCartwallSettingsSection,
                                                                 kDefaultCartPeakmeterOptions,
                                                                 QStringLiteral("Peakmeter")));
  fPeakmeter->SetLevelInfo(std::dynamic_pointer_cast<ILevelInfo>(fPlayerControl));
  pnlPeakmeter->setVisible(fPeakmeter->Options().Contains(pmoVisible));

  mnuPopup = new QMenu(this);
  mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
  QAction* pfl = mnuPopup->addAction(Tr("PFL"));
  pfl->setObjectName(QStringLiteral("miPFL"));
  connect(pfl, &QAction::triggered, this, [this] {
    ShowEditPlaylistItem(this, Instance(), fPlaylistItem, fPlayerControl->GetState() == psPlaying, nullptr);
  });
  mnuPopup->addSeparator();
  mnuOptions = mnuPopup->addMenu(Tr("Options"));
  mnuOptions->setObjectName(QStringLiteral("miOptions"));
  QAction* settings = mnuPopup->addAction(Tr("Cart Settings..."));
  settings->setObjectName(QStringLiteral("miCartSettings"));
  connect(settings, &QAction::triggered, this, [this] {
    // The forms come from the cart wall module's registrations; without one nothing opens.
    if (Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), fItem)) {
      // The data lives on the stack and is passed by address, so it is valid just for the duration
      // of ConfigureObject.
      TCartwallConfigData data{fCartwallControl, fCartwallPage, fItem};
      adapter->ConfigureObject(Instance(), fItem, &data);
    }
  });
  mnuPopup->addSeparator();
  QAction* copy = mnuPopup->addAction(Tr("Copy"));
  copy->setObjectName(QStringLiteral("miCopy"));
  connect(copy, &QAction::triggered, this, [this] {
    Ref<IPlaylist> list = FactoryOf(Instance()).CreatePlaylist();
    list->Add(fPlaylistItem);
    CopyListToClipboard(list);
  });
  mnuPopup->addSeparator();
  miClose = mnuPopup->addAction(Tr("Close"));
  miClose->setObjectName(QStringLiteral("miClose"));
  connect(miClose, &QAction::triggered, this, [this] {
    // The panel itself goes only when the page's change message reaches the page view.
    fCartwallPage->GetItems()->Remove(fItem);
  });
  mnuPopup->addSeparator();
  QAction* properties = mnuPopup->addAction(Tr("Item Properties..."));
  properties->setObjectName(QStringLiteral("miItemProperties"));
  connect(properties, &QAction::triggered, this, [this] {
    // Created without a parent, so nothing else would delete the dialog after ShowModal returns.
    auto* dialog = new TEditPlaylistItemForm(nullptr, Instance(), fPlaylistItem, nullptr, omDefault, false, false);
    dialog->ShowModal();
    delete dialog;
  });
  connect(mnuPopup, &QMenu::aboutToShow, this, [this] { PreparePopupMenu(); });

  // The filter on pnlInner also catches its Resize events, which lead to FormResize. With tracking
  // off, move events arrive only while a button is held, which is when the drag test in
  // eventFilter needs them.
  for (QWidget* part : {static_cast<QWidget*>(pnlMain), pnlInner, pbTitle, pbProgressBar}) {
    part->installEventFilter(this);
    part->setMouseTracking(false);
  }

  fDropTarget = new TPlaylistDropTarget(Instance(), this);
  // A list alone is refused; acceptance rests on the source object, which CanDropFromSource
  // examines. The drop itself changes nothing here: a non-empty list goes to OnPlaylistDropped,
  // and the owner decides what becomes of the cart.
  fDropTarget->OnCanDrop = [](TPlaylistDropTarget*, const Ref<IPlaylist>&, bool& accept) { accept = false; };
  fDropTarget->OnCanDropSource = [this](QObject* source) { return CanDropFromSource(source); };
  fDropTarget->OnDropSource = [this](const Ref<IPlaylist>& items) {
    if (items && items->GetCount() > 0 && OnPlaylistDropped) OnPlaylistDropped(this, items);
  };

  timTimer = new QTimer(this);
  timTimer->setInterval(50);
  connect(timTimer, &QTimer::timeout, this, [this] { TimerTick(); });

  // Must follow the creation of the meter, slider and paint boxes, all of which it touches. It
  // gives the tile its captions and colour before the first message or tick arrives.
  RefreshControls();
  ObserveAll(true);
  timTimer->start();
}

// Accepts a source other than this panel's own drag panel if it offers an IPlaylist with at least
// one item, the page lets the present cart be closed, and the first item is playable. Later items
// are not checked: a list of three passes on its first one. GetDragData may throw for a type it
// does not know, and that counts as a refusal instead of escaping into the drag handling.
bool TCartPlayerForm::CanDropFromSource(QObject* source) {
  if (!source || source == fDragPanel) return false;
  auto* dragSource = dynamic_cast<ISerializableListDragSource*>(source);
  if (!dragSource) return false;
  try {
    if (!dragSource->HasDragData(QString::fromLatin1(IPlaylist::IID))) return false;
    auto list = std::dynamic_pointer_cast<IPlaylist>(dragSource->GetDragData(QString::fromLatin1(IPlaylist::IID)));
    if (!list || list->GetCount() < 1 || !fCartwallPage->CanCloseItem(fItem)) return false;
    return list->GetItem(0)->IsPlayable();
  } catch (const Exception&) {
    return false;
  }
}

void TCartPlayerForm::PreparePopupMenu() {
  // The entries are rebuilt at each opening, so the check marks show the item's present options.
  // clear() deletes the old actions, and their connections go with them.
  mnuOptions->clear();
  const TCartwallItemOptions options = fItem->GetOptions();
  for (int i = 0; i < TEnum<TCartwallItemOption>::Count(); ++i) {
    QAction* entry = mnuOptions->addAction(Translate(TEnum<TCartwallItemOption>::ToCaption(TCartwallItemOption(i))));
    entry->setCheckable(true);
    entry->setChecked(options.Contains(TCartwallItemOption(i)));
    connect(entry, &QAction::triggered, this, [this] {
      TCartwallItemOptions chosen;
      const QList<QAction*> entries = mnuOptions->actions();
      // The position in the menu is the enum value, so a separator or an extra entry in mnuOptions
      // would shift the options behind it. The whole set is written back, not just the entry that
      // was toggled.
      for (int k = 0; k < entries.size(); ++k)
        if (entries[k]->isChecked()) chosen.Include(TCartwallItemOption(k));
      fItem->SetOptions(chosen);
    });
  }
  const TPlayerState state = fPlayerControl->GetState();
  // A cart that is playing or fading cannot be closed from the menu. The state is taken as the
  // menu opens.
  miClose->setEnabled(state != psPlaying && state != psFading);
}

// ---- display --------------------------------------------------------------------------------------

void TCartPlayerForm::RefreshControls() {
  UpdateColor();
  pbTitle->update();
  tbVolume->setVisible(fCartwallControl->GetOptions().Contains(coVolumeSlider));
  // Goes through SetVolumeSlider rather than setValue, so that the volume just read from the
  // player is not sent back to it.
  SetVolumeSlider(fPlayerControl->GetVolume());
  const TPlayerState state = fPlayerControl->GetState();
  fPeakmeter->SetMuted(state != psPlaying && state != psFading);
  // Fills the time line at once instead of leaving the old text until the next tick.
  TimerTick();
}

// Builds the bottom line. Loading, error and fading show a fixed word and skip everything else.
// Otherwise a cueable item with a current source shows its ramp or remaining time, with the marks
// in front; in the remaining cases the line is empty.
void TCartPlayerForm::TimerTick() {
  const TPlayerState state = fPlayerControl->GetState();
  QString line;
  if (state == psLoading) {
    line = QStringLiteral("LOADING");
  } else if (state == psError) {
    line = QStringLiteral("ERROR");
  } else if (state == psFading) {
    line = QStringLiteral("FADE");
  } else if (fPlaylistItem && fPlaylistItem->IsCueable()) {
    if (Ref<ISourceControl> control = fPlayerControl->GetCurrentSourceControl()) {
      const TCartwallOptions options = fCartwallControl->GetOptions();
      // The ramp appears while playing, or also when idle if that option is on. When there is no
      // ramp text the line stays empty and the remaining time below takes its place, which is why
      // the prefix is added only to a non-empty text.
      if (options.Contains(coShowRamp) && (options.Contains(coShowRampWhenIdle) || state == psPlaying)) {
        GetRemainingTimeText(fPlaylistItem, control->GetSource(), fTimeFormatRamp, options.Contains(coNearestRamp),
                             true, false, fRampSeparator, line);
        if (!line.isEmpty()) line.prepend(fRampPrefix);
      }
      if (line.isEmpty()) {
        // Counts up towards the end, so the value is negative until the end is reached: position
        // 50 and end 62 give -12 and a minus sign in front.
        const TTimeValue left = control->GetPosition() - fPlaylistItem->GetEffectiveDisplayEnd();
        line = (left < 0 ? QStringLiteral("-") : QString()) + FormatTimeValue(fTimeFormatRemain, true, left);
      }
      // Each mark is put before the previous ones, so the last test ends up leftmost: a looping
      // cart that is next and has triggers reads "TRIGGER NEXT LOOP " and then the time.
      if (control->GetOptions().Contains(scoLoop)) line.prepend(QStringLiteral("LOOP "));
      Ref<ICartwallItem> next = fCartwallPage->GetNextInSequence();
      if (next && SameCart(next, fItem)) line.prepend(QStringLiteral("NEXT "));
      if (fItem->GetTriggers()->GetCount() > 0) line.prepend(QStringLiteral("TRIGGER "));
    }
  }
  fCaptions[2] = line;
  // update() merely queues a paint, so the captions and the colour that UpdateColor sets below are
  // still in time for it.
  pbTitle->update();
  pbProgressBar->update();
  UpdateColor();
}

// Sets the number and title captions as well as the colour. It works out b, the resting colour,
// and t, the colour to show; the two differ mainly so that the end warning can alternate between
// them.
void TCartPlayerForm::UpdateColor() {
  const int index = fItem->GetIndex();
  fCaptions[0] = index >= 1 ? QString::number(index) : QString();
  const TCartwallOptions options = fCartwallControl->GetOptions();
  QString title = fPlaylistItem ? fPlaylistItem->GetTitle() : QString();
  if (fPlaylistItem && options.Contains(coShowArtist)) {
    const QString artist = fPlaylistItem->GetArtist();
    // The carriage return parts title and artist; DrawCaption turns it into a line break.
    if (!artist.isEmpty()) title += QStringLiteral("\r") + artist;
  }
  fCaptions[1] = title;

  const TCartwallOnAirMode actual = fCartwallControl->GetOnAirMode();
  TCartwallOnAirMode m = actual;
  // With coAutoOnAir an off-air wall is coloured as if on air. The real mode stays in actual,
  // which the dynamic colours below still consult.
  if (m == oamOffAir && options.Contains(coAutoOnAir)) m = oamOnAir;
  const TPlayerState s = fPlayerControl->GetState();
  const TColor c0 = fPlaylistItem ? fPlaylistItem->GetColor() : kColorNone;
  const bool hasOwn = c0 != kColorNone;
  TColor b, t;
  if (fSkin.ColorMode == cmFixed) {
    const TColor loaded = fSkin.StateColors[m][psLoaded];
    b = hasOwn ? c0 : loaded != kColorNone ? loaded : fSkin.FixedColors[cscInactive];
    TCartwallStateCategory k;
    if (m == oamOffAir)
      k = cscOffAir;
    else if (s == psPlaying || s == psFading)
      k = m == oamPFL ? cscPFL : cscActive;
    else
      k = fItem->GetFlagged() ? cscFlagged : cscInactive;
    const TColor state = fSkin.StateColors[m][s];
    // The item's own colour counts only in the inactive category. An unflagged red cart on air is
    // red while loaded; once it plays, the category is cscActive and the skin's colour for that
    // state is used, or the category's fixed colour if the state has none.
    t = k == cscInactive && hasOwn ? c0 : state != kColorNone ? state : fSkin.FixedColors[k];
  } else {
    auto scaled = [&](TCartwallOnAirMode mode, TColor color) {
      return FromQColor(AdjustColorBrightness(TCartwallSkin::Paint(color), fSkin.InactiveBrightness[mode]));
    };
    b = hasOwn ? c0 : m == oamPFL ? scaled(oamPFL, fSkin.DynamicColors[oamPFL])
                                  : scaled(oamOnAir, fSkin.DynamicColors[oamOnAir]);
    t = fSkin.DynamicColors[m];
    // While the wall is really off air the plain mode colour stays. Otherwise the own colour is
    // taken first, so that it too is dimmed when loading, paused or stopped; an error replaces
    // even the own colour. Loaded, playing and fading keep full brightness.
    if (actual != oamOffAir) {
      if (hasOwn) t = c0;
      if (s == psLoading || s == psPaused || s == psStopped)
        t = scaled(m, t);
      else if (s == psError)
        t = fSkin.Colors[ccError];
    }
  }
  // The flashing follows the played audio, not the clock: a paused cart holds one colour.
  if (options.Contains(coFlashEOFWarning))
    if (Ref<ISourceControl> control = fPlayerControl->GetCurrentSourceControl())
      if (control->IsAfterEOFWarning() && int64_t(std::trunc(2 * control->GetPosition())) % 2 == 0) t = b;

  const QColor tile = TCartwallSkin::Paint(t);
  // The timer comes here twenty times a second, so the palette is touched only when the colour
  // really changes. fIsDarkBackground is derived from the same colour and has to be updated with
  // it, because DrawCaption picks the font colour by it.
  if (tile != fTileColor) {
    fTileColor = tile;
    QPalette palette = pnlMain->palette();
    palette.setColor(QPalette::Window, tile);
    pnlMain->setPalette(palette);
    fIsDarkBackground = ColorLuminance(tile) < fSkin.Dimensions[cdInverseFontColorThreshold];
    tbVolume->update();
  }
}

// isVisibleTo disregards whether the form itself is on screen, so the answer also holds before the
// panel is first shown.
bool TCartPlayerForm::ProgressBarShown() const { return pbProgressBar->isVisibleTo(const_cast<TCartPlayerForm*>(this)); }

void TCartPlayerForm::resizeEvent(QResizeEvent* event) {
  TBaseInstanceForm::resizeEvent(event);
  FormResize();
}

// Splits the height into number, title and time bands. Example: a form 96 high gives h = 94; with
// fonts of 12, 16 and 12 the bands need 20 + 24 + 20 = 64, and the 30 left over cover the bar's
// 14. Then d = 80 / 4 = 20, number and time get 20 each, and the title keeps 40. An icon margin of
// 2 makes fIconSize 36.
void TCartPlayerForm::FormResize() {
  const int hi = std::abs(FontSpecHeight(fSkin.Fonts[cfIndex]));
  const int ht = std::abs(FontSpecHeight(fSkin.Fonts[cfTitle]));
  const int hm = std::abs(FontSpecHeight(fSkin.Fonts[cfTime]));
  const int h = pnlMain->height() > 0 ? height() - 2 : height();
  const int a = hi + 8, c = hm + 8;
  const int barHeight = kProgressBarHeight + 2;
  int d;
  if (fProgressBarOptions.Contains(pboEnabled) && h - (a + ht + 8 + c) >= barHeight) {
    pbProgressBar->setVisible(true);
    d = h - barHeight;
  } else {
    pbProgressBar->setVisible(false);
    d = h;
  }
  d /= 4;
  // Without numbering the band is 0 high: the title gains the room and PaintTitle skips the
  // number.
  fIndexHeight = fCartwallControl->GetNumbering() != cnNone ? std::max(d, a) : 0;
  fTimeHeight = std::max(d, c);
  const int titleHeight = pbProgressBar->isVisibleTo(this) ? h - barHeight : h;
  fIconSize = titleHeight - 2 * fSkin.Dimensions[cdIconMargin] - fTimeHeight - fIndexHeight;
  // The cached picture was scaled to the former fIconSize, so it has to be made again.
  fIconCacheValid = false;
  pbTitle->update();
}

QImage TCartPlayerForm::CachedIcon() {
  const TCartwallOptions options = fCartwallControl->GetOptions();
  // The wall's option and the item's own option both have to allow the icon. A null image tells
  // PaintTitle to write the title text instead.
  if (!options.Contains(coShowIcons) || fItem->GetOptions().Contains(cioNoIcon)) return {};
  UpdateIconCache();
  return fIconCache;
}

void TCartPlayerForm::UpdateIconCache() {
  if (fIconCacheValid) return;
  // Set before any attempt, so a missing or unreadable picture is remembered as empty and not
  // loaded again at every paint. A resize or a change of the item clears the flag and allows a new
  // try.
  fIconCacheValid = true;
  fIconCache = QImage();
  if (!fPlaylistItem) return;
  const QString file = fPlaylistItem->GetIconFilename();
  if (file.isEmpty()) return;
  QByteArray bytes;
  // Embedded data takes precedence over the file, but the file name is needed even then, since its
  // suffix decides the format.
  if (Ref<IInlineData> data = fPlaylistItem->GetIconData(); data && data->HasData()) bytes = data->AsString();
  const QString ext = QFileInfo(file).suffix();
  QImage image;
  if (ext == QLatin1String("png")) {
    if (bytes.isEmpty() ? !image.load(file, "PNG") : !image.loadFromData(bytes, "PNG")) return;
  } else {
    // Other kinds go through the reader registered for the extension and become a PNG image.
    const QByteArray format = ext.toLower().toLatin1();
    // Refuses a suffix for which Qt has no reader; the cache then stays empty and the title is
    // shown.
    if (format.isEmpty() || !QImageReader::supportedImageFormats().contains(format)) return;
    if (bytes.isEmpty() ? !image.load(file, format.constData()) : !image.loadFromData(bytes, format.constData()))
      return;
    QByteArray png;
    QBuffer buffer(&png);
    if (!image.save(&buffer, "PNG") || !image.loadFromData(png, "PNG")) return;
  }
  if (image.isNull()) return;
  // The height is set to fIconSize and the width follows in proportion, for smaller pictures too:
  // 200 by 100 at size 40 becomes trunc(40 / 100 * 200) = 80 by 40.
  if (image.height() != fIconSize && fIconSize > 0)
    image = image.scaled(int(std::trunc(double(fIconSize) / image.height() * image.width())), fIconSize,
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  fIconCache = image;
}

// Uses the heights from FormResize: number on top, time at the bottom, and the icon or the title
// in what is left between them. An icon wider than the box gets a negative offset and is cut
// equally on both sides.
void TCartPlayerForm::PaintTitle() {
  QPainter painter(pbTitle);
  const int w = pbTitle->width(), h = pbTitle->height();
  const QRect number(0, 0, w, fIndexHeight);
  QRect title(0, fIndexHeight, w, h - fTimeHeight - fIndexHeight);
  const QRect time(0, h - fTimeHeight, w, fTimeHeight);
  const QImage icon = CachedIcon();
  if (!icon.isNull()) {
    const QPoint at(title.left() + (title.width() - icon.width()) / 2,
                    title.top() + (title.height() - icon.height()) / 2);
    painter.drawImage(at, icon);
  }
  if (fIndexHeight > 0) DrawCaption(painter, number, false, cfIndex, fCaptions[0]);
  if (icon.isNull()) DrawCaption(painter, title, true, cfTitle, fCaptions[1]);
  DrawCaption(painter, time, false, cfTime, fCaptions[2]);
}

void TCartPlayerForm::DrawCaption(QPainter& painter, QRect rect, bool multiLine, int font, const QString& text) {
  const TFontSpec& spec = fSkin.Fonts[size_t(font)];
  painter.setFont(FontSpecToQFont(spec));
  const TPlayerState s = fPlayerControl->GetState();
  TColor color = spec.Color;
  // The first match wins: a dark tile needs the inverse font whatever the mode or state, and off
  // air comes before the state colours. The mode here is the real one, without regard to
  // coAutoOnAir.
  if (fIsDarkBackground)
    color = fSkin.Colors[ccPlayerInverseFont];
  else if (fCartwallControl->GetOnAirMode() == oamOffAir)
    color = fSkin.Colors[ccPlayerOffAirFont];
  else if (s == psError || s == psPaused || s == psStopped)
    color = fSkin.Colors[ccPlayerDarkFont];
  painter.setPen(TCartwallSkin::Paint(color));
  painter.setBrush(Qt::NoBrush);
  if (!multiLine) {
    DrawTextCentered(painter, rect, text);
    return;
  }
  QString shown = text;
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
  const QRect needed = painter.boundingRect(rect, flags, shown);
  // The flags give no vertical alignment, so shorter text is centred by lowering the top: 32 high
  // in a band of 60 moves down by 14.
  if (needed.height() < rect.height()) rect.setTop(rect.top() + (rect.height() - needed.height()) / 2);
  // The last line that fits ends in an ellipsis when the text is longer.
  const QFontMetrics metrics(painter.font());
  if (needed.height() > rect.height()) {
    // A band 50 high with a line spacing of 16 takes 3 lines. The inner limit prevents a division
    // by zero, the outer one keeps at least one line in a very low band.
    const int lines = std::max(1, rect.height() / std::max(1, metrics.lineSpacing()));
    QStringList wrapped;
    QString rest = shown;
    while (!rest.isEmpty() && wrapped.size() < lines) {
      int fit = rest.size();
      // Shortens the line to the previous space, or by one character where there is none. If only
      // "Long Song" of "Long Song Name" fits, fit goes from 14 to 9 and "Name" is left for the
      // next line. Searching fit - 1 characters makes fit shrink every time, and stopping at 1
      // lets even a very narrow tile make progress.
      while (fit > 1 && metrics.horizontalAdvance(rest.left(fit)) > rect.width()) {
        const int space = rest.left(fit - 1).lastIndexOf(QLatin1Char(' '));
        fit = space > 0 ? space : fit - 1;
      }
      wrapped << rest.left(fit).trimmed();
      rest = rest.mid(fit).trimmed();
    }
    // The remainder is joined to the last line before eliding, so the ellipsis follows as much of
    // the text as the width allows.
    if (!rest.isEmpty() && !wrapped.isEmpty())
      wrapped.last() = metrics.elidedText(wrapped.last() + QStringLiteral(" ") + rest, Qt::ElideRight, rect.width());
    shown = wrapped.join(QLatin1Char('\n'));
  }
  painter.drawText(rect, flags, shown);
}

void TCartPlayerForm::PaintProgress() {
  QPainter painter(pbProgressBar);
  const QRect area = pbProgressBar->rect();
  Ref<ISourceControl> control = fPlayerControl->GetCurrentSourceControl();
  Ref<IAudioSource> source = control ? control->GetSource() : nullptr;
  // A position can be shown only if there is an item and a source, and both the item and the
  // control are cueable. Otherwise a null state goes to the same drawing call, with the same
  // options and colours.
  if (!fPlaylistItem || !source || !fPlaylistItem->IsCueable() || !control->IsCueable()) {
    DrawProgressBar(nullptr, true, fProgressBarOptions, fSkin.ProgressBarColors, area, painter);
    return;
  }
  const TProgressBarState state = ItemProgressBarState(*fPlaylistItem, control->GetPosition());
  DrawProgressBar(&state, true, fProgressBarOptions, fSkin.ProgressBarColors, area, painter);
}

void TCartPlayerForm::SetVolumeSlider(float volume) {
  fSettingVolume = true;
  tbVolume->setValue(FaderStep(volume, tbVolume->maximum()));
  fSettingVolume = false;
  // Set here as well, because the flag keeps VolumeSliderMoved, which sets the tip for the user's
  // moves, from running.
  tbVolume->setToolTip(QString::number(double(volume), 'f', 1) + QStringLiteral(" dB"));
}

void TCartPlayerForm::VolumeSliderMoved(int position) {
  const float volume = FaderStepToDB(position, tbVolume->maximum());
  fPlayerControl->SetVolume(volume);
  tbVolume->setToolTip(QString::number(double(volume), 'f', 1) + QStringLiteral(" dB"));
  // The tip pops up only while the handle is held, so changes by wheel or keyboard update its text
  // without showing it.
  if (tbVolume->isSliderDown()) QToolTip::showText(QCursor::pos(), tbVolume->toolTip(), tbVolume);
}

// ---- mouse ----------------------------------------------------------------------------------------

void TCartPlayerForm::StartDrag() {
  // The mime data carries no items, just the IPlaylist id; a cart as target gets the list by
  // calling GetDragData on the source object, here fDragPanel. Qt disposes of the QDrag after
  // exec, which returns when the drag is over.
  auto* drag = new QDrag(fDragPanel);
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(LIST_DRAG_MIME_TYPE), QByteArray(IPlaylist::IID));
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

bool TCartPlayerForm::eventFilter(QObject* watched, QEvent* event) {
  const bool clickPart = watched == pbTitle || watched == pbProgressBar;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so handling both alike lets two quick
    // clicks count as two.
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton) {
        if (watched == pbTitle) mnuPopup->popup(mouse->globalPosition().toPoint());
        return true;
      }
      if (mouse->button() != Qt::LeftButton) return false;
      bool goOn = true;
      // Asked before the options are looked at, so the owner can take over a press even when
      // coIgnoreMouseClicks is set. Clearing goOn swallows the press: no click and no drag starts
      // from it.
      if (OnMouseDownIntercept) OnMouseDownIntercept(this, mouse->button(), goOn);
      if (!goOn) return true;
      const TCartwallOptions options = fCartwallControl->GetOptions();
      // When items can be dragged, a press may still turn into a drag, so the click waits for the
      // release. Otherwise the player is clicked at once, on the press.
      if (options.Contains(coDragItems)) {
        fLeftButtonDown = true;
        fPressOnClickPart = clickPart;
        fPressPos = mouse->globalPosition().toPoint();
      } else if (!options.Contains(coIgnoreMouseClicks)) {
        fPlayerControl->Click();
      }
      return true;
    }
    case QEvent::MouseMove: {
      if (!fLeftButtonDown || !clickPart) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Below the start distance the movement still belongs to a click: with a distance of 10, 6
      // pixels across and 3 down add up to 9 and start nothing.
      if ((mouse->globalPosition().toPoint() - fPressPos).manhattanLength() < QApplication::startDragDistance())
        return false;
      // Cleared before StartDrag, because exec runs its own event loop and a later release must
      // not count as a click.
      fLeftButtonDown = false;
      if (fCartwallControl->GetOptions().Contains(coDragItems)) StartDrag();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      // A click needs a press that was not used up by a drag, and both press and release on the
      // title or the progress bar.
      const bool click = fLeftButtonDown && fPressOnClickPart && clickPart;
      fLeftButtonDown = false;
      const TCartwallOptions options = fCartwallControl->GetOptions();
      if (click && options.Contains(coDragItems) && !options.Contains(coIgnoreMouseClicks)) fPlayerControl->Click();
      return true;
    }
    case QEvent::Resize:
      // Showing or hiding the bar resizes pnlInner and so leads back here. FormResize measures the
      // form's height, not pnlInner's, so it reaches the same result again and the cycle ends.
      if (watched == pnlInner) FormResize();
      return false;
    default:
      return false;
  }
}

// ---- messages -------------------------------------------------------------------------------------

void TCartPlayerForm::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseInstanceForm::HandleMessage(message);
  const QString type = message->GetMessageType();
  if (type == MSG_CARTWALLPAGE_CHANGE || type == MSG_CARTPLAYERCONTROL_CHANGE) {
    RefreshControls();
  } else if (type == MSG_CARTWALLCONTROL_CHANGE) {
    // The numbering may have changed, and with it the band heights, so the layout is renewed
    // before the contents.
    FormResize();
    RefreshControls();
  } else if (type == QLatin1String("PLAYLISTITEM_CHANGE")) {
    fIconCacheValid = false;
    RefreshControls();
  } else if (type == QLatin1String("EXECUTE") && message->GetDataCount() > 0) {
    const QString command = message->GetData(0).toString();
    // For index 5 the command "CARTWALL 5 EXTRAPFL ON" leaves the word "ON". The space after the
    // number keeps cart 1 from answering a command for cart 12. Case matters, and an unknown word
    // does nothing.
    const QString prefix = QStringLiteral("CARTWALL %1 EXTRAPFL ").arg(fItem->GetIndex());
    if (!command.startsWith(prefix)) return;
    IInstanceServices* services = GuiServices(Instance());
    if (!services || !services->GetFeatures().Contains(vfExtraPFL)) return;
    const QString word = command.mid(prefix.size());
    const bool endMon = fPlayerControl->GetState() == psPlaying;
    if (word == QLatin1String("ON"))
      ShowEditPlaylistItem(this, Instance(), fPlaylistItem, endMon, nullptr);
    else if (word == QLatin1String("OFF"))
      CloseEditPlaylistItem(fPlaylistItem);
    else if (word == QLatin1String("ON/OFF"))
      ToggleEditPlaylistItem(this, Instance(), fPlaylistItem, endMon, nullptr);
  }
  update();
}

}  // namespace velora
