// The "Databases" and "Remote Control" pages: the instance's own database list and remote
// controller in the list page, so adding, removing and configuring change the running lists at
// once; saving permanently writes them as numbered sections ("Database%d" of category "database",
// "Remote%d" of category "remote").
#pragma once

#include "gui/list_config_pages.h"

namespace velora {

class IDatabase;

// Connects a new object of the database's class with the database's values, then frees it, so
// that a test never disturbs the database itself (in the control panel that is the one playout
// uses). Raises the connection's error; the copy is disconnected either way.
void TestDatabaseConnection(const Ref<IInstanceData>& instance, const Ref<IDatabase>& database);

class TDatabasesConfigPageForm : public TConfigObjectListConfigPageForm {
 public:
  TDatabasesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void UpdateActions() override;
  void SavePermanently() override;
  // "Test": connects a copy of the focused database and says whether that worked.
  void TestClick();

 private:
  QAction* acTest_ = nullptr;
};

class TRemotesConfigPageForm : public TConfigObjectListConfigPageForm {
 public:
  TRemotesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void SavePermanently() override;
};

}  // namespace velora
