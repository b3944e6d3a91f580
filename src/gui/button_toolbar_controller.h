// A row of skinned graphic buttons in a panel, one per member of an enumeration: the control bar of
// a playlist window, the toolbars of the mix editor and the cart wall. The owner describes the
// toolbar and each member once (width, side, margins, image, caption); the skin settings can then
// hide buttons, move their margins, resize them, rename them and restyle each one.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "framework/enum_helpers.h"
#include "gui/button_skin.h"
#include "gui/png_image_store.h"

class QMenu;
class QWidget;
class QHBoxLayout;

namespace velora {

class IConfiguration;
class TALGraphicButton;

enum class TToolbarSide { Left, Right };

// What the toolbar as a whole looks like before the skin is read.
struct TToolbarAttributes {
  // Member images are "toolbar_" + prefix + "_" + the lower-case key, `ImageSize` pixels high.
  QString ImagePrefix;
  int ImageSize = 16;
  int DefaultWidth = 40;
  int FontSize = 0;        // caption points for every state; 0 keeps the skin's
  bool FullWidth = false;  // the buttons share the whole width instead of keeping theirs
  bool Captions = false;   // every button shows its caption
};

// One member's button.
struct TToolbarButtonAttributes {
  QString Caption;
  int Width = 0;  // 0: the toolbar's default width
  TToolbarSide Side = TToolbarSide::Left;
  int MarginLeft = 0;
  int MarginRight = 0;
  bool NoImage = false;
  bool ShowCaption = false;
  bool PanelOnly = false;  // only the member's panel, for a control the owner puts there
  bool Fill = false;       // the member takes the width the others leave (its width is a minimum)
};

class TALButtonToolbarController {
 public:
  // Builds the buttons in `panel`, which must have no layout yet; the buttons belong to the
  // panel. `buttons` holds one entry per member of `members`, in member order.
  TALButtonToolbarController(QWidget* panel, const TEnumInfo& members,
                             const TToolbarAttributes& toolbar,
                             std::vector<TToolbarButtonAttributes> buttons,
                             const TPNGStore& store = PNGStore());
  ~TALButtonToolbarController();
  TALButtonToolbarController(const TALButtonToolbarController&) = delete;
  TALButtonToolbarController& operator=(const TALButtonToolbarController&) = delete;

  QWidget* Panel() const { return fPanel; }
  int Count() const { return int(fMembers.size()); }
  QString Key(int member) const { return fMembers[member].Key; }
  // The member's button; nullptr for a member that is a panel only.
  TALGraphicButton* GetButton(int member) const { return fMembers[member].Button; }
  // The panel that holds the member's button inside its margins.
  QWidget* GetButtonPanel(int member) const { return fMembers[member].Panel; }
  TALButtonSkin& GetSkin(int member) { return *fMembers[member].Skin; }
  // The owner's visibility; a button the skin hides stays hidden either way.
  void SetVisible(int member, bool visible);
  bool IsVisible(int member) const;
  void SetEnabled(int member, bool enabled);
  void SetActive(int member, bool active);
  // A member with a menu shows it below its button instead of clicking (nullptr: clicks again).
  // The menu is not owned.
  void SetPopupMenu(int member, QMenu* menu);

  // Reads from `category` in `sections` (a later section holding a key wins): "Height",
  // "BackgroundColor", "Captions", "FullWidth"; per button "ButtonVisible", "ButtonMarginLeft",
  // "ButtonMarginRight", "ButtonMarginTop", "ButtonMarginBottom", "ButtonWidth", the same six with
  // the button's key in front, the key's "ButtonCaption", and the button skin under "Button" and
  // then under the key followed by "Button".
  void LoadSkin(IConfiguration& config, const QString& category, const QStringList& sections);

  // A left-button click of a member without a menu, with the modifiers held when it went down.
  std::function<void(int member, Qt::KeyboardModifiers modifiers)> OnClick;

 private:
  struct TMember {
    QString Key;
    TToolbarButtonAttributes Attributes;
    QWidget* Panel = nullptr;
    TALGraphicButton* Button = nullptr;
    std::unique_ptr<TALButtonSkin> Skin;
    QString Caption;
    int Width = 0;
    int MarginLeft = 0, MarginRight = 0, MarginTop = 0, MarginBottom = 0;
    bool OwnerVisible = true;
    bool SkinVisible = true;
    bool RoomVisible = true;  // false while the panel is too narrow for it
    QMenu* Menu = nullptr;
    Qt::KeyboardModifiers PressModifiers;
  };
  void Arrange();
  void ApplyMember(TMember& member);
  // Where the panel is narrower than the shown buttons' widths, whole buttons are left out
  // instead of every caption being squeezed: the right side's from its inner end first, then the
  // left side's from its outer end; they come back when the room does.
  void FitToWidth();
  void Clicked(int index);

  QWidget* fPanel;
  QHBoxLayout* fLayout;
  QPointer<QObject> fResizeWatcher;
  TToolbarAttributes fToolbar;
  std::vector<TMember> fMembers;
};

}  // namespace velora
