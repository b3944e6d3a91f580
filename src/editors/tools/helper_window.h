// Helper windows: free-standing windows that modules add to the playout main window, which lists
// them in its help menu and shows one when it is chosen.
#pragma once

#include <functional>
#include <vector>

#include "gui/base_instance_form.h"

namespace velora {

// The form kind under which modules register their helper-window classes.
inline constexpr const char* HelperWindowFormKind = "{933D9117-1F02-48E6-A3EA-80468009E309}";

class IHelperFormAdapter : public virtual IInstanceFormAdapter {
 public:
  static constexpr const char* IID = "{2B441ACF-ECA1-485D-AD9C-73BD44B12829}";
  // Whether the window can work with this instance (the main form makes only those that can).
  virtual bool IsAvailable(const Ref<IInstanceData>& iInstance) = 0;
};

// The base of helper windows. Each is a top-level window of its own, with its own taskbar entry
// and not kept in front of the main window, so it has no parent; it goes with the owner it was
// made for all the same. It reopens where it was when the program last ended (category
// "position", section = the class identifier).
class TBaseHelperWindowForm : public TBaseInstanceForm {
 public:
  TBaseHelperWindowForm(QWidget* owner, Ref<IInstanceData> instance, const TClassInfo& info = ClassInfo());
  ~TBaseHelperWindowForm() override;
  static const TClassInfo& ClassInfo();
  // Whether the class can work with the instance; a class that depends on something hides this.
  static bool IsAvailable(const Ref<IInstanceData>&) { return true; }

 protected:
  void FirstShow() override;
};

// The factory's description of a helper-window class: the form adapter's, and whether the class
// is available for an instance.
class TBaseHelperWindowFormAdapter : public TBaseInstanceFormAdapter, public virtual IHelperFormAdapter {
 public:
  using TIsAvailable = std::function<bool(const Ref<IInstanceData>&)>;
  TBaseHelperWindowFormAdapter(const TClassInfo& info, TCreateForm create, TIsAvailable isAvailable);
  bool IsAvailable(const Ref<IInstanceData>& iInstance) override;

 private:
  TIsAvailable isAvailable_;
};

// The adapter of helper-window class T (constructible from an owner and an instance; static
// ClassInfo() and IsAvailable()), for ProvidesFormAttribute under HelperWindowFormKind.
template <class T>
Ref<IFactoryClass> CreateHelperWindowAdapter() {
  return std::make_shared<TBaseHelperWindowFormAdapter>(
      T::ClassInfo(), [](QWidget* owner, const Ref<IInstanceData>& instance) { return new T(owner, instance); },
      &T::IsAvailable);
}

// A helper window made for the main window, with the text of its menu entry.
struct THelperWindow {
  QString Description;              // the class's description, translated
  TBaseHelperWindowForm* Window;    // hidden until shown; deleted with the owner
};

// One window of every helper-window class of the instance's factory that is available for the
// instance, in the factory's order, each hidden and going with `owner` (the main window, which
// lists them by their descriptions and shows one when its entry is chosen). A class whose window
// cannot be made is left out and logged.
std::vector<THelperWindow> CreateHelperWindows(const Ref<IInstanceData>& instance, QWidget* owner);

}  // namespace velora
