// The Databases and Remote Control pages on a real instance: "Add..." offers the classes
// registered for the lists' items, "Test" connects a copy of the focused database (never the
// list's own, which in the control panel is the live one) and reports the result or the
// connection's error, and saving writes the numbered sections.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <atomic>

#include "application/database.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "config_pages_test_support.h"
#include "gui/databases_config_pages.h"
#include "gui/list_tree_views.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;
using velora::test::TModalResponder;

namespace {

// Connections of every test database, copies included.
std::atomic<int> gConnects{0}, gOpenConnections{0};

// A database that "reaches" any host but "unreachable".
class TPageTestDatabase final : public TConfigObject, public virtual IDatabase {
 public:
  using TConfigObject::TConfigObject;
  // Called here because fHost and the counters still exist in this body; by the time a base
  // destructor runs, the members of this class are already gone.
  ~TPageTestDatabase() override { StopBeforeDestruction(); }
  // The function-local static is built on the first call and every later call returns the same
  // object. The class ID given here is the text that GetObjectClassID returns and that the saved
  // section must show as its Type.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TPageTestDatabase>(
        {ClassIDAttribute("PageTestDatabase"), ClassDescriptionAttribute("Page test database")});
    return info;
  }
  // Ties the stored key "Host" to fHost, on top of the table of TConfigObject passed as the
  // parent. A copy made by the page can only fail like the original if the host travels with it,
  // which the "unreachable" step below relies on.
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TPageTestDatabase>(
        &TConfigObject::PersistentClass(), [](TFieldTable<TPageTestDatabase>& f) {
          f.String(QStringLiteral("Host"), &TPageTestDatabase::fHost);
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
  // The ID follows the host, so it changes with SetHost, and two objects on the same host answer
  // the same ID.
  QString GetUniqueID() override { return GetLocked(fHost); }
  // Stands in for a connection attempt. The host is checked before any counter moves, so a refused
  // attempt leaves gOpenConnections and connected as they were and there is nothing to disconnect
  // afterwards.
  void SetActiveSync() override {
    if (GetLocked(fHost) == QLatin1String("unreachable"))
      throw EMessage(QStringLiteral("Cannot reach the server unreachable"));
    ++gConnects;
    ++gOpenConnections;
    // The two global counters add up all objects, this one counts for a single object. Comparing
    // them shows whether the list's own database or another object was connected.
    ++ownConnects;
    connected = true;
  }
  // Acts only on closing; passing true changes nothing here, since connecting goes through
  // SetActiveSync. The check of connected keeps a second SetActive(false) from lowering
  // gOpenConnections twice, so the count cannot go below zero.
  void SetActive(bool value) override {
    if (!value && connected) {
      connected = false;
      --gOpenConnections;
    }
  }
  void SetHost(const QString& host) { SetLocked(fHost, host); }

  QString fHost;
  int ownConnects = 0;
  bool connected = false;
};

// Has no connection behaviour at all: the remote page is tested only for adding items and writing
// them.
class TPageTestRemote final : public TConfigObject, public virtual IRemote {
 public:
  using TConfigObject::TConfigObject;
  ~TPageTestRemote() override { StopBeforeDestruction(); }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TPageTestRemote>(
        {ClassIDAttribute("PageTestRemote"), ClassDescriptionAttribute("Page test remote")});
    return info;
  }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TPageTestRemote>(
        &TConfigObject::PersistentClass(), [](TFieldTable<TPageTestRemote>& f) {
          // The last argument is the field's default. No test sets fPort, so the "Port=7000"
          // expected in the saved text comes from here.
          f.String(QStringLiteral("Port"), &TPageTestRemote::fPort, "7000");
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
  QString fPort;
};

// Sends a mouse click to the tool button with this object name, so the page runs the same path as
// for a user.
void ClickPageTool(QWidget* page, const char* button) {
  QTest::mouseClick(Find<QToolButton>(page, QString::fromLatin1(button)), Qt::LeftButton);
}

// Rows are counted from 0, so row 0 needs a row count of at least 1; the wait lets the view catch
// up with the list through the event loop. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void FocusDatabaseRow(TBaseListConfigPageForm& page, int row) {
  ASSERT_TRUE(test::RunEventsUntil([&] { return page.TreeView()->Model().rowCount() > row; }));
  page.TreeView()->setCurrentIndex(page.TreeView()->Model().index(row, 0));
}

// Clicks "Test" and gives back the box that answers it, as its icon and text.
QString DatabaseTestAnswer(QWidget* page) {
  QString answer;
  // Must exist before the click, because the box is answered while the click is still being
  // handled.
  TModalResponder responder({[&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // On failure this returns from the lambda only, before the cast result is used; answer then
    // stays empty and matches neither expected text.
    ASSERT_NE(box, nullptr);
    // The prefix folds the icon into the text, so one string comparison checks both: a critical
    // box saying "x" gives "error: x", any other icon gives "x".
    answer = (box->icon() == QMessageBox::Critical ? QStringLiteral("error: ") : QString()) +
             box->text();
    box->accept();
  }});
  ClickPageTool(page, "tbTest");
  EXPECT_TRUE(responder.Done());
  return answer;
}

TEST(DatabasesPage, TestConnectsACopyAndSavingWritesTheSections) {
  // Declared before the page instance, so it is destroyed after it and the folder exists for as
  // long as the instance does.
  QTemporaryDir root;
  test::TPageInstance page(root.path());
  FactoryOf(page.instance)
      .RegisterClass(QString::fromLatin1(IDatabase::IID), CreateAdapter<TPageTestDatabase>(), 0);
  Ref<IDatabaseList> databases = page.instance->GetDatabases();
  TDatabasesConfigPageForm form(nullptr, page.instance, true);
  form.show();
  EXPECT_EQ(form.GetList(), Ref<IBaseList>(databases)) << "the page edits the running list";
  auto* test = Find<QAction>(&form, "acTest");
  EXPECT_FALSE(test->isEnabled()) << "nothing focused";

  ClickPageTool(&form, "tbAdd");
  ASSERT_EQ(databases->GetCount(), 1) << "one registered class is added at once";
  // The list hands out the interface; the cast gets back to the test class and its counters. It
  // also proves that the item was made from the class registered above.
  auto own = std::dynamic_pointer_cast<TPageTestDatabase>(databases->GetItem(0));
  ASSERT_TRUE(own);
  own->SetHost(QStringLiteral("studio-db"));
  FocusDatabaseRow(form, 0);
  EXPECT_TRUE(test->isEnabled());

  // gConnects is never reset, so the test compares with its value before the click rather than
  // with a fixed number.
  const int before = gConnects;
  EXPECT_EQ(DatabaseTestAnswer(&form), QStringLiteral("Database connection OK!"));
  EXPECT_EQ(gConnects, before + 1);
  EXPECT_EQ(own->ownConnects, 0) << "the list's own database is not touched";
  EXPECT_EQ(gOpenConnections, 0) << "the copy was disconnected";

  // The running database gets the bad host, and the copy made for the next click must take it
  // over, or the box would report success again.
  own->SetHost(QStringLiteral("unreachable"));
  EXPECT_EQ(DatabaseTestAnswer(&form),
            QStringLiteral("error: Cannot reach the server unreachable"));
  // The throw happens before the counters are raised, so the earlier connection would be the only
  // one that could still show here.
  EXPECT_EQ(gOpenConnections, 0);
  EXPECT_FALSE(own->connected);

  // Back to the first host, since the section checked below must hold "Host=studio-db".
  own->SetHost(QStringLiteral("studio-db"));
  form.SavePermanently();
  const QString ini = test::IniFileText(page, ccDatabase);
  EXPECT_TRUE(ini.contains(QStringLiteral("[Database0]"))) << ini.toStdString();
  EXPECT_TRUE(ini.contains(QStringLiteral("Type=PageTestDatabase"))) << ini.toStdString();
  EXPECT_TRUE(ini.contains(QStringLiteral("Host=studio-db"))) << ini.toStdString();
  databases->Clear();
}

TEST(RemotesPage, AddOffersTheRegisteredClassAndSavingWritesTheSections) {
  QTemporaryDir root;
  test::TPageInstance page(root.path());
  FactoryOf(page.instance)
      .RegisterClass(QString::fromLatin1(IRemote::IID), CreateAdapter<TPageTestRemote>(), 0);
  Ref<IRemoteController> remotes = page.instance->GetRemoteController();
  TRemotesConfigPageForm form(nullptr, page.instance, true);
  form.show();
  EXPECT_EQ(form.GetList(), Ref<IBaseList>(remotes));
  // Plain findChild is used because the action is expected to be missing: the connection test
  // exists on the database page only.
  EXPECT_EQ(form.findChild<QAction*>(QStringLiteral("acTest")), nullptr);
  // Two clicks give two items of the same class, which must end up in sections 0 and 1 instead of
  // overwriting one another.
  ClickPageTool(&form, "tbAdd");
  ClickPageTool(&form, "tbAdd");
  ASSERT_EQ(remotes->GetCount(), 2);
  form.SavePermanently();
  const QString ini = test::IniFileText(page, ccRemote);
  for (const char* text : {"[Remote0]", "[Remote1]", "Type=PageTestRemote", "Port=7000"})
    EXPECT_TRUE(ini.contains(QLatin1String(text))) << text << "\n" << ini.toStdString();
  // Two items use the numbers 0 and 1, so a section 2 would mean a wrong count.
  EXPECT_FALSE(ini.contains(QStringLiteral("[Remote2]")));
  remotes->Clear();
}

}  // namespace
