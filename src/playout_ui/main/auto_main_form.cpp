#include "playout_ui/main/auto_main_form.h"

#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QGridLayout>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "framework/enum_types.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/tool_window.h"
#include "playout_ui/browser/browser_host.h"
#include "playout_ui/cartwall/cartwall_form.h"
#include "playout_ui/main/option_keys.h"
#include "playout_ui/playlist/playback_form.h"
#include "playout_ui/playlist/playback_tree_view.h"
#include "playout_ui/players/player_form.h"
#include "playout_ui/playlist/progress_panel.h"

namespace velora {

namespace {

// The splitter between the playlists: after each of its own resizes the form hands the shares
// out again.
class TPlaylistSplitter : public QSplitter {
 public:
  TPlaylistSplitter(Qt::Orientation orientation, QWidget* parent, std::function<void()> onResized)
      : QSplitter(orientation, parent), onResized_(std::move(onResized)) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QSplitter::resizeEvent(event);
    onResized_();
  }

 private:
  std::function<void()> onResized_;
};

// Holds the toolbar at no less than its own minimum width: where the playlist area is narrower
// (a small or high-density screen), the last buttons are cut off whole instead of every button
// being squeezed, and the toolbar's width neither crowds out the right column nor pushes the form
// past the screen. The cut-off buttons stay in reach through an extension button at the right
// edge, whose menu offers each of them (a button with a menu as a submenu).
class TToolbarClip : public QWidget {
 public:
  TToolbarClip(QWidget* parent, QWidget* bar) : QWidget(parent), bar_(bar) {
    setObjectName(QStringLiteral("pnlToolbarClip"));
    bar_->setParent(this);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    extension_ = new QToolButton(this);
    extension_->setObjectName(QStringLiteral("tbMainExtension"));
    extension_->setText(QStringLiteral("\u00BB"));
    extension_->setAutoRaise(true);
    extension_->setPopupMode(QToolButton::InstantPopup);
    extension_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(extension_);
    menu->setObjectName(QStringLiteral("mnuMainExtension"));
    extension_->setMenu(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { FillExtensionMenu(menu); });
    extension_->hide();
  }
  QSize sizeHint() const override {
    return bar_->isVisibleTo(this) ? bar_->sizeHint() : QSize(0, 0);
  }
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

  // The toolbar buttons the clip hides wholly or in part, left to right.
  QList<QToolButton*> CutOffButtons() const {
    QList<QToolButton*> cut;
    if (!extension_->isVisibleTo(this)) return cut;
    for (QToolButton* button : bar_->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
      if (button->isVisibleTo(bar_) && button->geometry().right() >= extension_->x()) cut << button;
    std::sort(cut.begin(), cut.end(), [](QToolButton* a, QToolButton* b) { return a->x() < b->x(); });
    return cut;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    PlaceBar();
  }
  bool event(QEvent* event) override {
    // The toolbar's buttons changed (shown, hidden, resized): follow its new size.
    if (event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      PlaceBar();
    }
    return QWidget::event(event);
  }

 private:
  void PlaceBar() {
    const int needed = bar_->minimumSizeHint().width();
    bar_->setGeometry(0, 0, std::max(width(), needed), height());
    const bool cut = bar_->isVisibleTo(this) && needed > width();
    if (cut) {
      const int w = std::min(width(), extension_->sizeHint().width());
      extension_->setGeometry(width() - w, 0, w, height());
      extension_->raise();
    }
    extension_->setVisible(cut);
  }

  void FillExtensionMenu(QMenu* menu) const {
    menu->clear();
    for (QToolButton* button : CutOffButtons()) {
      if (button->menu() && button->popupMode() == QToolButton::InstantPopup) {
        QAction* entry = menu->addAction(button->icon(), button->text());
        entry->setMenu(button->menu());
        entry->setEnabled(button->isEnabled());
      } else if (QAction* action = button->defaultAction()) {
        menu->addAction(action);
      } else {
        QAction* entry = menu->addAction(button->icon(), button->text());
        entry->setEnabled(button->isEnabled());
        QPointer<QToolButton> target(button);
        QObject::connect(entry, &QAction::triggered, button, [target] {
          if (target) target->click();
        });
        // The button's arrow menu (Insert) follows as a submenu of its own.
        if (button->menu()) {
          QAction* more = menu->addAction(button->text() + QStringLiteral("..."));
          more->setMenu(button->menu());
        }
      }
    }
  }

  QWidget* bar_;
  QToolButton* extension_;
};

QWidget* Panel(QWidget* parent, const char* name, QBoxLayout* layout) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setLayout(layout);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return panel;
}

}  // namespace

TAutoMainForm::TAutoMainForm(Ref<IPlayoutInstance> iInstance, QWidget* iParent)
    : TMainForm(std::move(iInstance), iParent) {
  auto* central = Panel(this, "pnlClient", new QVBoxLayout);
  setCentralWidget(central);
  spLeftRight = new QSplitter(Qt::Horizontal, central);
  spLeftRight->setObjectName(QStringLiteral("spLeftRight"));
  spLeftRight->setHandleWidth(2);
  spLeftRight->setChildrenCollapsible(false);
  pnlMain = Panel(spLeftRight, "pnlMain", new QVBoxLayout);
  pnlRight = Panel(spLeftRight, "pnlRight", new QVBoxLayout);
  spLeftRight->addWidget(pnlMain);
  spLeftRight->addWidget(pnlRight);
  spLeftRight->setStretchFactor(0, 1);
  spLeftRight->setStretchFactor(1, 0);
  fRightTop = new QVBoxLayout;
  fRightFill = new QVBoxLayout;
  fRightBottom = new QVBoxLayout;
  auto* right = static_cast<QVBoxLayout*>(pnlRight->layout());
  right->addLayout(fRightTop);
  right->addLayout(fRightFill, 1);
  right->addLayout(fRightBottom);
  // The column is never narrower than what its tool windows need (an explicit minimum width would
  // let the splitter squeeze them and push their right edge out of the form), and never under 16.
  right->addSpacerItem(new QSpacerItem(16, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));

  gpPlayers = new QWidget(central);
  gpPlayers->setObjectName(QStringLiteral("gpPlayers"));
  fPlayerGrid = new QGridLayout(gpPlayers);
  fPlayerGrid->setContentsMargins(2, 2, 2, 2);
  fPlayerGrid->setSpacing(0);
  gpPlayers->setFixedHeight(153);
  static_cast<QVBoxLayout*>(central->layout())->addWidget(spLeftRight, 1);
  static_cast<QVBoxLayout*>(central->layout())->addWidget(gpPlayers);

  // The toolbar spans the playlist area only; the right column runs to the top of the form.
  pnlLeft = Panel(pnlMain, "pnlLeft", new QVBoxLayout);
  pnlPlaylistsCartwall = Panel(pnlLeft, "pnlPlaylistsCartwall", new QVBoxLayout);
  pnlPlaylists = Panel(pnlPlaylistsCartwall, "pnlPlaylists", new QVBoxLayout);
  static_cast<QVBoxLayout*>(pnlMain->layout())->addWidget(new TToolbarClip(pnlMain, tbMain));
  static_cast<QVBoxLayout*>(pnlMain->layout())->addWidget(pnlLeft, 1);
  static_cast<QVBoxLayout*>(pnlLeft->layout())->addWidget(pnlPlaylistsCartwall, 1);
  static_cast<QVBoxLayout*>(pnlPlaylistsCartwall->layout())->addWidget(pnlPlaylists, 1);

  FormCreate();

  for (const auto& players : fPlayer)
    for (TOrdinaryPlayerForm* player : players)
      player->OnAppearanceChanged = [this](TBasePlayerForm*) { AdjustPlayerHeight(); };
  for (int i = 0; i < fPlayerCount; ++i) fPlayerGrid->setColumnStretch(i, 1);
  // In the compact look the cart wall's height depends on the playlists' row height; while an
  // item is on air, on the rows the operator follows.
  for (TPlaybackForm* form : fPlaybackForm) {
    QAbstractItemModel* rows = form->TreeView()->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      connect(rows, signal, this, [this] {
        if (fCompact || fOnAirLayout || OnAirInPlaylists()) ScheduleCartwallHeight();
      });
    connect(rows, &QAbstractItemModel::modelReset, this, [this] {
      if (fCompact || fOnAirLayout || OnAirInPlaylists()) ScheduleCartwallHeight();
    });
    // An item starting or ending changes whether one is on air.
    connect(rows, &QAbstractItemModel::dataChanged, this, [this] {
      if (OnAirInPlaylists() != fOnAirLayout) ScheduleCartwallHeight();
    });
  }

  const int playlists = PlaylistCount();
  if (playlists == 0) {
    pnlPlaylists->hide();
    gpPlayers->hide();
    if (fCartWallForm && !fCartWallWindow) {
      // Without playlists the cart wall takes the whole left area.
      fCartWallForm->setMinimumHeight(0);
      fCartWallForm->setMaximumHeight(QWIDGETSIZE_MAX);
      static_cast<QVBoxLayout*>(pnlPlaylistsCartwall->layout())->setStretchFactor(fCartWallForm, 1);
    }
  } else if (playlists >= 2) {
    fPlaylistSplitter = new TPlaylistSplitter(
        fOptions.Contains(mfoPlaylistsSideBySide) ? Qt::Horizontal : Qt::Vertical, pnlPlaylists,
        [this] { ArrangePlaylists(); });
    fPlaylistSplitter->setObjectName(QStringLiteral("spPlaylists"));
    fPlaylistSplitter->setHandleWidth(2);
    fPlaylistSplitter->setChildrenCollapsible(false);
    for (TPlaybackForm* form : fPlaybackForm) fPlaylistSplitter->addWidget(form);
    pnlPlaylists->layout()->addWidget(fPlaylistSplitter);
  }

  if (fCartWallForm && !fCartWallWindow) {
    fCartWallForm->setVisible(fCartwallWindowOptions.Contains(cwwoOpenAtStartup));
    // Under the playlists the cart wall is only as high as its contents (without playlists it
    // fills the area instead, above).
    if (playlists > 0) {
      fCartWallForm->ResizeVertically();
      fCartwallContentHeight = fCartWallForm->minimumHeight();
      AdjustCartwallHeight();
    }
  }

  IConfiguration& config = Config();
  const TBrowserOptions browser =
      ReadOptionKeys(config, ccGUI, QStringLiteral("Browser"), kDefaultBrowserOptions);
  if (browser.Contains(boSeparateWindow) && fToolWindows->GetCount() == 0) {
    // Nothing goes into the right column: the playlist area takes the full width.
    delete pnlRight;
    pnlRight = nullptr;
  } else {
    spLeftRight->setSizes({width() - 276 - spLeftRight->handleWidth(), 276});
  }
  if (browser.Contains(boFullHeight))
    static_cast<QVBoxLayout*>(pnlLeft->layout())->addWidget(gpPlayers);
  AdjustPlayerHeight();
}

void TAutoMainForm::PlacePlaylistForm(int iIndex) {
  fPlaybackForm.at(iIndex)->setParent(pnlPlaylists);
  pnlPlaylists->layout()->addWidget(fPlaybackForm.at(iIndex));
}

void TAutoMainForm::PlacePlayerForm(int iPlaylist, int iPlayer) {
  TOrdinaryPlayerForm* player = fPlayer.at(iPlaylist).at(iPlayer);
  // Equal columns whatever the panels would like: the grid decides the width.
  player->setMinimumWidth(0);
  player->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  fPlayerGrid->addWidget(player, 0, fPlayerGrid->count());
}

void TAutoMainForm::PlaceCartwallForm() {
  fCartWallForm->setFixedHeight(300);
  pnlPlaylistsCartwall->layout()->addWidget(fCartWallForm);
  fCartWallForm->setVisible(true);
}

void TAutoMainForm::PlaceProgressPanel() {
  auto* layout = static_cast<QVBoxLayout*>(pnlPlaylistsCartwall->layout());
  // Directly under the playlists, above an embedded cart wall.
  layout->insertWidget(1, fProgressPanel);
}

void TAutoMainForm::PlaceBrowserForm() {
  if (fBrowserSeparateWindow) {
    fBrowserShowHideControl = fBrowserForm;
    return;
  }
  fRightFill->addWidget(fBrowserForm);
  fBrowserShowHideControl = pnlRight;
}

void TAutoMainForm::PlaceScreenObject(TBaseToolWindowForm* iForm) {
  iForm->setParent(pnlRight);
  iForm->setFixedHeight(iForm->GetPreferredHeight() + 6);
  if (iForm->Position() == twcBrowserBottom) {
    fRightBottom->insertWidget(0, iForm);
  } else {
    fRightTop->addWidget(iForm);
  }
}

void TAutoMainForm::FormResize() {
  TMainForm::FormResize();
  ArrangePlaylists();
  AdjustCartwallHeight();
  AdjustPlayerHeight();
  KeepBottomOnScreen();
}

void TAutoMainForm::KeepBottomOnScreen() {
  // Only the compact look lowers the least height after the first layout; a window the operator
  // made taller than the screen otherwise stays as it is.
  if (!fCompact || !isVisible() || isMaximized() || isFullScreen()) return;
  const QScreen* display = screen();
  if (!display) return;
  const QRect free = display->availableGeometry();
  QRect frame = frameGeometry();
  if (!free.intersects(frame) || frame.bottom() <= free.bottom()) return;
  // Grown to the full look's least height before the compact look lowered it: as low again as
  // the screen asks and the new least height allows.
  const int decoration = frame.height() - height();
  const int fitting = std::max(minimumSizeHint().height(), free.height() - decoration);
  if (fitting < height()) {
    // The window's minimum follows its layout only once that is done again.
    if (layout()) layout()->activate();
    resize(width(), fitting);
    frame = frameGeometry();
  }
  const int top = std::max(free.top(), frame.top() - (frame.bottom() - free.bottom()));
  if (top != frame.top()) move(frame.left(), top);
}

void TAutoMainForm::AdjustCartwallHeight() {
  if (fCartwallContentHeight <= 0 || !fCartWallForm || fCartWallWindow) return;
  int area = pnlPlaylistsCartwall->height();
  if (fProgressPanel && fProgressPanel->isVisibleTo(pnlPlaylistsCartwall)) area -= fProgressPanel->height();
  // A window held taller than the screen by the wall's own least height would keep it so: what
  // the window has beyond the screen's room comes off the area.
  const QSize room = RoomOnScreen(this);
  if (room.isValid() && isVisible()) area -= std::max(0, this->height() - room.height());
  // The wall is as high as its contents where every playlist keeps, beside it, its bars and the
  // rows an operator follows in automation (the on-air row with its progress bar and the next two
  // rows). Where it would not, the wall gives way first: its toolbar and then its tabs hide, and
  // one row of carts stays (the rest of the page scrolls).
  // While nothing is on air the wall keeps, as long as the playlists keep their bars and a row
  // each, its toolbar, tabs and one readable row of carts.
  int views = 0;
  int rows = 0;
  int row = 0;
  const bool onAir = OnAirInPlaylists();
  for (TPlaybackForm* form : fPlaybackForm) {
    TPlaybackTreeView* view = form->TreeView();
    const QModelIndex first = view->model()->index(0, 0);
    row = std::max(row, first.isValid() ? view->visualRect(first).height() : view->fontMetrics().height() + 8);
    views += view->viewport()->height();
    rows += view->OnAirRowsHeight(kFollowedRows);
  }
  const int count = int(fPlaybackForm.size());
  // Everything of the playlists' area but their rows: bars, headers, frames, margins, handles.
  const int bars = pnlPlaylists->isVisibleTo(this) ? pnlPlaylists->height() - views : 0;
  // Their rows, and the pixels the equal shares leave over.
  const int playlists = bars + (onAir ? rows : count * row) + count;
  const int usable = std::min(fCartwallContentHeight,
                              fCartWallForm->ToolbarAndTabsHeight() + fCartWallForm->ReadableCartRowHeight());
  const int least = onAir ? std::min(fCartwallContentHeight, int(TCartwallForm::kLeastCartRowHeight))
                          : std::min(usable, std::max(TCartwallForm::kLeastCartRowHeight, area - bars - count));
  const int height = std::clamp(area - playlists, least, fCartwallContentHeight);
  if (fCartWallForm->minimumHeight() != height || fCartWallForm->maximumHeight() != height)
    fCartWallForm->setFixedHeight(height);
}

bool TAutoMainForm::OnAirInPlaylists() {
  for (TPlaybackForm* form : fPlaybackForm)
    if (form->TreeView()->HasOnAirRow()) return true;
  return false;
}

bool TAutoMainForm::EmbeddedCartwallShown() const {
  return fCartWallForm && !fCartWallWindow && PlaylistCount() > 0 && fCartWallForm->isVisibleTo(this);
}

void TAutoMainForm::ArrangePlaylists() {
  if (!fPlaylistSplitter) return;
  const int count = fPlaylistSplitter->count();
  const int extent = fPlaylistSplitter->orientation() == Qt::Horizontal
                         ? fPlaylistSplitter->width()
                         : fPlaylistSplitter->height();
  const int share = extent / count;
  QList<int> sizes;
  for (int i = 0; i < count - 1; ++i) sizes << std::max(0, share - 2);
  sizes << std::max(0, extent - (count - 1) * share);
  if (fPlaylistSplitter->sizes() != sizes) fPlaylistSplitter->setSizes(sizes);
}

void TAutoMainForm::SetCompact(bool value) {
  if (fCompact == value) return;
  fCompact = value;
  for (const auto& players : fPlayer)
    for (TOrdinaryPlayerForm* player : players) player->SetCompact(fCompact);
  for (TPlaybackForm* form : fPlaybackForm) form->SetCompact(fCompact);
  // Once more when the playlists have their compact layout.
  AdjustCartwallHeight();
  ScheduleCartwallHeight();
}

void TAutoMainForm::ScheduleCartwallHeight() {
  if (fCartwallHeightPending || !fCartWallForm || fCartWallWindow) return;
  fCartwallHeightPending = true;
  QTimer::singleShot(0, this, [this] {
    fCartwallHeightPending = false;
    fOnAirLayout = OnAirInPlaylists();
    AdjustCartwallHeight();
    AdjustPlayerHeight();
  });
}

void TAutoMainForm::AdjustPlayerHeight() {
  // The panels report their new look while the row is being adjusted: nothing to do twice.
  if (fAdjustingPlayers) return;
  fAdjustingPlayers = true;
  const QSize room = RoomOnScreen(this);
  if (!fCompact) {
    // An embedded cart wall is left out: it gives way to the playlists by itself (see
    // AdjustCartwallHeight), so whether it is open must not decide the look.
    const bool cartwall = fCartWallForm && !fCartWallWindow && fCartWallForm->isVisibleTo(this);
    fFullRest = minimumSizeHint().height() - gpPlayers->minimumHeight() -
                (cartwall ? fCartWallForm->minimumHeight() : 0);
    fFullLeast = 0;
    for (const auto& players : fPlayer)
      for (TOrdinaryPlayerForm* player : players) fFullLeast = std::max(fFullLeast, player->LeastHeight());
  }
  // The full look needs, beside the rest of the form and the panels' least height, about two
  // two-line rows in every playlist; a lower screen (a large scale factor) gets the compact look,
  // which leaves the playlists several rows.
  constexpr int kPlaylistRows = 100;
  // The form's own height counts as well: a low window on a large screen (such as one placed at
  // 200 % and opened again at 100 %) is as short of room as a low screen.
  int available = room.isValid() ? room.height() : height();
  if (testAttribute(Qt::WA_Resized)) available = std::min(available, height());
  // A height at which the full look was found too low for the followed rows (below) stays compact.
  if (PlaylistCount() > 0)
    SetCompact(available < fFullRest + fFullLeast + PlaylistCount() * kPlaylistRows || available <= fFollowedRowsShortAt);
  fAdjustingPlayers = false;

  int height = 0;
  int least = 0;
  for (const auto& players : fPlayer)
    for (TOrdinaryPlayerForm* player : players) {
      height = std::max(height, player->OptimalHeight());
      least = std::max(least, player->LeastHeight());
    }
  // The form stays on its screen: where the screen is too low for the panels' optimal height (a
  // large scale factor on a small screen, an embedded cart wall), the row takes what the rest of
  // the form leaves (the playlists' followed rows, an embedded cart wall's one row of carts: the
  // wall gives way before the row does), but never less than the panels' least height, so that
  // their status line gives way and their button rows stay whole and in reach.
  if (height > 0 && room.isValid()) {
    const int rest = minimumSizeHint().height() - gpPlayers->minimumHeight();
    height = std::min(height, std::max(least, room.height() - rest));
  }
  // With the cart wall under the playlists (the studio's usual screen), once laid out, the views
  // themselves tell: the row gives up what the playlists still lack of their followed rows (each
  // has an equal share of what the row gives) beyond what the wall can give above its one row of
  // carts, and takes back what they have to spare.
  if (height > 0 && fLastMaxPlayerHeight > 0 && isVisible() && !fPlaybackForm.empty() && EmbeddedCartwallShown() &&
      OnAirInPlaylists()) {
    int spare = std::numeric_limits<int>::max();
    for (TPlaybackForm* form : fPlaybackForm)
      spare = std::min(spare, form->TreeView()->viewport()->height() - form->TreeView()->OnAirRowsHeight(kFollowedRows));
    spare *= int(fPlaybackForm.size());
    spare += std::max(0, fCartWallForm->height() - int(TCartwallForm::kLeastCartRowHeight));
    height = std::min(height, std::max(least, gpPlayers->height() + spare));
    // Still short with the row at its least: the one-line rows of the compact look, at this
    // height of the window from now on.
    if (!fCompact && gpPlayers->height() + spare < least) {
      fFollowedRowsShortAt = available;
      QTimer::singleShot(0, this, [this] { AdjustPlayerHeight(); });
    }
  }
  if (height == fLastMaxPlayerHeight) return;
  fLastMaxPlayerHeight = height;
  ++fPlayerRowLayouts;
  gpPlayers->setFixedHeight(100);
  gpPlayers->setFixedHeight(height);
  // Measured again once the form is laid out with the new row.
  if (isVisible() && !fPlayerRowPending) {
    fPlayerRowPending = true;
    QTimer::singleShot(0, this, [this] {
      fPlayerRowPending = false;
      AdjustCartwallHeight();
      AdjustPlayerHeight();
    });
  }
}

}  // namespace velora
