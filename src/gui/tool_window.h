// The base of the small configurable panels (screen objects) that the playout windows dock above
// or below the browser or inside the tools window: position, border, auto-hide and remote-ID
// settings, remote commands addressed to one panel by its Remote ID, the configuration-object
// wrapper that keeps a panel in a list, and the dialog of the common settings.
#pragma once

#include <functional>
#include <memory>

#include "application/config_object.h"
#include "application/config_object_list.h"
#include "framework/color.h"
#include "gui/base_instance_form.h"
#include "gui/config_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;

namespace velora {

class TMessageQueue;
class TBaseToolWindowConfigForm;

VELORA_ENUM(TToolWindowPosition, "twc",
            (twcBrowserTop, twcBrowserBottom, twcToolsWindowTop, twcToolsWindowBottom, twcToolsWindowLeft,
             twcToolsWindowRight, twcToolsWindowFill),
            ("Above Browser", "Below Browser", "Tools window - top", "Tools window - bottom", "Tools window - left",
             "Tools window - right", "Tools window - middle"))

// Capability flags of a tool-window class.
inline constexpr int twcapAutoHide = 1;  // the window hides or minimises itself ("AutoHide")
inline constexpr int twcapRemote = 2;    // the window takes remote commands ("RemoteID")

class TBaseToolWindowForm : public TBaseInstanceForm {
 public:
  TBaseToolWindowForm(QWidget* owner, Ref<IInstanceData> instance, const TClassInfo& info = ClassInfo());
  ~TBaseToolWindowForm() override;

  static const TClassInfo& ClassInfo();
  QWidget* MainPanel() const { return pnlMain_; }

  virtual int GetCapabilities() const { return 0; }
  virtual QString GetCaption() const { return FormClassInfo().GetClassDescription(); }
  virtual int GetPreferredHeight() const { return height(); }
  // A new settings dialog for this window (the common one here; kinds return their own).
  virtual TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner);
  // Kinds add their own keys after the common ones.
  virtual Ref<IConfigValues> GetConfig() const;
  virtual void SetConfig(const Ref<IConfigValues>& config);

  bool Active() const { return fActive; }
  void SetActive(bool value) { fActive = value; }
  bool AutoHide() const { return fAutoHide; }
  void SetAutoHide(bool value) { fAutoHide = value; }
  TToolWindowPosition Position() const { return fPosition; }
  void SetPosition(TToolWindowPosition value) { fPosition = value; }
  QString RemoteID() const { return fRemoteID; }
  void SetRemoteID(const QString& value) { fRemoteID = value; }
  int BorderWidth() const { return fBorderWidth; }
  // The inner margin of the main panel; a negative width raises a range error.
  virtual void SetBorderWidth(int value);
  TColor Color() const { return fColor; }
  void SetColor(TColor value);

  // Remote commands: "EXECUTE" messages whose text starts with the Remote ID and a blank.
  void HandleMessage(const Ref<IBaseMessage>& message) override;

  // Asks the host to open the control panel on the page of interface `page` (a window that
  // shows a subsystem's state offers its settings this way).
  using TRunControlPanelEvent = std::function<void(TBaseToolWindowForm* sender, const QString& page)>;
  void SetOnRunControlPanel(TRunControlPanelEvent handler) { fOnRunControlPanel = std::move(handler); }
  void RunControlPanel(const QString& page);

 protected:
  // A command addressed to this window, without the Remote ID.
  virtual void DoExecuteCommand(const QString& command) {}

 private:
  QWidget* pnlMain_;
  std::unique_ptr<TMessageQueue> fMessageQueue;
  Ref<IObservable> observed_;
  bool fActive = false;
  bool fAutoHide = false;
  TToolWindowPosition fPosition = twcBrowserTop;
  QString fRemoteID;
  int fBorderWidth = 0;
  TColor fColor = 0xF0F0F0;
  TRunControlPanelEvent fOnRunControlPanel;
};

class IToolWindow : public virtual IConfigObject {
 public:
  static constexpr const char* IID = "{044C6005-9F54-4E4A-9B4C-9D1E35CD09AB}";
  virtual TBaseToolWindowForm* GetForm() = 0;
};

// A tool window as a configuration object: its settings follow the object's own.
class TToolWindowWrapper : public TConfigObject, public virtual IToolWindow {
 public:
  // Takes the window.
  TToolWindowWrapper(Ref<IInstanceData> instance, TBaseToolWindowForm* form);
  ~TToolWindowWrapper() override;

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TBaseToolWindowForm* GetForm() override { return fForm.get(); }
  QString GetCaption() override { return fForm->GetCaption(); }
  QString GetObjectClassID() const override { return fForm->FormClassInfo().GetClassID(); }

 protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;

 private:
  std::unique_ptr<TBaseToolWindowForm> fForm;
};

class IToolWindowList : public virtual IConfigObjectList {
 public:
  static constexpr const char* IID = "{072672A7-7CFC-42E0-98A4-119CA4957F4A}";
  virtual Ref<IToolWindow> GetItem(int iIndex) = 0;
};

// The tool windows of a place, stored as sections "ScreenObject0", "ScreenObject1", ...; members
// are made by the tool-window adapters registered under IToolWindow.
class TToolWindowList : public TConfigObjectList, public virtual IToolWindowList {
 public:
  using TConfigObjectList::TConfigObjectList;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QString::fromLatin1(IToolWindowList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IToolWindow::IID); }
  Ref<IToolWindow> GetItem(int iIndex) override;
};

// The factory entry of a tool-window class, registered under IToolWindow: CreateInstance makes a
// wrapper around a new window of the class.
class TToolWindowAdapter : public TBaseInstanceFormAdapter {
 public:
  using TBaseInstanceFormAdapter::TBaseInstanceFormAdapter;
  Ref<IInterface> CreateInstance(const Ref<IInstanceData>& iInstance) override;
  // "Not implemented."
  Ref<IInterface> CreateInstanceWithParameters(const Ref<IInstanceData>& iInstance,
                                               const QVariantList& iParameters) override;
};

template <class T>
Ref<TToolWindowAdapter> CreateToolWindowAdapter() {
  return std::make_shared<TToolWindowAdapter>(
      T::ClassInfo(), [](QWidget* owner, const Ref<IInstanceData>& instance) { return new T(owner, instance); });
}

// A configuration form class for tool windows of class `cls` (and its descendants) only.
TClassAttribute SupportsToolWindowAttribute(const TClassInfo& cls);

class TBaseToolWindowConfigForm : public TBaseConfigForm {
 public:
  TBaseToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                            const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  // 0 for anything but a tool window or one of another class; else 1 + the number of
  // SupportsToolWindowAttribute in the chain, so that the most specific dialog wins.
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);
  // The window edited when the dialog was made for a window rather than for its wrapper.
  void SetToolWindow(TBaseToolWindowForm* window);

 protected:
  void DoLoad() override;
  void DoSave() override;

  TBaseToolWindowForm* fToolWindow = nullptr;

 private:
  QComboBox* cbPosition_;
  QCheckBox* cbAutoHide_;
  QGroupBox* gbRemoteControl_;
  QLineEdit* edRemoteID_;
  QSpinBox* seBorderWidth_;
  QWidget* swatch_;
  TColor color_ = 0;
};

}  // namespace velora
