// The background scripts in the configuration: the form of one script (its file and options) and
// the page "Background Scripts", which lists the scripting module's running list, so that adding,
// removing and editing act at once; saving permanently writes the list as the sections
// "NotificationScript%d" of category "scripting". The page shows beside each script whether it is
// loaded, or the error that stopped it from loading.
#pragma once

#include "gui/config_form.h"
#include "gui/list_config_pages.h"
#include "gui/list_tree_views.h"

class QLineEdit;
class QListWidget;
class QTimer;

namespace velora {

// The script dialog of the scripting forms ("Select File"), starting at the current file or the
// "Scripts" folder; a file outside the allowed folders only when the operator allows its folder.
// Empty when cancelled or not allowed.
QString ChooseScript(QWidget* owner, const Ref<IInstanceData>& instance, const QString& current,
                     const QString& filter = {});

class TNotificationScriptConfigForm : public TBaseConfigForm {
 public:
  TNotificationScriptConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                                const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  // A new script: the open dialog first; the chosen file becomes the script's file. False (the
  // script is not made) when the dialog is cancelled or the file's folder not allowed.
  static bool PreConfigureObject(const Ref<IInstanceData>& instance, const Ref<IInterface>& object, void* data);
  // "...": the open dialog, preset with the edit's file; a chosen file replaces the edit's text.
  void SelectClick();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QLineEdit* edFilename_;
  QListWidget* clbOptions_;
};

// The scripts with a second column: "Loaded", "Failed: <error>" or nothing (not active).
class TNotificationScriptListTreeView : public TConfigObjectListTreeView {
 public:
  TNotificationScriptListTreeView(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  QString GetNodeText(const TListTreeNode& node, int column) const override;
  // The whole status, which a long compiler message makes wider than its cell.
  QString GetNodeHint(const TListTreeNode& node, int column) const override;
};

class TNotificationScriptsConfigPageForm : public TConfigObjectListConfigPageForm {
 public:
  // Raises "Module not found" without the scripting module.
  TNotificationScriptsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void SavePermanently() override;

 private:
  // Scripts load and fail on their own threads; the status column is read again each second.
  QTimer* fStatusTimer;
};

}  // namespace velora
