// The base of every dialog that edits one configurable object (actions, remotes, log interfaces,
// databases, tool windows, ...). A form class names through SupportsObjectAttribute the
// interfaces an object must have for it; the form adapter with the highest score for an object
// edits it. The form opens modally with OK, Apply and Cancel, or sits without buttons inside
// another window (embedded), whose host decides when to Save. Cancel, Escape and the close box
// ask before they drop an edit that was not applied, and only then.
#pragma once

#include <QPointer>
#include <functional>
#include <vector>

#include "gui/base_instance_form.h"
#include "gui/gui_layout.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velora {

class TBaseConfigForm;
class TEditWatch;

inline const QString IID_IConfigFormAdapter = QStringLiteral("{13D2D4D6-1681-4179-BFF6-A5AE1C0BAEF7}");

namespace config_form_detail {
using TSupportsCheck = std::function<bool(const Ref<IInterface>&)>;
// The check of interface `iid`, registered by the attribute that names it.
void RegisterSupportsCheck(const QString& iid, TSupportsCheck check);
bool ObjectSupports(const QString& iid, const Ref<IInterface>& object);
extern const QString kSupportsObject;
}  // namespace config_form_detail

// The edited object must support interface I (repeatable; inherited attributes count too).
template <class I>
TClassAttribute SupportsObjectAttribute() {
  const QString iid = QString::fromLatin1(I::IID);
  config_form_detail::RegisterSupportsCheck(
      iid, [](const Ref<IInterface>& object) { return std::dynamic_pointer_cast<I>(object) != nullptr; });
  return {TClassAttributeKind::Custom, config_form_detail::kSupportsObject, iid};
}

class IConfigFormAdapter : public virtual IInterface {
 public:
  static constexpr const char* IID = "{13D2D4D6-1681-4179-BFF6-A5AE1C0BAEF7}";
  virtual int SupportsObject(const Ref<IInterface>& iObject) = 0;
  virtual bool PreConfigureObject(const Ref<IInstanceData>& iInstance, const Ref<IInterface>& iObject, void* iData) = 0;
  virtual bool ConfigureObject(const Ref<IInstanceData>& iInstance, const Ref<IInterface>& iObject, void* iData) = 0;
  virtual TBaseConfigForm* CreateEmbeddedConfigForm(QWidget* owner, const Ref<IInstanceData>& iInstance,
                                                    const Ref<IInterface>& iObject, void* iData) = 0;
};

class TBaseConfigForm : public TBaseInstanceForm {
 public:
  TBaseConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                  const TClassInfo& info = ClassInfo());

  static const TClassInfo& ClassInfo();
  // The score of form class `info` for `object`: one per SupportsObjectAttribute in its chain, 0
  // when the object lacks any of them or the chain names none.
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);

  const Ref<IInterface>& Object() const { return fObject; }
  void* Data() const { return fData; }
  bool Embedded() const { return fEmbedded; }
  // Embedded: no buttons, no border, the host's background; otherwise a dialog with its buttons.
  void SetEmbedded(bool value);
  // The page content; in a dialog it scrolls when the screen is too small for it.
  QWidget* MainPanel() const { return pnlMain_; }
  QVBoxLayout* MainLayout() const { return mainLayout_; }

  // Fills the controls once (the first show, or before the first save of an embedded form).
  void EnsureLoaded();
  // Writes the controls into the object inside the object's update bracket, so that the change
  // is announced once.
  void Save();
  // The buttons. Cancel asks "Discard all changes and close?" when something was changed and
  // not applied, and stays open on No.
  void OkClick();
  void ApplyClick();
  void CancelClick();
  // Whether the controls hold something that was neither there when the form first showed nor
  // applied since.
  bool HasChanges() const;

 protected:
  void showEvent(QShowEvent* event) override;
  // The window's close box is Cancel, question included.
  void closeEvent(QCloseEvent* event) override;
  // The controls bound to the object's persistent fields, filled by the base load and save.
  std::vector<TLinkedControl> fLinkedControls;
  virtual void DoLoad();
  virtual void DoSave();
  virtual void DoCancel() {}
  // Clear `allow` to refuse saving (a validation that failed).
  virtual void CanSave(bool& allow) {}

  Ref<IInterface> fObject;
  void* fData;
  bool fEmbedded = false;

 private:
  QWidget* pnlMain_;
  QScrollArea* sbMain_;
  QVBoxLayout* mainLayout_;
  QWidget* pnlButtons_;
  QPushButton* btnOK_;
  QPushButton* btnApply_;
  QPushButton* btnCancel_;
  TEditWatch* editWatch_;
  bool loaded_ = false;
  bool closeDecided_ = false;
};

class TConfigFormAdapter : public TBaseInstanceFormAdapter, public virtual IConfigFormAdapter {
 public:
  using TCreateConfigForm =
      std::function<TBaseConfigForm*(QWidget*, const Ref<IInstanceData>&, const Ref<IInterface>&, void*)>;
  using TPreConfigure = std::function<bool(const Ref<IInstanceData>&, const Ref<IInterface>&, void*)>;
  // The form class's own score for an object (a class that scores differently from the base).
  using TSupportsObject = std::function<int(const TClassInfo&, const Ref<IInterface>&)>;
  TConfigFormAdapter(const TClassInfo& info, TCreateConfigForm create, TPreConfigure preConfigure = {},
                     TSupportsObject supports = {});

  int SupportsObject(const Ref<IInterface>& iObject) override;
  // True unless the form class says otherwise.
  bool PreConfigureObject(const Ref<IInstanceData>& iInstance, const Ref<IInterface>& iObject, void* iData) override;
  // Edits the object in a modal form; true when it closed with OK.
  bool ConfigureObject(const Ref<IInstanceData>& iInstance, const Ref<IInterface>& iObject, void* iData) override;
  TBaseConfigForm* CreateEmbeddedConfigForm(QWidget* owner, const Ref<IInstanceData>& iInstance,
                                            const Ref<IInterface>& iObject, void* iData) override;

 private:
  const TClassInfo& formInfo_;
  TCreateConfigForm createConfigForm_;
  TPreConfigure preConfigure_;
  TSupportsObject supports_;
};

// The adapter of form class T (constructible from owner, instance, object and data; static
// ClassInfo(); a static PreConfigureObject when it has one). T's static SupportsObject scores,
// so a form family with a scoring of its own (tool-window dialogs) keeps it in the factory.
template <class T>
Ref<TConfigFormAdapter> CreateConfigFormAdapter(TConfigFormAdapter::TPreConfigure preConfigure = {}) {
  return std::make_shared<TConfigFormAdapter>(
      T::ClassInfo(),
      [](QWidget* owner, const Ref<IInstanceData>& instance, const Ref<IInterface>& object, void* data) {
        return static_cast<TBaseConfigForm*>(new T(owner, instance, object, data));
      },
      std::move(preConfigure), &T::SupportsObject);
}

// The registered form adapter with the highest score above 0 for the object (the first
// registered among equals); nothing when none scores.
Ref<IConfigFormAdapter> FindConfigFormAdapter(const Ref<IInstanceData>& instance, const Ref<IInterface>& object);

}  // namespace velora
