/*
 * Builds a row of buttons in a panel, one member for each entry of an enumeration, and decides
 * which of them show and how wide they are. A member shows only while its owner flag, its skin
 * flag and its room flag all hold. The constructor creates the widgets, LoadSkin overrides their
 * settings, Arrange rebuilds the layout from those, and FitToWidth, which also runs when the panel
 * is resized, works out the room flags. A click comes back with the member's index and opens its
 * menu or calls the owner's OnClick.
 */
#include "gui/button_toolbar_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QMenu>
#include <QWidget>

#include "application/ini_configuration.h"
#include "framework/conversions.h"
#include "gui/graphic_button.h"
#include "gui/progress_bar_drawing.h"

namespace velora {

namespace {

QIcon ToolbarMemberImage(const TPNGStore& store, const QString& name, int size, bool grayed) {
  try {
    const QImage image = store.GetPNG(name, size, grayed, false, true);
    if (!image.isNull()) return QIcon(QPixmap::fromImage(image));
  } catch (const std::exception&) {
    // A missing image leaves the button without a glyph; the caption or hint still names it.
  }
  return {};
}

// Calls back after every resize of the object it watches.
class TResizeWatcher final : public QObject {
 public:
  // The watched object becomes the parent, so the watcher is deleted together with it.
  TResizeWatcher(QObject* watched, std::function<void()> onResize)
      : QObject(watched), onResize_(std::move(onResize)) {
    watched->installEventFilter(this);
  }
  // Only the callback is dropped; the filter stays installed until the watched object goes. That
  // is why eventFilter tests onResize_, since calling an empty std::function throws.
  void Stop() { onResize_ = nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && onResize_) onResize_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onResize_;
};

}  // namespace

TALButtonToolbarController::TALButtonToolbarController(
    QWidget* panel, const TEnumInfo& members, const TToolbarAttributes& toolbar,
    std::vector<TToolbarButtonAttributes> buttons, const TPNGStore& store)
    : fPanel(panel), fLayout(new QHBoxLayout(panel)), fToolbar(toolbar) {
  fLayout->setContentsMargins(0, 0, 0, 0);
  fLayout->setSpacing(0);
  // Brings the list to one entry per member: missing entries get default attributes and surplus
  // ones are cut, so buttons[i] below is valid for each member.
  buttons.resize(size_t(members.Count()));
  fMembers.resize(buttons.size());
  for (int i = 0; i < int(fMembers.size()); ++i) {
    TMember& member = fMembers[i];
    member.Key = members.Key(i);
    member.Attributes = buttons[i];
    member.Caption = buttons[i].Caption;
    member.Width = buttons[i].Width > 0 ? buttons[i].Width : toolbar.DefaultWidth;
    member.MarginLeft = buttons[i].MarginLeft;
    member.MarginRight = buttons[i].MarginRight;
    member.Skin = std::make_unique<TALButtonSkin>();
    if (toolbar.FontSize > 0) {
      for (int s = 0; s <= bsDisabledActive; ++s)
        member.Skin->GetFont(TButtonState(s)).Size = toolbar.FontSize;
    }
    member.Panel = new QWidget(panel);
    member.Panel->setObjectName(members.Name(i) + QStringLiteral("Panel"));
    auto* inner = new QHBoxLayout(member.Panel);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    // Such a member has a panel with margins and visibility but no button, so the other methods
    // test Button before using it.
    if (member.Attributes.PanelOnly) continue;
    auto* button = new TALGraphicButton(member.Panel);
    button->setObjectName(members.Name(i));
    // With its own size hint ignored, the button takes whatever its panel gives it, and the
    // member's Width decides.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    button->SetTag(i);
    button->SetSkin(member.Skin.get());
    if (!member.Attributes.NoImage && !toolbar.ImagePrefix.isEmpty()) {
      const QString name =
          QStringLiteral("toolbar_") + toolbar.ImagePrefix + u'_' + member.Key.toLower();
      button->SetImages(ToolbarMemberImage(store, name, toolbar.ImageSize, false),
                        ToolbarMemberImage(store, name, toolbar.ImageSize, true));
    }
    inner->addWidget(button);
    member.Button = button;
    // The modifiers are taken at the press and handed to OnClick later, so a Ctrl key held at the
    // press still counts if it is let go before the click is complete.
    button->OnPress = [this, i](Qt::MouseButton mouseButton, Qt::KeyboardModifiers modifiers) {
      if (mouseButton == Qt::LeftButton) fMembers[i].PressModifiers = modifiers;
    };
    button->OnClick = [this, i] { Clicked(i); };
  }
  for (TMember& member : fMembers) ApplyMember(member);
  Arrange();
  fResizeWatcher = new TResizeWatcher(panel, [this] { FitToWidth(); });
  FitToWidth();
}

TALButtonToolbarController::~TALButtonToolbarController() {
  // The panel may outlive the controller: its buttons must not call back into it.
  if (fResizeWatcher) static_cast<TResizeWatcher*>(fResizeWatcher.data())->Stop();
  for (TMember& member : fMembers) {
    if (!member.Button) continue;
    member.Button->OnPress = nullptr;
    member.Button->OnClick = nullptr;
    // The member owns the skin, which is destroyed with the controller, so the button has to let
    // go of the pointer first.
    member.Button->SetSkin(nullptr);
  }
}

void TALButtonToolbarController::ApplyMember(TMember& member) {
  member.Panel->setContentsMargins(member.MarginLeft, member.MarginTop, member.MarginRight,
                                   member.MarginBottom);
  member.Panel->setVisible(member.OwnerVisible && member.SkinVisible && member.RoomVisible);
  if (!member.Button) return;
  member.Button->SetHint(member.Caption);
  member.Button->SetCaption(member.Attributes.ShowCaption || fToolbar.Captions ? member.Caption
                                                                               : QString());
}

// Deleting a layout item does not delete the widget it holds, so the panels survive and are added
// again below.
void TALButtonToolbarController::Arrange() {
  while (QLayoutItem* item = fLayout->takeAt(0)) delete item;
  // Left members from the left edge in member order, right members in member order ending at the
  // right edge; a hidden member takes no room.
  bool filled = false;
  for (const TMember& member : fMembers)
    filled = filled || (member.Attributes.Fill && member.OwnerVisible && member.SkinVisible);
  for (const TToolbarSide side : {TToolbarSide::Left, TToolbarSide::Right}) {
    // The stretch between the sides pushes the right members to the right edge. It is left out
    // when a filling member or the full-width mode already uses up the free room.
    if (side == TToolbarSide::Right && !fToolbar.FullWidth && !filled) fLayout->addStretch(1);
    for (TMember& member : fMembers) {
      if (member.Attributes.Side != side) continue;
      if (member.Attributes.Fill && !fToolbar.FullWidth) {
        member.Panel->setMinimumWidth(member.MarginLeft + member.MarginRight);
        member.Panel->setMaximumWidth(QWIDGETSIZE_MAX);
        member.Panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        fLayout->addWidget(member.Panel, 1);
      } else if (fToolbar.FullWidth) {
        member.Panel->setMinimumWidth(0);
        // An earlier Arrange may have fixed the width, so both limits are set anew before the
        // panels can share the room by equal stretch.
        member.Panel->setMaximumWidth(QWIDGETSIZE_MAX);
        member.Panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        fLayout->addWidget(member.Panel, 1);
      } else {
        // The margins lie inside the member's panel, so they are added to keep the button at its
        // Width: 40 with margins of 2 and 3 makes a panel of 45.
        member.Panel->setFixedWidth(member.Width + member.MarginLeft + member.MarginRight);
        fLayout->addWidget(member.Panel, 0);
      }
    }
  }
  fLayout->invalidate();
}

void TALButtonToolbarController::SetVisible(int member, bool visible) {
  fMembers[member].OwnerVisible = visible;
  // This still uses the room flag of the last fit. FitToWidth below renews it, as hiding one
  // member can make room for another.
  ApplyMember(fMembers[member]);
  // The room a filling member leaves goes back to the gap between the sides.
  if (fMembers[member].Attributes.Fill) Arrange();
  FitToWidth();
}

// Starts with room for all members, so that those left out earlier return when the panel grows,
// then leaves them out from the middle outwards: right members in member order, then left members
// from the last to the first. With two left and two right members of width 40, no margins and a
// room of 100, 160 is needed; both right members go, which leaves 80, and the left ones stay. In
// full-width mode nothing is left out, because the panels shrink instead.
void TALButtonToolbarController::FitToWidth() {
  const auto Needed = [](const TMember& member) {
    return (member.Attributes.Fill ? 0 : member.Width) + member.MarginLeft + member.MarginRight;
  };
  std::vector<TMember*> order;  // in the order they are left out
  int needed = 0;
  for (TMember& member : fMembers) {
    member.RoomVisible = true;
    if (!member.OwnerVisible || !member.SkinVisible) continue;
    // A filling member takes only what is left: it needs no more than its margins and is never
    // the one left out.
    needed += Needed(member);
    if (member.Attributes.Side == TToolbarSide::Right && !member.Attributes.Fill)
      order.push_back(&member);
  }
  for (auto it = fMembers.rbegin(); it != fMembers.rend(); ++it)
    if (it->Attributes.Side == TToolbarSide::Left && !it->Attributes.Fill && it->OwnerVisible &&
        it->SkinVisible)
      order.push_back(&*it);
  const int room = fPanel->contentsRect().width();
  if (!fToolbar.FullWidth && room > 0) {
    for (TMember* member : order) {
      if (needed <= room) break;
      member->RoomVisible = false;
      needed -= Needed(*member);
    }
  }
  // Only the panels' visibility changes here: a caption or hint the owner set since (a running
  // time, say) stays as it is.
  for (TMember& member : fMembers) {
    const bool visible = member.OwnerVisible && member.SkinVisible && member.RoomVisible;
    // isVisibleTo is asked because isVisible would be false for every member while the panel
    // itself is hidden.
    if (member.Panel->isVisibleTo(fPanel) != visible) member.Panel->setVisible(visible);
  }
}

// The room flag is left out on purpose of the answer: a member that merely does not fit still
// counts as visible.
bool TALButtonToolbarController::IsVisible(int member) const {
  return fMembers[member].OwnerVisible && fMembers[member].SkinVisible;
}

void TALButtonToolbarController::SetEnabled(int member, bool enabled) {
  if (fMembers[member].Button) fMembers[member].Button->setEnabled(enabled);
}

void TALButtonToolbarController::SetActive(int member, bool active) {
  if (fMembers[member].Button) fMembers[member].Button->SetActive(active);
}

void TALButtonToolbarController::SetPopupMenu(int member, QMenu* menu) {
  fMembers[member].Menu = menu;
}

void TALButtonToolbarController::Clicked(int index) {
  TMember& member = fMembers[index];
  // A menu takes the place of OnClick, which is then not called; setting a null menu brings it
  // back.
  if (member.Menu) {
    member.Menu->popup(member.Button->mapToGlobal(QPoint(0, member.Button->height())));
    return;
  }
  if (OnClick) OnClick(index, member.PressModifiers);
}

// Current values serve as defaults, so a key absent from these sections keeps what the constructor
// or an earlier call set.
void TALButtonToolbarController::LoadSkin(IConfiguration& config, const QString& category,
                                          const QStringList& sections) {
  const int height = config.ReadIntegerEx(category, sections, QStringLiteral("Height"), -1);
  if (height >= 0) fPanel->setFixedHeight(height);
  // Read as text first to tell a missing key from a colour; without the key the panel's palette
  // stays untouched.
  const QString background =
      config.ReadStringEx(category, sections, QStringLiteral("BackgroundColor"), {});
  if (!background.isEmpty()) {
    const TColor color =
        config.ReadColorEx(category, sections, QStringLiteral("BackgroundColor"), clBtnFace);
    QPalette palette = fPanel->palette();
    palette.setColor(QPalette::Window, ToQColor(ColorToRGB(color)));
    fPanel->setPalette(palette);
    fPanel->setAutoFillBackground(true);
  }
  fToolbar.Captions =
      config.ReadOnOffEx(category, sections, QStringLiteral("Captions"), fToolbar.Captions);
  fToolbar.FullWidth =
      config.ReadOnOffEx(category, sections, QStringLiteral("FullWidth"), fToolbar.FullWidth);
  for (TMember& member : fMembers) {
    // The general "Button..." keys first, then the member's own, which win.
    for (const QString& prefix : {QString(), member.Key}) {
      // The empty prefix gives "ButtonWidth", a member key "Play" gives "PlayButtonWidth".
      const auto key = [&prefix](const char* word) { return prefix + QLatin1String(word); };
      member.SkinVisible =
          config.ReadOnOffEx(category, sections, key("ButtonVisible"), member.SkinVisible);
      member.MarginLeft =
          config.ReadIntegerEx(category, sections, key("ButtonMarginLeft"), member.MarginLeft);
      member.MarginRight =
          config.ReadIntegerEx(category, sections, key("ButtonMarginRight"), member.MarginRight);
      member.MarginTop =
          config.ReadIntegerEx(category, sections, key("ButtonMarginTop"), member.MarginTop);
      member.MarginBottom =
          config.ReadIntegerEx(category, sections, key("ButtonMarginBottom"), member.MarginBottom);
      member.Width = config.ReadIntegerEx(category, sections, key("ButtonWidth"), member.Width);
    }
    member.Caption = config.ReadStringEx(
        category, sections, member.Key + QStringLiteral("ButtonCaption"), member.Caption);
    member.Skin->LoadSkin(config, category, sections, QStringLiteral("Button"));
    // The member's general colour key, read here, overrides even the state colours that the call
    // above took from the shared keys.
    member.Skin->LoadSkin(config, category, sections, member.Key + QStringLiteral("Button"));
    ApplyMember(member);
  }
  // Widths, visibility and the full-width mode may all have changed, so the layout is rebuilt
  // before the room is shared out again.
  Arrange();
  FitToWidth();
}

}  // namespace velora
