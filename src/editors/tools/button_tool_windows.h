// The screen objects that run action lists when pressed: the simple button, a plain push button,
// and the extended button, a skinned button that is a click button or a toggle with separate
// actions for activation and deactivation and a caption, colour and font per state. Both take
// remote commands, so hardware and scripts can press, enable, toggle and relabel them.
#pragma once

#include <QPushButton>
#include <array>

#include "application/actions.h"
#include "gui/button_skin.h"
#include "gui/graphic_button.h"
#include "gui/tool_window.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTabBar;

namespace velora {

class TEditActionListForm;

// The stored form of an action list: its XML without indentation, empty for an empty list.
QString ActionListToText(const Ref<IActionList>& list);
// Clears the list and loads the stored form; false (the list left empty) when the text does not
// parse or load.
bool ActionListFromText(const Ref<IActionList>& list, const QString& text,
                        QString* error = nullptr);

class TButtonToolWindowForm : public TBaseToolWindowForm {
 public:
  TButtonToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                        const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  int GetCapabilities() const override {
    return TBaseToolWindowForm::GetCapabilities() | twcapRemote;
  }
  QString GetCaption() const override;
  int GetPreferredHeight() const override;
  QPushButton* Button() const { return btnButton_; }
  const TFontSpec& ButtonFont() const { return fFont; }
  void SetButtonFont(const TFontSpec& font);
  const Ref<IActionList>& Actions() const { return fActions; }
  TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner) override;
  Ref<IConfigValues> GetConfig() const override;
  void SetConfig(const Ref<IConfigValues>& config) override;

 protected:
  void DoExecuteCommand(const QString& command) override;

 private:
  QPushButton* btnButton_;
  TFontSpec fFont;
  Ref<IActionList> fActions;
};

class TButtonToolWindowConfigForm : public TBaseToolWindowConfigForm {
 public:
  TButtonToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                              void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QPushButton* btnPreview_;
  QLineEdit* edText_;
  TEditActionListForm* fActionsEditor;
  Ref<IActionList> fActions;
  TFontSpec fFont;
};

enum TALButtonStyle { bsButton, bsToggle };

class TALButtonToolWindowForm : public TBaseToolWindowForm {
 public:
  TALButtonToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                          const TClassInfo& info = ClassInfo());
  ~TALButtonToolWindowForm() override;
  static const TClassInfo& ClassInfo();
  int GetCapabilities() const override {
    return TBaseToolWindowForm::GetCapabilities() | twcapRemote;
  }
  QString GetCaption() const override;
  int GetPreferredHeight() const override;
  TALGraphicButton* Button() const { return btnButton_; }

  TALButtonStyle Style() const { return fStyle; }
  // Stores the style; a click button is never active.
  void SetStyle(TALButtonStyle style);
  bool IsActive() const { return fActive; }
  bool DefaultActive() const { return fDefaultActive; }
  void SetDefaultActive(bool value) { fDefaultActive = value; }
  bool ExecuteActions() const { return fExecuteActions; }
  void SetExecuteActions(bool value) { fExecuteActions = value; }
  QString DefaultCaption() const { return fDefaultCaption; }
  void SetDefaultCaption(const QString& value);
  QString GetStateCaption(TButtonState state) const { return fStateCaptions[state]; }
  void SetStateCaption(TButtonState state, const QString& text);
  TALButtonSkin& Skin() { return fSkin; }
  const Ref<IActionList>& ActivateActions() const { return fActivateActions; }
  const Ref<IActionList>& DeactivateActions() const { return fDeactivateActions; }
  // The state the button is drawn in now.
  TButtonState DrawnState() const;
  void Click();

  TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner) override;
  Ref<IConfigValues> GetConfig() const override;
  void SetConfig(const Ref<IConfigValues>& config) override;

 protected:
  void DoExecuteCommand(const QString& command) override;

 private:
  void BeforePaint();
  void SetActiveState(bool active);

  TALGraphicButton* btnButton_;
  TALButtonStyle fStyle = bsButton;
  bool fActive = false;
  bool fDefaultActive = false;
  bool fExecuteActions = false;
  QString fDefaultCaption = QStringLiteral("Button");
  std::array<QString, bsDisabledActive + 1> fStateCaptions;
  TALButtonSkin fSkin;
  TFontSpec fFont;
  Ref<IActionList> fActivateActions;
  Ref<IActionList> fDeactivateActions;
};

class TALButtonToolWindowConfigForm : public TBaseToolWindowConfigForm {
 public:
  TALButtonToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  TALGraphicButton* Preview() const { return btnPreview_; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  void ShowState();
  TButtonState SelectedState() const;

  TALGraphicButton* btnPreview_;
  QTabBar* tbStates_;
  QLineEdit* edCaption_;
  QWidget* shpColor_;
  QWidget* shpBorderColor_;
  QLineEdit* edDefaultCaption_;
  QRadioButton* rbClick_;
  QRadioButton* rbToggle_;
  QCheckBox* cbDefaultActive_;
  QCheckBox* cbExecuteActions_;
  TEditActionListForm* fActivateEditor;
  TEditActionListForm* fDeactivateEditor;
  TALButtonSkin fSkin;
  std::array<QString, bsDisabledActive + 1> fStateCaptions;
  Ref<IActionList> fActivateActions;
  Ref<IActionList> fDeactivateActions;
};

}  // namespace velora
