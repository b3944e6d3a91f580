// The page for a list of pluggable objects: a tool bar with "Add...", "Remove" and "Configure"
// over a list view. New objects are made by class through the factory and configured in their
// form before (or, with AddImmediately, after) they join the list; cancelling that form leaves
// the list as it was. The page for configuration-object lists adds Import and Export of the
// list's sections as an ini text file.
#pragma once

#include <functional>
#include <vector>

#include "application/factory_class.h"
#include "gui/config_page_form.h"

class QMenu;
class QToolBar;
class QToolButton;

namespace velora {

class IBaseList;
class IConfigObjectList;
class TBaseListTreeView;

class TBaseListConfigPageForm : public TBaseConfigPageForm {
 public:
  TBaseListConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime,
                          const TClassInfo& info = ClassInfo());

  static const TClassInfo& ClassInfo();

  TBaseListTreeView* TreeView() const { return fTreeView; }
  Ref<IBaseList> GetList() const;
  virtual void SetList(const Ref<IBaseList>& list);
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool value);
  void* ConfigData() const { return fConfigData; }
  virtual void SetConfigData(void* value) { fConfigData = value; }
  bool AddImmediately() const { return fAddImmediately; }
  void SetAddImmediately(bool value) { fAddImmediately = value; }
  // The classes "Add..." offers, in the factory's order.
  const std::vector<Ref<IFactoryClass>>& AddClasses() const { return fAddClasses; }
  void SetAddClasses(std::vector<Ref<IFactoryClass>> classes);

  // Puts a new object into the list, configured in its form first (see the class comment).
  virtual void AddItem(const Ref<IInterface>& object);
  // Opens the form of the focused (and selected) object.
  virtual void ConfigureFocusedItem();
  // "Add...": one class adds at once; several open the class menu.
  void AddClick();
  // "Remove": asks first.
  void RemoveClick();
  // Brings the actions' enabled states in line with the page.
  virtual void UpdateActions();

 protected:
  // A tool bar entry named `name` whose button is named `button`.
  QAction* AddToolbarAction(const char* caption, const char* name, const char* button);
  // Puts the list view into the page; descendants make it before they call this.
  void InitTreeView(TBaseListTreeView* view);
  void UpdateAddMenu();
  // The focused row's item when that row is selected too.
  Ref<IInterface> FocusedSelectedItem() const;

  TBaseListTreeView* fTreeView = nullptr;
  std::vector<Ref<IFactoryClass>> fAddClasses;
  bool fAddImmediately = false;
  void* fConfigData = nullptr;
  bool fReadOnly = false;
  QToolBar* tbToolbar_;
  QAction* acAdd_;
  QAction* acRemove_;
  QAction* acConfigure_;
  QToolButton* tbAdd_ = nullptr;
  QMenu* mnuAdd_;
  QWidget* pnlTreeView_;
};

class TConfigObjectListConfigPageForm : public TBaseListConfigPageForm {
 public:
  // `createView` makes the list view (a configuration-object view when not given).
  using TCreateView = std::function<TBaseListTreeView*(QWidget* owner, const Ref<IInstanceData>&, bool runtime)>;
  TConfigObjectListConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime,
                                  const TClassInfo& info = ClassInfo(), const TCreateView& createView = {});

  static const TClassInfo& ClassInfo();

  void SetList(const Ref<IBaseList>& list) override;
  void UpdateActions() override;
  const Ref<IConfigObjectList>& ConfigObjectList() const { return fConfigObjectList; }

  // The selected objects as numbered sections of the list's prefix, in an ini text file.
  void Export(const QString& fileName);
  // Appends the objects of the file's sections prefix + 0, 1, ... (up to the first missing one).
  void Import(const QString& fileName);
  // The buttons: the file dialogs, then Export or Import.
  void ExportClick();
  void ImportClick();

 protected:
  Ref<IConfigObjectList> fConfigObjectList;
  QAction* acImport_;
  QAction* acExport_;
};

}  // namespace velora
