// The base of every page of the configuration dialog and of the control panel. A page reads its
// part of the configuration when it is made and writes it back in two steps when the host saves:
// Save applies the values to the running instance, SavePermanently writes the configuration.
// Modules announce pages to the factory under IConfigPageAdapter; the adapter knows the page's
// place in the menu tree and whether the control panel may show it while the playout runs.
#pragma once

#include <functional>

#include "gui/base_instance_form.h"

class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace velora {

class IConfiguration;
class IInstanceServices;
class TBaseConfigPageForm;

inline const QString IID_IConfigPageAdapter = QStringLiteral("{71FD2D00-FE00-4AAD-BE2D-C061AB61F5F8}");

// Marks a page class the control panel may show while the playout runs (inherited).
TClassAttribute RuntimeConfigPageAttribute();

class IConfigPage : public virtual IInterface {
 public:
  static constexpr const char* IID = "{7CD77EC5-869D-425E-8D5F-A995B5EDCD16}";
  using TCloseConfig = std::function<void(TBaseConfigPageForm*)>;
  virtual void Save() = 0;
  virtual void SavePermanently() = 0;
  virtual void SetOnCloseConfig(TCloseConfig iValue) = 0;
};

class IConfigPageAdapter : public virtual IInterface {
 public:
  static constexpr const char* IID = "{71FD2D00-FE00-4AAD-BE2D-C061AB61F5F8}";
  virtual TBaseConfigPageForm* CreateConfigPage(QWidget* owner, const Ref<IInstanceData>& instance, bool runtime) = 0;
  // The page's place in the menu tree: translated components separated by "\".
  virtual QString GetPath() = 0;
  virtual bool IsRuntimeConfigPage() = 0;
};

class TBaseConfigPageForm : public TBaseInstanceForm, public virtual IConfigPage {
 public:
  TBaseConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime, const TClassInfo& info = ClassInfo());

  static const TClassInfo& ClassInfo();
  // The page's place in the menu tree; every page class declares its own.
  static QString GetPath() { return {}; }

  bool Runtime() const { return fRuntime; }
  QWidget* MainPanel() const { return pnlMain_; }
  QVBoxLayout* MainLayout() const { return mainLayout_; }

  // Raises when an edited value cannot be saved; the host asks every page before any writes.
  virtual void Validate() {}
  void Save() override {}
  void SavePermanently() override {}
  // Takes back this page's Save and SavePermanently (either may have stopped half-way) when the
  // host's save failed after them. The host puts its configuration files back itself; a page that
  // changes more (a file of its own, the running instance's objects) restores that here.
  virtual void RevertSave() {}
  // Where the host filed the page ("Miscellaneous\E-Mail"); messages about the page name it.
  void SetPagePath(const QString& path) { pagePath_ = path; }
  QString PageName() const { return pagePath_.isEmpty() ? FormClassInfo().GetClassDescription() : pagePath_; }
  void SetOnCloseConfig(TCloseConfig iValue) override { fOnCloseConfig = std::move(iValue); }

 protected:
  // Asks the host to close (a page whose action ends the configuration work); nothing without a
  // host callback.
  void CloseConfig();
  // The instance's services and configuration; nullptr for an instance without them.
  IInstanceServices* Services() const;
  IConfiguration* Config() const;

  bool fRuntime;
  TCloseConfig fOnCloseConfig;

 private:
  QString pagePath_;
  QWidget* pnlMain_;
  QVBoxLayout* mainLayout_;
};

class TConfigPageFormAdapter : public TBaseInstanceFormAdapter, public virtual IConfigPageAdapter {
 public:
  using TCreatePage = std::function<TBaseConfigPageForm*(QWidget*, const Ref<IInstanceData>&, bool)>;
  TConfigPageFormAdapter(const TClassInfo& info, std::function<QString()> path, TCreatePage create);

  TBaseConfigPageForm* CreateConfigPage(QWidget* owner, const Ref<IInstanceData>& instance, bool runtime) override;
  QString GetPath() override { return path_(); }
  bool IsRuntimeConfigPage() override;

 private:
  const TClassInfo& pageInfo_;
  std::function<QString()> path_;
  TCreatePage createPage_;
};

// The adapter of page class T (constructible from owner, instance and runtime flag; static
// ClassInfo() and GetPath()).
template <class T>
Ref<TConfigPageFormAdapter> CreateConfigPageAdapter() {
  return std::make_shared<TConfigPageFormAdapter>(
      T::ClassInfo(), [] { return T::GetPath(); },
      [](QWidget* owner, const Ref<IInstanceData>& instance, bool runtime) { return new T(owner, instance, runtime); });
}

// The translated path of a page: components joined by "\".
QString ConfigPagePath(std::initializer_list<const char*> components);

// The class record of a page class: its class identifier and, for a page the control panel may
// show while the playout runs, RuntimeConfigPageAttribute() as a further argument.
#define VELORA_CONFIG_PAGE_CLASS(Class, ...)                                      \
  const TClassInfo& Class::ClassInfo() {                                          \
    static const TClassInfo info = TClassInfo::Make<Class, TBaseConfigPageForm>( \
        {ClassIDAttribute(QStringLiteral(#Class)) __VA_OPT__(, ) __VA_ARGS__});   \
    return info;                                                                  \
  }

// The menu trees of the hosts (configuration dialog, control panel): each node holds in its user
// data the index of the sheet it shows, -1 for a branch.
int PageNodeSheet(const QTreeWidgetItem* node);
// The node of a page's path ("Miscellaneous\E-Mail"): the first component may match any node
// of the tree, the others the children of the node before; a missing component, or a last one
// whose node already shows a sheet, gets a new node. The new node is a branch until it gets its
// sheet.
QTreeWidgetItem* FilePageNode(QTreeWidget* tree, const QString& path);
// Removes the branches without children, in one pass in tree order; `keep` stays.
void PruneEmptyBranches(QTreeWidget* tree, const QTreeWidgetItem* keep = nullptr);

}  // namespace velora
