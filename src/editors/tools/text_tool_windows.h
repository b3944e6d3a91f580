// Screen objects that show a text or a picture: a static text that can run a command line when
// clicked, a comment viewer that shows the comment of a playlist dropped on it, the on-air status
// display and the switch that toggles it, and a picture. The static text and the comment viewer
// take remote commands that change their text and look.
#pragma once

#include "editors/tools/time_tool_windows.h"

class QTextEdit;

namespace velora {

class IPlaylist;
class TPlaylistDropTarget;

// The shared text commands: "TEXT <text>" (two double quotes for an empty text),
// "BACKGROUNDCOLOR #RRGGBB" (only with a `background` to change), "FONTNAME <name>",
// "FONTSIZE <points>", "FONTSTYLE <bits>" and "FONTCOLOR #RRGGBB", matched case-sensitively, the
// first match applying. False when none matched.
bool ExecuteTextCommand(const QString& command, QString& text, TColor* background, TFontSpec& font);
// A problem of a screen object that the object itself gets over, logged with the object's caption.
void LogToolWindowProblem(const TBaseToolWindowForm& window, const QString& problem);

// Only the "TEXT" command; false when it does not match.
bool ExecuteTextOnlyCommand(const QString& command, QString& text);

class TStaticTextToolWindowForm : public TBaseTextToolWindowForm {
 public:
  TStaticTextToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                            const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  int GetCapabilities() const override {
    return TBaseTextToolWindowForm::GetCapabilities() | twcapRemote;
  }
  QString GetCaption() const override;
  QString ClickCommand() const { return fClickCommand; }
  void SetClickCommand(const QString& value) { fClickCommand = value; }
  TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner) override;
  Ref<IConfigValues> GetConfig() const override;
  void SetConfig(const Ref<IConfigValues>& config) override;

 protected:
  void DoExecuteCommand(const QString& command) override;

 private:
  QString fClickCommand;
};

class TStaticTextToolWindowConfigForm : public TBaseTextToolWindowConfigForm {
 public:
  TStaticTextToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                  Ref<IInterface> object, void* data,
                                  const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QLineEdit* edText_;
  QComboBox* cbClickCommand_;
};

class TCommentViewerToolWindowForm : public TBaseToolWindowForm {
 public:
  TCommentViewerToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                               const TClassInfo& info = ClassInfo());
  ~TCommentViewerToolWindowForm() override;
  static const TClassInfo& ClassInfo();
  int GetCapabilities() const override {
    return TBaseToolWindowForm::GetCapabilities() | twcapRemote;
  }
  int GetPreferredHeight() const override { return 200; }
  QTextEdit* Memo() const { return memComment_; }
  TPlaylistDropTarget* DropTarget() const { return fDropTarget; }
  const TTextLook& Look() const { return fLook; }
  void SetLook(const TTextLook& look);
  // Shows the first item's comment of a dropped playlist.
  void DropPlaylist(const Ref<IPlaylist>& items);
  TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner) override;
  Ref<IConfigValues> GetConfig() const override;
  void SetConfig(const Ref<IConfigValues>& config) override;

 protected:
  void DoExecuteCommand(const QString& command) override;

 private:
  QTextEdit* memComment_;
  TPlaylistDropTarget* fDropTarget;
  TTextLook fLook;
};

class TCommentViewerToolWindowConfigForm : public TBaseToolWindowConfigForm {
 public:
  TCommentViewerToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                     Ref<IInterface> object, void* data,
                                     const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QTextEdit* memPreview_;
  TTextLook fPreviewLook;
};

class TOnAirStatusToolWindowForm : public TBaseTextToolWindowForm {
 public:
  TOnAirStatusToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                             const TClassInfo& info = ClassInfo());
  ~TOnAirStatusToolWindowForm() override;
  static const TClassInfo& ClassInfo();
  TToolWindowTextPanel* OffAirPanel() const { return pnlOffAir_; }
  const TTextLook& OffAirLook() const { return fOffAirLook; }
  void SetOffAirLook(const TTextLook& look);
  void SetBorderWidth(int value) override;
  // Shows the panel of the instance's state.
  void UpdateDisplay();
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner) override;
  Ref<IConfigValues> GetConfig() const override;
  void SetConfig(const Ref<IConfigValues>& config) override;

 private:
  TToolWindowTextPanel* pnlOffAir_;
  TTextLook fOffAirLook;
  Ref<IObservable> fObserved;
};

class TOnAirSwitchToolWindowForm : public TOnAirStatusToolWindowForm {
 public:
  TOnAirSwitchToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                             const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
};

class TOnAirStatusToolWindowConfigForm : public TBaseTextToolWindowConfigForm {
 public:
  TOnAirStatusToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                   Ref<IInterface> object, void* data,
                                   const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QLineEdit* edOnAirText_;
  QLineEdit* edOffAirText_;
  QLabel* pnlOffAirPreview_;
  QRadioButton* rbOffAirLeft_;
  QRadioButton* rbOffAirCenter_;
  QRadioButton* rbOffAirRight_;
  TTextLook fOffAirLook;
};

class TImageToolWindowForm : public TBaseToolWindowForm {
 public:
  TImageToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                       const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  QString GetCaption() const override;
  int GetPreferredHeight() const override { return fPicture.height(); }
  QString Filename() const { return fFilename; }
  // Stores the name and loads the picture; a picture that cannot be loaded is logged and the
  // previous one stays.
  void SetFilename(const QString& filename);
  const QPixmap& Picture() const { return fPicture; }
  TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner) override;
  Ref<IConfigValues> GetConfig() const override;
  void SetConfig(const Ref<IConfigValues>& config) override;

 private:
  QLabel* imgImage_;
  QString fFilename;
  QPixmap fPicture;
};

class TImageToolWindowConfigForm : public TBaseToolWindowConfigForm {
 public:
  TImageToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                             void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  void ShowFile(const QString& filename);
  QLabel* imgPreview_;
  QString fFilename;
};

}  // namespace velora
