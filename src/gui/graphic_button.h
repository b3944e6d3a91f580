// The skinned graphic button of the player panels, the cart wall, the tool windows and the
// toolbars: a plain widget that paints the look a button skin gives it (face, optional gradient,
// border, glyph and caption) instead of a platform button, so that every state of every skin looks
// the same in every widget style.
#pragma once

#include <QIcon>
#include <QWidget>
#include <functional>

#include "gui/button_skin.h"

namespace velora {

// The glyphs greyed as the widget style greys them for a disabled control and blended half
// transparent, for a button whose only pictures are its enabled ones: drawn as given, those would
// read as enabled.
QIcon DisabledGlyphs(const QIcon& glyphs);

class TALGraphicButton : public QWidget, public ISkinnableButton {
 public:
  explicit TALGraphicButton(QWidget* parent = nullptr);

  int Tag() const { return fTag; }
  void SetTag(int tag) { fTag = tag; }
  QString Caption() const { return fCaption; }
  void SetCaption(const QString& caption);
  QString Hint() const { return toolTip(); }
  void SetHint(const QString& hint) { setToolTip(hint); }
  bool Active() const { return fActive; }
  void SetActive(bool active);

  // The skin that styles the button whenever it paints (nullptr: the look last applied stays).
  // The skin is not owned and must outlive the button or be taken away first.
  void SetSkin(const TALButtonSkin* skin);
  const TALButtonSkin* Skin() const { return fSkin; }
  // The glyph in its enabled and disabled forms, chosen by the skin's rule; either may be empty.
  void SetImages(const QIcon& enabled, const QIcon& disabled);
  // The glyph shown when no skin chooses one.
  void SetGlyph(const QIcon& glyph);

  // ISkinnableButton
  bool IsButtonEnabled() const override { return isEnabled(); }
  bool IsButtonUnderMouse() const override { return fHover; }
  void ApplyButtonLook(const TButtonLook& look) override;
  const TButtonLook& Look() const { return fLook; }

  QSize sizeHint() const override;

  // A word wider than the button is broken inside the word instead of being cut at both sides
  // (narrow rows of buttons, such as the mix editor's cue buttons at a large scale factor).
  void SetBreakLongWords(bool value);
  bool BreakLongWords() const { return fBreakLongWords; }
  // The height the button needs for its caption, wrapped as it paints it, in `font` (the skin's
  // font of a state) at the button width `width`, beside no glyph; 0 without a caption.
  int CaptionHeight(const QFont& font, int width) const;

  // A mouse button went down on the button; panels act on the press, not on the click.
  std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)> OnPress;
  // A left-button click of an enabled button: pressed and released over it.
  std::function<void()> OnClick;
  // Called before every paint, so that an owner can set the caption of the state.
  std::function<void()> OnBeforePaint;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int fTag = 0;
  QString fCaption;
  bool fActive = false;
  bool fHover = false;
  bool fLeftDown = false;
  const TALButtonSkin* fSkin = nullptr;
  QIcon fEnabledImages;
  QIcon fDisabledImages;
  QIcon fGlyph;
  TButtonLook fLook;
  bool fHasLook = false;
  bool fBreakLongWords = false;
};

}  // namespace velora
