// The list configuration page over a real configuration-object list and factory: "Add..." makes
// objects by class (directly with one class, through a menu grouped by category with several),
// the object's form decides whether it joins the list in both add modes, Import reads numbered
// sections up to the first gap, Export writes the selection, and a read-only page refuses edits.
#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "application/config_object_fixtures.h"
#include "application/config_object_list.h"
#include "application/external_code.h"
#include "application/factory.h"
#include "application/instance_services_double.h"
#include "gui/config_form.h"
#include "application/module.h"
#include "gui/list_config_pages.h"
#include "gui/list_tree_views.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;
using velora::test::TModalResponder;
using velora::test::TTestLogger;
using velora::test::TTestRemote;

namespace {

// The kind of object both lists below hold. Classes registered with the factory under this
// identifier are the ones the page can offer, because each list returns the same identifier from
// GetItemGUID.
const QString kKind = QStringLiteral("{6A1B2C3D-0000-1111-2222-333344445555}");

// The plain list used by the fixture. It does not implement IExternalCodeList, so importing into
// it raises no question about library files.
class TRemoteList final : public TConfigObjectList {
 public:
  using TConfigObjectList::TConfigObjectList;
  static const TPersistentClass& PersistentClass() {
    // Built once, on the first call, on top of the base list's persistent class. It adds no fields
    // of its own and only sets the XML node name.
    static const TPersistentClass cls = TPersistentClass::Declare<TRemoteList>(
        &TConfigObjectList::PersistentClass(), [](TFieldTable<TRemoteList>& f) { f.XMLNodeName("Remotes"); });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QStringLiteral("{6A1B2C3D-9999-1111-2222-333344445555}"); }
  QString GetItemGUID() override { return kKind; }
};

// Remotes that may name a library they would load ("Library").
class TPluginList final : public TConfigObjectList, public virtual IExternalCodeList {
 public:
  using TConfigObjectList::TConfigObjectList;
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TPluginList>(
        &TConfigObjectList::PersistentClass(), [](TFieldTable<TPluginList>& f) { f.XMLNodeName("Remotes"); });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QStringLiteral("{6A1B2C3D-8888-1111-2222-333344445555}"); }
  QString GetItemGUID() override { return kKind; }
  // An empty result means that the entry loads nothing. The default for a missing "Library" key is
  // the empty string, so a section without the key and one with an empty value are treated alike.
  QStringList ExternalCodeOf(const Ref<IConfigValues>& iEntry) override {
    const QString library = iEntry->ReadString(QStringLiteral("Library"), QString());
    return library.isEmpty() ? QStringList() : QStringList{library};
  }
};

// The form of the remotes.
class TRemoteForm : public TBaseConfigForm {
 public:
  TRemoteForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data)
      : TBaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {}
  // The two attributes state which objects this form can edit: those that support both
  // IConfigObject and ISerializable.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TRemoteForm, TBaseConfigForm>(
        {SupportsObjectAttribute<IConfigObject>(), SupportsObjectAttribute<ISerializable>()});
    return info;
  }
};

// A class of the kind with a description and category of its own.
template <int N>
class TCategorised : public TConfigObject {
 public:
  using TConfigObject::TConfigObject;
  static const TClassInfo& ClassInfo() {
    // The three arrays are indexed by the template argument, so N must be 0, 1 or 2. Classes 0 and
    // 1 share a category and class 2 has an empty one; the ampersands are there to test the
    // escaping of menu texts.
    static const char* const ids[] = {"First", "Second", "Third"};
    static const char* const descriptions[] = {"First & one", "Second", "Third"};
    static const char* const categories[] = {"In & Out", "In & Out", ""};
    static const TClassInfo info = TClassInfo::Make<TCategorised<N>>(
        {ClassIDAttribute(ids[N]), ClassDescriptionAttribute(descriptions[N]), ClassCategoryAttribute(categories[N])});
    return info;
  }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
};

// Answers the question about plug-in files as the user would, keeping what it was asked.
class TCodeConsentModule : public TModule, public virtual IExternalCodeConsent {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TCodeConsentModule>({ClassIDAttribute("TestCodeConsent")});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  // Records the question as "source: file, file" before answering, so a refused import leaves a
  // trace too. For in.ini with one library the entry reads "<path of in.ini>: /opt/plugins/x.so".
  bool AllowExternalCode(const QString& iSource, const QStringList& iFiles) override {
    asked << iSource + QStringLiteral(": ") + iFiles.join(QStringLiteral(", "));
    return answer;
  }
  QStringList asked;
  // Refuses until a test sets it to true.
  bool answer = false;
};

// The button must exist in the modal window under this object name, because the result of Find is
// used at once.
void Click(QWidget* modal, const char* button) { Find<QPushButton>(modal, QString::fromLatin1(button))->click(); }

// A page over an initially empty list, with one class registered for the list's kind. No form is
// registered here, so the tests that need one add it themselves.
class ListPage : public ::testing::Test {
 protected:
  // The class is registered before SetList so that the page finds it when it receives the list. A
  // test that registers more classes later has to call SetList again.
  ListPage() {
    factory().RegisterClass(kKind, CreateAdapter<TTestRemote>(), 0);
    list_ = CreateObject<TRemoteList>(env_.instance);
    page_ = std::make_unique<TConfigObjectListConfigPageForm>(nullptr, env_.instance, false);
    page_->SetList(list_);
  }
  // The page goes first, while the list it shows and the instance still exist. The list is then
  // emptied before the members are destroyed.
  ~ListPage() override {
    page_.reset();
    list_->Clear();
  }
  IFactory& factory() { return FactoryOf(env_.instance); }
  QAction* Action(const char* name) { return Find<QAction>(page_.get(), QString::fromLatin1(name)); }
  // Gives the name of each TTestRemote and the class ID of anything else, in list order. A
  // TCategorised<1> therefore appears as "Second".
  QStringList Names() {
    QStringList names;
    for (int i = 0; i < list_->GetCount(); ++i)
      if (auto remote = std::dynamic_pointer_cast<TTestRemote>(list_->GetListItem(i))) names << remote->fName;
      else names << list_->GetItem(i)->GetObjectClassID();
    return names;
  }
  // The view's rows follow the list through the event loop, so the row is awaited before it is
  // made current. A failed ASSERT here leaves only this helper, not the calling test.
  void Focus(int row) {
    ASSERT_TRUE(velora::test::RunEventsUntil([&] { return page_->TreeView()->Model().rowCount() > row; }));
    page_->TreeView()->setCurrentIndex(page_->TreeView()->Model().index(row, 0));
  }

  // Declared first and so destroyed last, after the list and the page that were created with its
  // instance.
  test::TServicesTestEnvironment env_;
  Ref<TRemoteList> list_;
  std::unique_ptr<TConfigObjectListConfigPageForm> page_;
};

TEST_F(ListPage, OneClassWithoutAFormIsAddedDirectly) {
  EXPECT_EQ(page_->AddClasses().size(), 1u);
  auto* add = Find<QToolButton>(page_.get(), QStringLiteral("tbAdd"));
  ASSERT_NE(add, nullptr);
  // With a single class there is nothing to choose, so the button has no menu and the action
  // itself creates the object.
  EXPECT_EQ(add->menu(), nullptr);
  ASSERT_TRUE(Action("acAdd")->isEnabled());
  Action("acAdd")->trigger();
  // "Remote" is the name a fresh TTestRemote has. No form is registered, so the object joins the
  // list without any window.
  EXPECT_EQ(Names(), QStringList{"Remote"});
}

TEST_F(ListPage, SeveralClassesShareTheirCategorysMenu) {
  // Together with the fixture's TTestRemote this makes four classes of the kind.
  factory().RegisterClass(kKind, CreateAdapter<TCategorised<0>>(), 0);
  factory().RegisterClass(kKind, CreateAdapter<TCategorised<1>>(), 0);
  factory().RegisterClass(kKind, CreateAdapter<TCategorised<2>>(), 0);
  // Setting the same list again makes the page collect its classes anew and build the menu.
  page_->SetList(list_);
  QMenu* menu = Find<QToolButton>(page_.get(), QStringLiteral("tbAdd"))->menu();
  ASSERT_NE(menu, nullptr);
  QStringList top;
  for (QAction* a : menu->actions()) top << a->text();
  // The category submenu and the classes without a category are sorted together by text. Each
  // ampersand is doubled, since Qt would otherwise take a single one as the mark of a shortcut
  // letter.
  EXPECT_EQ(top, (QStringList{"In && Out", "Test remote", "Third"}));
  QStringList inner;
  for (QAction* a : menu->actions()[0]->menu()->actions()) inner << a->text();
  EXPECT_EQ(inner, (QStringList{"First && one", "Second"}));
  // The category entry only opens a submenu and stands for no class, which its data value of -1
  // shows.
  EXPECT_EQ(menu->actions()[0]->data().toInt(), -1);
  // The first top-level entry is the category and the second entry inside it is TCategorised<1>,
  // whose class ID Names then returns.
  menu->actions()[0]->menu()->actions()[1]->trigger();
  EXPECT_EQ(Names(), QStringList{"Second"});
}

TEST_F(ListPage, CancellingTheNewObjectsFormLeavesTheListInBothModes) {
  // With a form registered for the remotes, AddClick opens it as a modal window instead of adding
  // the object directly.
  factory().RegisterClass(IID_IConfigFormAdapter, CreateConfigFormAdapter<TRemoteForm>(), 0);
  for (bool immediately : {false, true}) {
    SCOPED_TRACE(immediately);
    // The accepted object of the first round would otherwise still be in the list and spoil the
    // counts of the second.
    list_->Clear();
    page_->SetAddImmediately(immediately);
    // A value no list can have. If the form never opened, the comparison below would fail instead
    // of passing by chance with 0.
    int countWhileOpen = -1;
    {
      // The responder has to exist before AddClick, because that call returns only after the modal
      // form has closed.
      TModalResponder responder({[&](QWidget* modal) {
        countWhileOpen = list_->GetCount();
        Click(modal, "btnCancel");
      }});
      page_->AddClick();
    }
    // When adding immediately, the object is already in the list while its form is open, and
    // Cancel has to take it out again. In the other mode it joins only on OK, so the count is
    // still 0.
    EXPECT_EQ(countWhileOpen, immediately ? 1 : 0);
    EXPECT_EQ(list_->GetCount(), 0);
    {
      // The same call answered with OK keeps exactly one object in either mode.
      TModalResponder responder({[&](QWidget* modal) { Click(modal, "btnOK"); }});
      page_->AddClick();
    }
    EXPECT_EQ(list_->GetCount(), 1);
  }
}

TEST_F(ListPage, ImportStopsAtTheFirstMissingSectionAndExportWritesTheSelection) {
  QTemporaryDir dir;
  const QString in = dir.filePath("in.ini");
  QFile file(in);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The lower-case [remote1] shows that section names match regardless of case. Section 2 is
  // absent, so reading ends there and "Three" is never reached.
  file.write("[Remote0]\r\nType=TestRemote\r\nName=Zero\r\n[remote1]\r\nType=TestRemote\r\nName=One\r\n"
             "[Remote3]\r\nType=TestRemote\r\nName=Three\r\n");
  file.close();
  page_->Import(in);
  EXPECT_EQ(Names(), (QStringList{"Zero", "One"}));

  // Focus also waits for both rows to appear, so the index selected next is valid.
  Focus(1);
  page_->TreeView()->selectionModel()->select(page_->TreeView()->Model().index(1, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Brings the enabled state of the actions in line with the new selection before it is checked.
  page_->UpdateActions();
  ASSERT_TRUE(Action("acExport")->isEnabled());
  const QString out = dir.filePath("out.ini");
  page_->Export(out);
  // Emptied so that the names checked next can come only from the exported file.
  list_->Clear();
  page_->Import(out);
  EXPECT_EQ(Names(), QStringList{"One"});
  QFile written(out);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(written.readAll());
  // The exported object was row 1 of the list but is written as section 0. Numbering restarts with
  // the selection; otherwise a later import would find no section 0 and stop at once.
  EXPECT_TRUE(text.contains(QStringLiteral("[Remote0]")));
  EXPECT_TRUE(text.contains(QStringLiteral("Name=One")));
  EXPECT_FALSE(text.contains(QStringLiteral("[Remote1]")));
}

// An imported list whose members would load a library: the user is told the source and the files
// first, and only a yes brings those members in; without a module to ask nothing comes in that
// loads code. Members that load nothing come in either way.
TEST_F(ListPage, ImportedMembersThatLoadALibraryComeInOnlyAfterTheUsersYes) {
  auto plugins = CreateObject<TPluginList>(env_.instance);
  page_->SetList(plugins);
  // The fixture's Names reads list_, while this test works on its own list, so the names are
  // gathered here.
  auto names = [&] {
    QStringList result;
    for (int i = 0; i < plugins->GetCount(); ++i)
      if (auto remote = std::dynamic_pointer_cast<TTestRemote>(plugins->GetListItem(i))) result << remote->fName;
    return result;
  };
  QTemporaryDir dir;
  const QString in = dir.filePath("in.ini");
  QFile file(in);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Remote0]\r\nType=TestRemote\r\nName=Plain\r\n[Remote1]\r\nType=TestRemote\r\nName=Coded\r\n"
             "Library=/opt/plugins/x.so\r\n");
  file.close();
  auto consent = CreateObject<TCodeConsentModule>(env_.instance);
  // The page finds whoever answers the question among the modules of the instance, so the module
  // is added before the import.
  env_.instance->Modules().Add(consent);

  page_->Import(in);
  // One question for the whole import, naming only the library of "Coded". "Plain" has no library
  // and is not mentioned.
  EXPECT_EQ(consent->asked, QStringList{in + QStringLiteral(": /opt/plugins/x.so")});
  // The refusal drops the one member that loads code and leaves the rest of the import intact.
  EXPECT_EQ(names(), QStringList{"Plain"});

  plugins->Clear();
  consent->answer = true;
  page_->Import(in);
  // The same file is asked about again: the earlier answer is not remembered between imports.
  EXPECT_EQ(consent->asked.size(), 2);
  EXPECT_EQ(names(), (QStringList{"Plain", "Coded"}));

  // Without a module to ask, the result equals a refusal, although the last answer given was yes.
  env_.instance->Modules().Clear();
  plugins->Clear();
  page_->Import(in);
  EXPECT_EQ(names(), QStringList{"Plain"});
}

TEST_F(ListPage, ReadOnlyRefusesEveryEditIncludingImport) {
  list_->Add(CreateObject<TTestRemote>(env_.instance));
  Focus(0);
  // Selected before the page becomes read-only. The actions are then disabled because of that
  // state and not for want of a selection, and Export has something to write.
  page_->TreeView()->selectionModel()->select(page_->TreeView()->Model().index(0, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  page_->SetReadOnly(true);
  EXPECT_TRUE(page_->TreeView()->ReadOnly());
  for (const char* name : {"acAdd", "acConfigure", "acRemove", "acImport"}) EXPECT_FALSE(Action(name)->isEnabled()) << name;
  // Export only reads the list, so it stays available.
  EXPECT_TRUE(Action("acExport")->isEnabled());
  QTemporaryDir dir;
  const QString in = dir.filePath("in.ini");
  QFile file(in);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Remote0]\r\nType=TestRemote\r\nName=Zero\r\n");
  file.close();
  // The methods are called directly, past the disabled actions, so each must refuse by itself. No
  // responder is installed, so none of them may open a window here.
  page_->Import(in);
  page_->AddClick();
  page_->RemoveClick();
  EXPECT_EQ(list_->GetCount(), 1);

  page_->SetReadOnly(false);
  // The object is still selected, so leaving the read-only state is enough to enable the entries
  // that need a selection.
  for (const char* name : {"acAdd", "acConfigure", "acRemove", "acImport"}) EXPECT_TRUE(Action(name)->isEnabled()) << name;
  // Remove asks first; No keeps the object.
  {
    // Closing the question without pressing a button counts as No.
    TModalResponder responder({[](QWidget* modal) { modal->close(); }});
    page_->RemoveClick();
  }
  EXPECT_EQ(list_->GetCount(), 1);
}

// Not a check: pictures of the list page and of a configuration form (see screenshots_test.cpp).
TEST_F(ListPage, DISABLED_Screenshot) {
  // The DISABLED_ prefix keeps this out of normal runs. When it is run on request, the target
  // folder must come from the environment.
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("VELORA_SCREENSHOT_DIR"));
  const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
  for (const char* name : {"Studio desk", "Telephone hybrid"}) {
    auto remote = CreateObject<TTestRemote>(env_.instance);
    remote->fName = QString::fromLatin1(name);
    list_->Add(remote);
  }
  Focus(0);
  page_->resize(480, 300);
  page_->show();
  // The condition is never met, so events run for the full 300 and the page can be laid out and
  // painted before it is grabbed.
  velora::test::RunEventsUntil([] { return false; }, 300);
  ASSERT_TRUE(page_->grab().save(dir + "/list_config_page.png"));
  // The form is built directly and shown without a modal loop, so the code can go on to grab its
  // picture.
  TRemoteForm form(nullptr, env_.instance, list_->GetListItem(0), nullptr);
  form.resize(360, 200);
  form.show();
  velora::test::RunEventsUntil([] { return false; }, 300);
  ASSERT_TRUE(form.grab().save(dir + "/config_form.png"));
}

}  // namespace
