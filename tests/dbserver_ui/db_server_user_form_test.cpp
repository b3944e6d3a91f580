// "Configure Database User" offscreen: offered by the server's module for a configuration-kept
// user, its fields filled from the user, the password written only when typed (as a hash), the
// random password, and the permission form of the registry embedded in its tab and saved first.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/instance_data.h"
#include "dbserver/db_server_user.h"
#include "dbserver_ui/db_server_user_form.h"
#include "dbserver_ui/db_server_window.h"
#include "gui/gui_test_support.h"
#include "model/core_module.h"
#include "musicdb/db_templates.h"

namespace velora::test {
namespace {

// A permission form as the database windows offer one: the user level as a list. When it saves it
// notes the login the user holds at that moment.
QStringList gSaves;
// The registry's adapter creates the form, so the test can't hand it a recorder. These two globals
// take that place, and the fixture sets and clears them around each test.
IDBServerUser* gUser = nullptr;

class TLevelForm : public TBaseConfigForm {
public:
  TLevelForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data)
      : TBaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {
    level = new QComboBox(MainPanel());
    level->setObjectName(QStringLiteral("cbUserLevel"));
    level->addItems(TEnum<TDBUserLevel>::Captions());
    MainLayout()->addWidget(level);
  }
  // IDBPermissions is named as the supported object, which is how a lookup for a user's
  // permissions can arrive at this form. The static local gives every caller the same description.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TLevelForm, TBaseConfigForm>({SupportsObjectAttribute<IDBPermissions>()});
    return info;
  }
  // Loading and saving both treat the list index as the ordinal of TDBUserLevel, so the captions
  // must stay in the order of the enum.
  void DoLoad() override { level->setCurrentIndex(int(std::dynamic_pointer_cast<IDBPermissions>(fObject)->GetUserLevel())); }
  void DoSave() override {
    // The login is noted before the level is written. Had the outer form already stored its own
    // fields, the new login would be recorded here.
    gSaves << (gUser ? gUser->GetLogin() : QString());
    std::dynamic_pointer_cast<IDBPermissions>(fObject)->SetUserLevel(TDBUserLevel(level->currentIndex()));
  }
  QComboBox* level;
};

// A missing widget is recorded as a failure and returned as null. EXPECT is needed here, since
// ASSERT can't be used in a function that returns a value.
template <class T>
T* FindIn(QWidget* parent, const QString& name) {
  T* widget = parent->findChild<T*>(name);
  EXPECT_TRUE(widget) << name.toStdString();
  return widget;
}

class DBServerUserFormTest : public ::testing::Test {
protected:
  // Creating the user needs the factory of an initialized instance. A constructor can't use
  // ASSERT, so a failed cast merely leaves user null, and each test checks it first.
  DBServerUserFormTest() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &modules);
    instance->Initialize();
    user = std::dynamic_pointer_cast<TDBServerUser>(
        instance->GetFactory()->CreateObject(QString::fromLatin1(IDBServerUser::IID), 0));
    if (user) {
      // The low number of rounds keeps hashing quick. It is set ahead of SetPassword so that the
      // first password is covered too.
      user->SetPasswordRounds(1000);
      user->SetLogin(QStringLiteral("dj1"));
      user->SetPassword(QStringLiteral("old"));
      user->SetDescription(QStringLiteral("Mornings"));
    }
    gSaves.clear();
    gUser = user.get();
  }
  // The form goes first because it works on the user, then the global pointer and the user, and
  // the instance is finalized when nothing created from it is held here any more.
  ~DBServerUserFormTest() override {
    form.reset();
    gUser = nullptr;
    user.reset();
    instance->Finalize();
  }
  // The form is looked up through the registry, as for any configurable object. It is created
  // embedded and then switched to a window of its own, which gives it the buttons that ClickOK
  // needs. A second call replaces the earlier form, so a test can save and load again.
  void Open() {
    Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(instance, user);
    ASSERT_TRUE(adapter);
    form.reset(adapter->CreateEmbeddedConfigForm(nullptr, instance, user, nullptr));
    form->SetEmbedded(false);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  // Text goes in as key events, so the field's own input handling takes part. Delete clears the
  // selection first, which also makes an empty text work, as keyClicks then sends nothing. The
  // final comparison catches characters the field refused.
  void Type(const QString& name, const QString& text) {
    auto* edit = FindIn<QLineEdit>(form.get(), name);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    EXPECT_EQ(edit->text(), text);
  }
  // The dialog's own OK (an embedded form keeps hidden buttons of its own).
  void ClickOK() {
    for (QPushButton* button : form->findChildren<QPushButton*>(QStringLiteral("btnOK")))
      if (button->isVisible()) {
        QTest::mouseClick(button, Qt::LeftButton);
        // One click is enough, and the loop must not go on to press another form's button.
        return;
      }
    ADD_FAILURE() << "no visible OK";
  }

  // Members are destroyed in reverse order, so the folder and the module list, declared first,
  // outlive the instance that was given their path and address.
  QTemporaryDir root;
  const TModuleClassList modules{&TCoreModule::ModuleClass(), &TMusicDBModule::ModuleClass(), &TDBServerModule::ModuleClass()};
  Ref<TInstanceData> instance;
  Ref<TDBServerUser> user;
  std::unique_ptr<TBaseConfigForm> form;
};

TEST_F(DBServerUserFormTest, LoadsAndSavesWithoutTouchingThePasswordUnlessTyped) {
  ASSERT_TRUE(user);
  Open();
  ASSERT_TRUE(dynamic_cast<TDBServerUserConfigForm*>(form.get()));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Configure Database User"));
  EXPECT_EQ(FindIn<QLineEdit>(form.get(), QStringLiteral("edLogin"))->text(), QStringLiteral("dj1"));
  EXPECT_EQ(FindIn<QLineEdit>(form.get(), QStringLiteral("edDescription"))->text(), QStringLiteral("Mornings"));
  EXPECT_TRUE(FindIn<QLineEdit>(form.get(), QStringLiteral("edPassword"))->text().isEmpty());
  // Without a permission form in the registry the tab says so.
  EXPECT_TRUE(FindIn<QLabel>(form.get(), QStringLiteral("lblNoPermissionForm")));

  // The stored hash is the yardstick: it must be identical after a save with an empty password
  // field and different after one with a typed password.
  const QString hash = user->GetPassword();
  Type(QStringLiteral("edLogin"), QStringLiteral("dj2"));
  Type(QStringLiteral("edDescription"), QString());
  ClickOK();
  EXPECT_EQ(user->GetLogin(), QStringLiteral("dj2"));
  EXPECT_EQ(user->GetCaption(), QStringLiteral("dj2"));
  EXPECT_EQ(user->GetPassword(), hash);
  // The old password still works under the new login, so renaming the user doesn't invalidate the
  // hash.
  EXPECT_TRUE(user->Authenticate(QStringLiteral("dj2"), QStringLiteral("old")));

  // Opening again loads the renamed user with an empty password field, so this save differs from
  // the first by the typed password alone.
  Open();
  Type(QStringLiteral("edPassword"), QStringLiteral("new one"));
  ClickOK();
  EXPECT_NE(user->GetPassword(), hash);
  EXPECT_FALSE(user->GetPassword().contains(QLatin1String("new one")));
  EXPECT_TRUE(user->Authenticate(QStringLiteral("dj2"), QStringLiteral("new one")));
  EXPECT_FALSE(user->Authenticate(QStringLiteral("dj2"), QStringLiteral("old")));
}

// The field starts masked and turns readable once a number is generated, as the operator has to
// pass it on. The last number must then be the one that is saved.
TEST_F(DBServerUserFormTest, GenerateRandomGivesAnEightDigitNumberInClearText) {
  ASSERT_TRUE(user);
  Open();
  auto* password = FindIn<QLineEdit>(form.get(), QStringLiteral("edPassword"));
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  QStringList seen;
  for (int i = 0; i < 20; ++i) {
    QTest::mouseClick(FindIn<QPushButton>(form.get(), QStringLiteral("btnGenerate")), Qt::LeftButton);
    bool ok = false;
    const int value = password->text().toInt(&ok);
    // The bounds are exactly the eight-digit numbers without a leading zero: 01234567 would
    // convert to 1234567 and fail.
    EXPECT_TRUE(ok && value >= 10000000 && value <= 99999999) << password->text().toStdString();
    seen << password->text();
  }
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
  // Repeats among the 20 numbers are allowed. The check only rules out a generator that gives the
  // same number each time.
  seen.removeDuplicates();
  EXPECT_GT(seen.size(), 1);
  const QString generated = password->text();
  ClickOK();
  EXPECT_TRUE(user->Authenticate(QStringLiteral("dj1"), generated));
}

TEST_F(DBServerUserFormTest, EmbedsTheRegistrysPermissionFormAndSavesItFirst) {
  ASSERT_TRUE(user);
  // Registration has to come before Open, which expects the permission form to be in place when
  // the window shows. The first test covers the tab without it.
  FactoryOf(instance).RegisterClass(IID_IConfigFormAdapter, CreateConfigFormAdapter<TLevelForm>(), 0);
  Open();
  auto* embedded = static_cast<TDBServerUserConfigForm*>(form.get())->PermissionsForm();
  ASSERT_TRUE(embedded);
  EXPECT_TRUE(embedded->Embedded());
  EXPECT_EQ(embedded->parentWidget()->objectName(), QStringLiteral("tsPermissions"));
  // The search starts at the outer form and goes down through its children, so finding the list
  // here also shows that the permission form lies inside it.
  auto* level = FindIn<QComboBox>(form.get(), QStringLiteral("cbUserLevel"));
  EXPECT_EQ(level->currentIndex(), int(ulReadOnly));
  level->setCurrentIndex(int(ulDJ));
  Type(QStringLiteral("edLogin"), QStringLiteral("dj9"));
  // One click saves both forms. The list below tells the order and the number of saves: "dj1"
  // alone means permissions first and once, while "dj9" would mean the login was written before
  // them.
  ClickOK();
  // The permissions were written while the user still had its old login.
  EXPECT_EQ(gSaves, QStringList{QStringLiteral("dj1")});
  EXPECT_EQ(user->GetPermissions()->GetUserLevel(), ulDJ);
  EXPECT_EQ(user->GetLogin(), QStringLiteral("dj9"));
}

}  // namespace
}  // namespace velora
