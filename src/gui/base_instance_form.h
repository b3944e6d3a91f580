// The base of every window that belongs to an instance: it knows the instance it works for, hears
// engine messages through a queue served on the GUI thread, calls FirstShow on its first show, and
// shares per-class image lists of the PNG icons its class chain declares (PNGImageSizeAttribute
// sets the size of the PNGImageAttribute names that follow it; PNGUseDisabledImagesAttribute adds
// grey lists). The lists are built when the first window of a class opens and freed with its last.
// Its class metadata comes from the class attributes, so window classes register with the factory
// through TBaseInstanceFormAdapter like any other pluggable class.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "application/factory_class.h"
#include "framework/class_attributes.h"
#include "framework/instance_data.h"

namespace velora {

class IBaseMessage;
class TMessageQueue;
class TPNGImageList;
class TPNGStore;
struct TPNGCacheData;

class TBaseInstanceForm : public QWidget {
 public:
  // `info`: the descriptor of the most derived class (each form class passes its own).
  TBaseInstanceForm(QWidget* owner, Ref<IInstanceData> instance, const TClassInfo& info = ClassInfo());
  ~TBaseInstanceForm() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo& FormClassInfo() const { return info_; }
  const Ref<IInstanceData>& Instance() const { return instance_; }
  TMessageQueue* MessageQueue() const { return messageQueue_.get(); }

  // The class's image list of that icon size; -1: the class's default size (the first size its
  // chain declares, root-most class first). A size the class has no list of raises.
  TPNGImageList* GetImages(int size) const;
  TPNGImageList* GetDisabledImages(int size) const;

  // Engine messages of the window's queue, on the GUI thread.
  virtual void HandleMessage(const Ref<IBaseMessage>& message);
  // Once, when the window is first shown.
  virtual void FirstShow() {}

  // Modal result values.
  static constexpr int mrNone = 0, mrOk = 1, mrCancel = 2;
  // Shows the window application-modal and answers, once it is hidden, the result given to
  // CloseModal (mrNone when it was closed otherwise).
  int ShowModal();
  bool IsShownModal() const { return modal_; }
  // Sets the modal result and closes the window.
  void CloseModal(int result);

  // The store the image lists are read from (the process's store unless set; tests set their own).
  static void SetImageStore(const TPNGStore* store);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void InitializePNGCache();

  Ref<IInstanceData> instance_;
  const TClassInfo& info_;
  bool firstFormShow_ = true;
  bool modal_ = false;
  int modalResult_ = mrNone;
  std::unique_ptr<TMessageQueue> messageQueue_;
  TPNGCacheData* pngCacheData_ = nullptr;
};

// The factory's description of a form class; it makes windows with CreateForm.
class IInstanceFormAdapter : public virtual IInterface {
 public:
  static constexpr const char* IID = "{2EAAB531-1382-4810-9C6B-7286EE00F08F}";
  virtual TBaseInstanceForm* CreateForm(QWidget* owner, const Ref<IInstanceData>& instance) = 0;
};

// The factory's description of a form class: the metadata of TClassInfoFactoryClass, and windows
// made with CreateForm only (CreateInstance and CreateInstanceWithParameters raise "Use CreateForm.").
class TBaseInstanceFormAdapter : public TClassInfoFactoryClass, public virtual IInstanceFormAdapter {
 public:
  using TCreateForm = std::function<TBaseInstanceForm*(QWidget*, const Ref<IInstanceData>&)>;
  TBaseInstanceFormAdapter(const TClassInfo& info, TCreateForm create);

  QStringList GetOtherClassIDs() { return Info().GetClassAttributes().OtherIDs; }
  TBaseInstanceForm* CreateForm(QWidget* owner, const Ref<IInstanceData>& instance) override {
    return create_(owner, instance);
  }

 private:
  TCreateForm create_;
};

// The adapter of form class T (constructible from an owner and an instance; static ClassInfo()).
template <class T>
Ref<TBaseInstanceFormAdapter> CreateFormAdapter() {
  return std::make_shared<TBaseInstanceFormAdapter>(
      T::ClassInfo(), [](QWidget* owner, const Ref<IInstanceData>& instance) { return new T(owner, instance); });
}

}  // namespace velora
