/*
 * Draws one cart wall page and turns mouse work on it into requests to the page control. The page
 * form holds one item info per cart, and each info owns a player panel, nine handles and a close
 * button placed on the form's item panel. Cells become pixels in Resize, and a drag turns pixels
 * back into cells in MovePositioning, both from the grid size, the padding and the parent's size.
 * Changes come back as messages: a page change rebuilds the list of infos by comparison, a cart's
 * rectangle change moves its panel, and a control change recolours the background.
 */
#include "playout_ui/cartwall/cartwall_page_view.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "application/factory.h"
#include "application/text_format.h"
#include "editors/browsers/playlist_drop_target.h"
#include "framework/exception.h"
#include "framework/lcs.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/clipboard.h"
#include "gui/png_image_store.h"
#include "gui/progress_bar_drawing.h"
#include "model/playlist.h"
#include "model/simple_items.h"
#include "playout/cartwall_page.h"
#include "playout_ui/cartwall/cart_player_panel.h"
#include "playout_ui/cartwall/cartwall_skin.h"

namespace velora {

// nearbyint follows the current rounding mode, which is half to even by default, so 2.5 gives 2
// and 3.5 gives 4. Panels, grid lines and drags share this rounding.
int RoundHalfEven(double value) { return int(std::nearbyint(value)); }

// A count of zero or less shows nothing. The parent is also the timer's context object, so the box
// is dropped if the parent is destroyed before the timer fires; the text is copied into the lambda
// because this call has returned by then.
void TellFilesThatDidNotFit(QWidget* parent, int count) {
  if (count <= 0) return;
  const QString text = FillS(Tr("%d files did not fit on the page."), {QString::number(count)});
  // Not from inside the drop that brought the files: the drag is over before the box shows.
  QTimer::singleShot(0, parent, [parent, text] { QMessageBox::information(parent, GetProductName(), text); });
}

namespace {

// Reads or updates under the object's lock for one block.
class TReadLock {
 public:
  // An object without IUpdateObject gives null here, and the block then runs without a lock. The
  // held reference keeps the object alive until EndRead.
  explicit TReadLock(const Ref<IInterface>& object) : fObject(std::dynamic_pointer_cast<IUpdateObject>(object)) {
    if (fObject) fObject->BeginRead();
  }
  ~TReadLock() {
    if (fObject) fObject->EndRead();
  }
  // A copy would call EndRead a second time for a single BeginRead.
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

 private:
  Ref<IUpdateObject> fObject;
};

int Clamp(int value, int lo, int hi) { return value < lo ? lo : value > hi ? hi : value; }

}  // namespace

// The handles' mouse: a press begins positioning, moves follow the cursor, a release ends it.
class TCartwallItemInfo::TNodeFilter : public QObject {
 public:
  explicit TNodeFilter(TCartwallItemInfo* owner) : fOwner(owner) {}

 protected:
  // The handle's number comes from its "node" property, so one filter serves all nine. Returning
  // true keeps the mouse events from the handle itself. Presses of other buttons are swallowed
  // without starting anything, and the moves after them are ignored by MovePositioning.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = static_cast<QWidget*>(watched);
    const int node = widget->property("node").toInt();
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) fOwner->BeginPositioning(node, mouse->globalPosition().toPoint());
        return true;
      }
      case QEvent::MouseMove:
        fOwner->MovePositioning(node, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
      case QEvent::MouseButtonRelease:
        fOwner->EndPositioning();
        return true;
      default:
        return false;
    }
  }

 private:
  TCartwallItemInfo* fOwner;
};

// ---- item info --------------------------------------------------------------------------------

TCartwallItemInfo::TCartwallItemInfo(Ref<IInstanceData> instance, QWidget* parent, const QIcon& closeGlyph,
                                     Ref<ICartwallControl> cartwallControl, Ref<ICartwallPageControl> page,
                                     Ref<ICartPlayerControl> playerControl, Ref<ICartwallItem> item,
                                     const TCartwallSkin& skin)
    : fInstance(std::move(instance)),
      fCartwallControl(std::move(cartwallControl)),
      fPage(std::move(page)),
      fPlayerControl(std::move(playerControl)),
      fItem(std::move(item)),
      fParent(parent),
      fSkin(skin) {
  // Checked before the first widget is made, so the exception leaves no panel or handle behind on
  // the parent.
  if (!std::dynamic_pointer_cast<IAudioCartwallItem>(fItem) || !fPlayerControl)
    throw Exception(QStringLiteral("Invalid item class"));
  fForm = new TCartPlayerForm(nullptr, fInstance, fCartwallControl, fPage, fPlayerControl, fSkin);
  fForm->setParent(parent);
  // Outside design mode, or for another button, goOn is left as it came. In design mode a left
  // press counts as a press on handle 8, the one that moves the whole cart.
  fForm->OnMouseDownIntercept = [this](TCartPlayerForm*, Qt::MouseButton button, bool& goOn) {
    if (!fDesignMode || button != Qt::LeftButton) return;
    goOn = false;
    // The press moves the cart; the following moves and the release reach the panel's part, which
    // hands them on through the capture below.
    BeginPositioning(8, QCursor::pos());
  };
  fForm->OnPlaylistDropped = [this](TCartPlayerForm*, const Ref<IPlaylist>& playlist) {
    if (OnPlaylistDropped) OnPlaylistDropped(this, playlist);
  };
  // Setting a parent hides a widget in Qt, so the panel has to be shown explicitly after it.
  fForm->show();
  fNodeFilter = std::make_unique<TNodeFilter>(this);
  // The handle numbers run clockwise from the top left corner: 0 top left, 1 top, 2 top right, 3
  // right, 4 bottom right, 5 bottom, 6 bottom left, 7 left, and 8 the centre. PositionNodes and
  // MovePositioning rely on the same order, so a change here must be made there too.
  static const Qt::CursorShape cursors[9] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                             Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                             Qt::SizeBDiagCursor, Qt::SizeHorCursor,  Qt::SizeAllCursor};
  for (int i = 0; i < 9; ++i) {
    auto* node = new QWidget(parent);
    node->setObjectName(QStringLiteral("ResizeNode%1").arg(i));
    node->setProperty("node", i);
    node->setAutoFillBackground(true);
    node->setFixedSize(i == 8 ? QSize(8, 8) : QSize(5, 5));
    node->setCursor(cursors[i]);
    node->installEventFilter(fNodeFilter.get());
    node->hide();
    node->raise();
    fResizeNodes[size_t(i)] = node;
  }
  fCloseButton = new QPushButton(parent);
  fCloseButton->setObjectName(QStringLiteral("btnCloseCart"));
  fCloseButton->setFixedSize(20, 20);
  fCloseButton->setIcon(closeGlyph);
  fCloseButton->setIconSize(QSize(16, 16));
  fCloseButton->hide();
  fCloseButton->raise();
  QObject::connect(fCloseButton, &QPushButton::clicked, fCloseButton, [this] {
    if (OnClose) OnClose(this);
  });
  // SetSelected returns early when the value does not change. Calling it with both values makes
  // sure that the handles are painted in the inactive colour, whatever the flag held before.
  SetSelected(true);
  SetSelected(false);
  // Without a dispatcher there is no queue, and the panel then moves only when Resize is called
  // from outside or at the end of a drag step.
  if (IMessageDispatcher* dispatcher = fInstance->GetMessageDispatcher()) {
    fMessageQueue = std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TCartwallItemInfo"));
    fMessageQueue->SetHandlers(
        [this](const Ref<IBaseMessage>& message) {
          // The first data value is a set of change bits; changes of the cart that leave its
          // rectangle alone do not move the panel.
          if (message->GetMessageType() == MSG_CARTWALLITEM_CHANGE && message->GetDataCount() > 0 &&
              (message->GetData(0).toUInt() & cdCartRect) != 0)
            Resize();
        },
        nullptr);
    fMessageQueue->BeginObserve(std::dynamic_pointer_cast<IObservable>(fItem));
  }
  Resize();
}

// Observing ends first, because the handler calls Resize, which uses the panel and the handles
// deleted below. These widgets are children of the parent but are deleted here, so the info must
// go before its parent does; otherwise they would be deleted twice.
TCartwallItemInfo::~TCartwallItemInfo() {
  if (fMessageQueue) fMessageQueue->EndObserve(std::dynamic_pointer_cast<IObservable>(fItem));
  fMessageQueue.reset();
  for (QWidget*& node : fResizeNodes) {
    delete node;
    node = nullptr;
  }
  delete fCloseButton;
  delete fForm;
}

// Turns the cart's cells into pixels on the parent, inset by the padding on every side. With a
// parent 800 wide, 4 columns and padding 2, a column is 200 wide, and a cart at column 1 spanning
// 2 columns gets x = 2 + 200 = 202 and width = 400 - 4 = 396. The grid size is raised to at least
// 1 so that the division holds.
void TCartwallItemInfo::Resize() {
  const int gw = std::max(1, fCartwallControl->GetGridWidth());
  const int gh = std::max(1, fCartwallControl->GetGridHeight());
  const int p = fCartwallControl->GetPadding();
  const float cw = float(fParent->width()) / float(gw);
  const float ch = float(fParent->height()) / float(gh);
  const QRect cells = fItem->GetRect();
  fForm->setGeometry(p + RoundHalfEven(cells.left() * double(cw)), p + RoundHalfEven(cells.top() * double(ch)),
                     RoundHalfEven(double(cw) * cells.width()) - 2 * p,
                     RoundHalfEven(double(ch) * cells.height()) - 2 * p);
  PositionNodes();
}

// The handles are siblings of the panel, not its children, so they must be moved whenever it
// moves. Taking off 2 centres a 5 pixel handle on the edge, and taking off 4 centres the 8 pixel
// one. The close button is 20 wide, so l + w - 24 leaves 4 pixels to the right edge. Raising them
// again keeps them above the panels.
void TCartwallItemInfo::PositionNodes() {
  const int l = fForm->x(), t = fForm->y(), w = fForm->width(), h = fForm->height();
  const int x0 = l - 2, xm = l + w / 2 - 2, x1 = l + w - 2;
  const int y0 = t - 2, ym = t + h / 2 - 2, y1 = t + h - 2;
  const QPoint at[9] = {{x0, y0}, {xm, y0}, {x1, y0}, {x1, ym}, {x1, y1},
                        {xm, y1}, {x0, y1}, {x0, ym}, {l + w / 2 - 4, t + h / 2 - 4}};
  for (int i = 0; i < 9; ++i) {
    fResizeNodes[size_t(i)]->move(at[i]);
    fResizeNodes[size_t(i)]->raise();
  }
  fCloseButton->move(l + w - 24, t + 4);
  fCloseButton->raise();
}

// The loop stops before handle 8, which keeps the hidden state it got in the constructor.
void TCartwallItemInfo::SetDesignMode(bool value) {
  fDesignMode = value;
  for (int i = 0; i < 8; ++i) fResizeNodes[size_t(i)]->setVisible(value);
  fCloseButton->setVisible(value);
}

// The handles fill their own background, so the palette's Window colour is what shows on screen.
void TCartwallItemInfo::SetSelected(bool value) {
  if (value == fSelected) return;
  fSelected = value;
  const QColor color = TCartwallSkin::Paint(fSkin.Colors[value ? ccResizeNodeActive : ccResizeNodeInactive]);
  for (QWidget* node : fResizeNodes) {
    QPalette palette = node->palette();
    palette.setColor(QPalette::Window, color);
    node->setPalette(palette);
  }
}

// Grabbing the mouse keeps the moves and the release coming to a handle after the cursor has left
// its few pixels. The press position and the panel's bounds are stored as the base for moving a
// whole cart.
void TCartwallItemInfo::BeginPositioning(int node, QPoint screenPos) {
  fResizeNodes[size_t(node)]->grabMouse();
  fResizeNodes[size_t(node)]->setProperty("capturedNode", node);
  fNodePositioning = true;
  fOldPos = screenPos;
  fOldBounds = fForm->geometry();
  if (OnSelect) OnSelect(this);
}

// The grab is released only when one of this cart's own handles holds it, so another widget's grab
// is left alone. It does no harm when no positioning is under way.
void TCartwallItemInfo::EndPositioning() {
  if (QWidget* grabber = QWidget::mouseGrabber())
    for (QWidget* node : fResizeNodes)
      if (node == grabber) node->releaseMouse();
  fNodePositioning = false;
}

// Works out the wanted edges in pixels, turns them into cells inside the grid, and asks the page
// to place the cart there. Moves without a preceding press do nothing.
void TCartwallItemInfo::MovePositioning(int node, QPoint screenPos) {
  if (!fNodePositioning) return;
  const int gw = std::max(1, fCartwallControl->GetGridWidth());
  const int gh = std::max(1, fCartwallControl->GetGridHeight());
  const int p = fCartwallControl->GetPadding();
  const float cw = float(fParent->width()) / float(gw);
  const float ch = float(fParent->height()) / float(gh);
  // Edges as left, top, right, bottom (right and bottom exclusive, as the panel's bounds).
  int left, top, right, bottom;
  if (node == 8) {
    // A move is measured from the press, not from the previous event. The panel jumps by whole
    // cells, so small steps added to its present place would be rounded away and the cart would
    // never leave its cell.
    const QPoint shift = screenPos - fOldPos;
    left = fOldBounds.left() + shift.x();
    top = fOldBounds.top() + shift.y();
    right = left + fOldBounds.width();
    bottom = top + fOldBounds.height();
  } else {
    const QRect bounds = fForm->geometry();
    left = bounds.left();
    top = bounds.top();
    right = bounds.left() + bounds.width();
    bottom = bounds.top() + bounds.height();
    const QPoint cursor = fParent->mapFromGlobal(screenPos);
    // An edge handle changes one side and a corner handle two: handle 4 sets right and bottom,
    // while left and top stay as the panel has them.
    if (node == 0 || node == 6 || node == 7) left = cursor.x();
    if (node == 0 || node == 1 || node == 2) top = cursor.y();
    if (node == 2 || node == 3 || node == 4) right = cursor.x();
    if (node == 4 || node == 5 || node == 6) bottom = cursor.y();
  }
  int newLeft, newTop;
  if (node == 8) {
    int width, height;
    {
      // The cart's size limits its position, so that it stays whole on the grid: 2 columns wide on
      // a grid of 8, its left column can be 0 to 6.
      TReadLock lock(fItem);
      width = fItem->GetWidth();
      height = fItem->GetHeight();
    }
    newLeft = Clamp(RoundHalfEven((left - p) / double(cw)), 0, gw - width);
    newTop = Clamp(RoundHalfEven((top - p) / double(ch)), 0, gh - height);
  } else {
    // When an edge is dragged, the left and top cells may reach the last column and row, which
    // leaves at least one cell for the size worked out below.
    newLeft = Clamp(RoundHalfEven((left - p) / double(cw)), 0, gw - 1);
    newTop = Clamp(RoundHalfEven((top - p) / double(ch)), 0, gh - 1);
  }
  // Undoes the padding of Resize. With columns of 200 and padding 2, a panel at 202 with width 396
  // gives left column (202 - 2) / 200 = 1 and a span of (396 + 4) / 200 = 2, so the right column
  // is 1 + 2 - 1 = 2. The last cell is inclusive, as QRect takes its two corner points. An edge
  // dragged past the opposite one gives a negative size, which is limited to one cell.
  const int newRight = newLeft + Clamp(RoundHalfEven((right - left + 2 * p) / double(cw)), 1, gw - newLeft) - 1;
  const int newBottom = newTop + Clamp(RoundHalfEven((bottom - top + 2 * p) / double(ch)), 1, gh - newTop) - 1;
  fPage->PositionItem(fItem, QRect(QPoint(newLeft, newTop), QPoint(newRight, newBottom)));
  // A refused move snaps back: the panel always follows the cart's stored cells.
  Resize();
}

// ---- page view --------------------------------------------------------------------------------

namespace {

// Hands its paint event to a function, so that the page form can do the drawing. PaintBackground
// opens a QPainter on this widget, which Qt allows only during the widget's paint event; to
// redraw, call update() on the box and not PaintBackground. The function must not be empty.
class TBackgroundBox : public QWidget {
 public:
  TBackgroundBox(QWidget* parent, std::function<void()> paint) : QWidget(parent), fPaint(std::move(paint)) {}

 protected:
  void paintEvent(QPaintEvent*) override { fPaint(); }

 private:
  std::function<void()> fPaint;
};

}  // namespace

const TClassInfo& TCartwallPageForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCartwallPageForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{A3D95E71-2C84-4F0B-B6E2-95C1D7F03A48}"))});
  return info;
}

TCartwallPageForm::TCartwallPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                     Ref<ICartwallControl> cartwallControl, Ref<ICartwallPageControl> pageControl,
                                     const TCartwallSkin& skin)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()),
      fCartwallControl(std::move(cartwallControl)),
      fPageControl(std::move(pageControl)),
      fSkin(skin) {
  setObjectName(QStringLiteral("CartwallPageForm"));
  pnlItems = new QWidget(this);
  pnlItems->setObjectName(QStringLiteral("pnlItems"));
  pnlItems->setAutoFillBackground(true);
  pbItemsBackground = new TBackgroundBox(pnlItems, [this] { PaintBackground(); });
  pbItemsBackground->setObjectName(QStringLiteral("pbItemsBackground"));
  // Without tracking, Qt sends moves only while a button is held, and the event filter could not
  // keep the last mouse position up to date.
  pbItemsBackground->setMouseTracking(true);
  pbItemsBackground->installEventFilter(this);
  pnlItems->installEventFilter(this);
  // Two sources are observed: the page for its list of carts and the cart wall for the mode
  // colours. HandleMessage tells them apart by message type.
  MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(fPageControl));
  MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(fCartwallControl));
  UpdateItems();
  UpdateControls();
}

// The drop target goes first, since its callbacks use this form. The infos are freed while
// pnlItems still exists, because each one deletes widgets that are children of that panel.
TCartwallPageForm::~TCartwallPageForm() {
  delete fDropTarget;
  fDropTarget = nullptr;
  fSelectedItemInfo = nullptr;
  fCurrentItems.clear();
  MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fPageControl));
  MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fCartwallControl));
}

void TCartwallPageForm::showEvent(QShowEvent* event) {
  TBaseInstanceForm::showEvent(event);
  ResizeAll();
}

void TCartwallPageForm::resizeEvent(QResizeEvent* event) {
  TBaseInstanceForm::resizeEvent(event);
  ResizeAll();
}

void TCartwallPageForm::FirstShow() {
  fDropTarget = new TPlaylistDropTarget(Instance(), this);
  fDropTarget->OnCanDrop = [this](TPlaylistDropTarget*, const Ref<IPlaylist>& items, bool& accept) {
    accept = AcceptsDrop(items);
  };
  fDropTarget->OnDrop = [this](TPlaylistDropTarget*, const Ref<IPlaylist>& items) { AudioItemsDropped(items); };
  // A drag from inside the program is judged by whether its source offers a playlist; the items
  // themselves are not looked at here.
  fDropTarget->OnCanDropSource = [](QObject* source) {
    auto* dragSource = dynamic_cast<ISerializableListDragSource*>(source);
    return dragSource && dragSource->HasDragData(QString::fromLatin1(IPlaylist::IID));
  };
  fDropTarget->OnDropSource = [this](const Ref<IPlaylist>& items) { AudioItemsDropped(items); };
  UpdateControls();
}

// Looks at the cell under the cursor: a free cell is fine, and a covered one only if its cart can
// be closed. One item that is not playable refuses the whole drop, while an empty list passes.
bool TCartwallPageForm::AcceptsDrop(const Ref<IPlaylist>& items) {
  if (!items) return false;
  const QPoint cell = ClientToGrid(pnlItems->mapFromGlobal(QCursor::pos()));
  if (Ref<ICartwallItem> covering = fPageControl->GetItemAtPos(cell); covering && !fPageControl->CanCloseItem(covering))
    return false;
  for (int i = 0; i < items->GetCount(); ++i)
    if (!items->GetItem(i)->IsPlayable()) return false;
  return true;
}

// Brings the infos in line with the page's list without rebuilding carts that stay, so their
// panels live on. The longest common subsequence of the old and new lists tells what stays. With
// old carts A, B, C and new carts A, C, D, the common part is A, C: the panel of B is freed and
// one for D is made at index 2.
void TCartwallPageForm::UpdateItems() {
  {
    auto* page = dynamic_cast<IUpdateObject*>(fPageControl.get());
    if (page) page->BeginRead();
    // Ends the read in its destructor, so the lock is also given back when an exception leaves the
    // block, such as the one the info's constructor throws for an unsuitable item.
    struct TEnd {
      IUpdateObject* page;
      ~TEnd() {
        if (page) page->EndRead();
      }
    } end{page};
    Ref<ICartwallItemList> list = fPageControl->GetItems();
    std::vector<Ref<IInterface>> a, b, c;
    for (const auto& info : fCurrentItems) a.push_back(info->Item());
    for (int i = 0; i < list->GetCount(); ++i) b.push_back(list->GetItem(i));
    LongestCommonSubsequence(a, b, c);
    size_t next = 0;
    std::vector<std::unique_ptr<TCartwallItemInfo>> kept;
    for (auto& info : fCurrentItems) {
      if (next < c.size() && SameCart(info->Item(), c[next])) {
        ++next;
        kept.push_back(std::move(info));
        continue;
      }
      if (info.get() == fSelectedItemInfo) SelectItemInfo(nullptr);
    }
    fCurrentItems.clear();  // frees the panels of carts that went
    fCurrentItems = std::move(kept);
    const QIcon closeGlyph(QPixmap::fromImage(PNGStore().GetPNG(QStringLiteral("button_close"), 16, false, false, true)));
    next = 0;
    for (size_t k = 0; k < b.size(); ++k) {
      if (next < c.size() && SameObject(b[k], c[next])) {
        ++next;
        continue;
      }
      auto cart = std::dynamic_pointer_cast<ICartwallItem>(b[k]);
      // The player control is fetched by the cart's index in the page's list, so k must stay an
      // index into that list. The read lock is held from the reading of the list up to here.
      auto info = std::make_unique<TCartwallItemInfo>(Instance(), pnlItems, closeGlyph, fCartwallControl,
                                                      fPageControl, fPageControl->GetPlayerControl(int(k)), cart,
                                                      fSkin);
      info->SetDesignMode(fDesignMode);
      info->OnSelect = [this](TCartwallItemInfo* selected) { SelectItemInfo(selected); };
      info->OnClose = [this](TCartwallItemInfo* closing) {
        // The info itself goes only when the page's change message arrives.
        fPageControl->GetItems()->Remove(closing->Item());
      };
      info->OnPlaylistDropped = [this](TCartwallItemInfo*, const Ref<IPlaylist>& playlist) {
        AudioItemsDropped(playlist);
      };
      // The loop goes upwards, so the first k infos already match the first k carts of the new
      // list, and index k is the right place. GetItemInfoAtGridPoint and the next comparison
      // depend on this list.
      fCurrentItems.insert(fCurrentItems.begin() + std::ptrdiff_t(k), std::move(info));
    }
  }
  ResizeAll();
}

// The item panel gets its size first, because the carts are measured from it. The background is
// lowered so that it lies beneath the carts.
void TCartwallPageForm::ResizeAll() {
  pnlItems->setGeometry(rect());
  pbItemsBackground->setGeometry(pnlItems->rect());
  pbItemsBackground->lower();
  for (const auto& info : fCurrentItems) info->Resize();
}

// Null clears the selection. OnSelectionChange is called even when the same cart is selected
// again.
void TCartwallPageForm::SelectItemInfo(TCartwallItemInfo* info) {
  fSelectedItemInfo = info;
  for (const auto& each : fCurrentItems) each->SetSelected(each.get() == info);
  if (OnSelectionChange) OnSelectionChange();
}

// Infos made later take the mode from fDesignMode in UpdateItems. The background is redrawn
// because the grid and its numbers depend on the mode.
void TCartwallPageForm::SetDesignMode(bool value) {
  fDesignMode = value;
  for (const auto& info : fCurrentItems) info->SetDesignMode(value);
  pbItemsBackground->update();
}

void TCartwallPageForm::UpdateControls() {
  const TCartwallOnAirMode mode = fCartwallControl->GetOnAirMode();
  QPalette palette = pnlItems->palette();
  palette.setColor(QPalette::Window, TCartwallSkin::Paint(fSkin.OnAirModeColors[mode][ccBackground]));
  pnlItems->setPalette(palette);
  pbItemsBackground->update();
}

// Maps a pixel of the item panel to a cell by cutting off the fraction: with 800 pixels and 4
// columns, x = 399 gives 1.995 and so column 1, and x = 400 gives column 2. The result is not
// limited to the grid, so x = 800 gives 4, one past the last column. The size is raised to at
// least 1 against division by zero.
QPoint TCartwallPageForm::ClientToGrid(QPoint point) const {
  const int gw = fCartwallControl->GetGridWidth(), gh = fCartwallControl->GetGridHeight();
  const long double w = std::max(1, pnlItems->width()), h = std::max(1, pnlItems->height());
  return {int(std::trunc(gw * (long double)point.x() / w)), int(std::trunc(gh * (long double)point.y() / h))};
}

// Null means that no cart covers the cell.
TCartwallItemInfo* TCartwallPageForm::GetItemInfoAtGridPoint(QPoint cell) const {
  for (const auto& info : fCurrentItems)
    if (info->Item()->GetRect().contains(cell)) return info.get();
  return nullptr;
}

void TCartwallPageForm::AudioItemsDropped(const Ref<IPlaylist>& items) { AudioItemsDroppedAt(QCursor::pos(), items); }

// Splits what was dropped. Cart wall page items go one by one to OnCartwallPageItemDropped, while
// the rest are gathered in a new playlist and added in a single call at the cell under the point.
// That call returns how many did not fit. A null list is treated as an empty one.
void TCartwallPageForm::AudioItemsDroppedAt(QPoint screenPoint, const Ref<IPlaylist>& items) {
  const QPoint cell = ClientToGrid(pnlItems->mapFromGlobal(screenPoint));
  Ref<IPlaylist> playlist = FactoryOf(Instance()).CreatePlaylist();
  for (int i = 0; items && i < items->GetCount(); ++i) {
    Ref<IPlaylistItem> item = items->GetItem(i);
    if (std::dynamic_pointer_cast<ICartwallPagePlaylistItem>(item)) {
      if (OnCartwallPageItemDropped) OnCartwallPageItemDropped(item);
    } else {
      playlist->Add(item);
    }
  }
  TellFilesThatDidNotFit(this, fPageControl->AddPlaylistItems(playlist, cell, true));
}

bool TCartwallPageForm::GridShown() const {
  return fDesignMode || fCartwallControl->GetOptions().Contains(coAlwaysShowGrid);
}

// Returns the pixel rectangle and number of each cell, or nothing when no numbers are to be drawn.
// Outside design mode both options must be set, so numbers do not appear without the grid.
std::vector<std::pair<QRect, int>> TCartwallPageForm::GridNumbers() const {
  std::vector<std::pair<QRect, int>> numbers;
  const TCartwallOptions options = fCartwallControl->GetOptions();
  if (!fDesignMode && !(options.Contains(coAlwaysShowGrid) && options.Contains(coAlwaysShowGridNumbers)))
    return numbers;
  const TCartwallNumbering numbering = fCartwallControl->GetNumbering();
  if (numbering != cnLeftToRight && numbering != cnTopToBottom) return numbers;
  const int gw = fCartwallControl->GetGridWidth(), gh = fCartwallControl->GetGridHeight();
  const long double w = pbItemsBackground->width(), h = pbItemsBackground->height();
  for (int i = 0; i < gh; ++i)
    for (int j = 0; j < gw; ++j) {
      // Edges are worked out from the full width each time, so rounding errors do not add up and
      // neighbours meet without a gap. A width of 101 with 4 columns gives edges 0, 25, 50, 76 and
      // 101, thus cells 0 to 24, 25 to 49, 50 to 75 and 76 to 100. The 1 is taken off because
      // QRect's corner points are inclusive.
      const QRect cell(QPoint(RoundHalfEven(double(w / gw * j)), RoundHalfEven(double(h / gh * i))),
                       QPoint(RoundHalfEven(double(w / gw * (j + 1))) - 1, RoundHalfEven(double(h / gh * (i + 1))) - 1));
      // On 4 columns and 3 rows, the cell in row 1 and column 2, both counted from 0, is 1 * 4 + 2
      // + 1 = 7 from left to right and 2 * 3 + 1 + 1 = 8 from top to bottom.
      numbers.emplace_back(cell, numbering == cnLeftToRight ? i * gw + j + 1 : j * gh + i + 1);
    }
  return numbers;
}

void TCartwallPageForm::PaintBackground() {
  QPainter painter(pbItemsBackground);
  const TCartwallOnAirMode mode = fCartwallControl->GetOnAirMode();
  const QColor pen = TCartwallSkin::Paint(fSkin.OnAirModeColors[mode][ccGrid]);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(pen);
  QFont font = painter.font();
  font.setPointSize(24);
  painter.setFont(font);
  const int gw = fCartwallControl->GetGridWidth(), gh = fCartwallControl->GetGridHeight();
  const long double w = pbItemsBackground->width(), h = pbItemsBackground->height();
  if (GridShown()) {
    // Starting at 1 draws the inner lines only, not the outer border. The rounding is the same as
    // in GridNumbers, so a line lies on the first pixel of the cell to its right.
    for (int j = 1; j < gw; ++j) {
      const int x = RoundHalfEven(double(w / gw * j));
      painter.drawLine(x, 0, x, int(h));
    }
    for (int i = 1; i < gh; ++i) {
      const int y = RoundHalfEven(double(h / gh * i));
      painter.drawLine(0, y, int(w), y);
    }
  }
  for (const auto& [cell, number] : GridNumbers()) DrawTextCentered(painter, cell, QString::number(number));
}

bool TCartwallPageForm::eventFilter(QObject* watched, QEvent* event) {
  // Catches size changes of the item panel itself, as the carts are measured from it and not from
  // the form.
  if (watched == pnlItems && event->type() == QEvent::Resize) {
    pbItemsBackground->setGeometry(pnlItems->rect());
    for (const auto& info : fCurrentItems) info->Resize();
    return false;
  }
  if (watched != pbItemsBackground) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) SelectItemInfo(nullptr);
      return true;
    // Qt sends a press before the double click, so the selection has already been cleared when the
    // design mode is toggled.
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && OnToggleDesignMode) OnToggleDesignMode();
      return true;
    case QEvent::MouseMove: {
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      fLastMouseX = at.x();
      fLastMouseY = at.y();
      return false;
    }
    default:
      return false;
  }
}

// A page change without data, or without the cdPageItems bit, leaves the infos as they are. A
// cart's move or new size is not handled here, since each info observes its own cart.
void TCartwallPageForm::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseInstanceForm::HandleMessage(message);
  const QString type = message->GetMessageType();
  if (type == MSG_CARTWALLPAGE_CHANGE) {
    if (message->GetDataCount() > 0 && (message->GetData(0).toUInt() & cdPageItems) != 0) UpdateItems();
  } else if (type == MSG_CARTWALLCONTROL_CHANGE) {
    UpdateControls();
  }
}

}  // namespace velora
