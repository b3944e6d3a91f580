// The playout's quick settings window: every runtime configuration page in one dialog with a
// menu tree. "Apply" and "OK" apply the pages to the running instance; the configuration is
// written by "OK" only with the auto-save option, otherwise by "Save Configuration".
#pragma once

#include <vector>

#include "gui/base_instance_form.h"

class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace velora {

class TBaseConfigPageForm;
class TEditWatch;

// The default page that means: the page that was active when the panel was last closed.
inline const QString kControlPanelLastPage = QStringLiteral("{811215E8-8853-4434-A686-08AF62DA605E}");

class TControlPanelForm : public TBaseInstanceForm {
 public:
  // `defaultPage`: the interface GUID of the page to show first (a page class answers to the
  // GUIDs it declares as further class identifiers), or kControlPanelLastPage.
  TControlPanelForm(QWidget* owner, Ref<IInstanceData> instance, QString defaultPage = {});
  ~TControlPanelForm() override;

  static const TClassInfo& ClassInfo();
  const std::vector<TBaseConfigPageForm*>& Pages() const { return fPages; }
  QTreeWidget* Menu() const { return tvMenu_; }
  TBaseConfigPageForm* ActivePage() const;
  bool AutoSave() const { return fAutoSave; }

  void ApplyClick();
  void OkClick();
  void CancelClick();
  void SaveConfigurationClick();
  // Whether a page holds an edit that was not applied.
  bool HasChanges() const;

 protected:
  void showEvent(QShowEvent* event) override;
  // The window's close box is Cancel, question included.
  void closeEvent(QCloseEvent* event) override;

 private:
  void SelectDefaultPage();
  void Flush();

  QString fDefaultPage;
  bool fFirstShow = true;
  bool fAutoSave = false;
  bool fCloseDecided = false;  // OK or Cancel chose how the window goes
  TEditWatch* fEditWatch;
  std::vector<TBaseConfigPageForm*> fPages;
  std::vector<QString> pageIDs_;
  QTreeWidget* tvMenu_;
  QStackedWidget* pcPages_;
  QPushButton* btnSaveConfig_;
};

}  // namespace velora
