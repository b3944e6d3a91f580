// The client connection's form offscreen against a real server slot on loopback: the typed
// address, the port field taking digits only, "Test login" enabled by a token and answered by the
// server, and "Sign in..." filling in a token that the server knows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "application/factory.h"
#include "application/net_clients.h"
#include "dbserver/db_client.h"
#include "dbserver/db_server_slot.h"
#include "dbserver_ui/db_client_form.h"
#include "dbserver/rest_test_support.h"
#include "dbserver_ui/db_server_window.h"
#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"

namespace velora::test {
namespace {

QLineEdit* ClientEdit(QWidget* form, const char* name) {
  auto* edit = form->findChild<QLineEdit*>(QLatin1String(name));
  EXPECT_TRUE(edit) << name;
  return edit;
}

void TypeInto(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// Answers a message box: notes its text, then closes it.
TModalResponder::TAction NoteText(QStringList& texts) {
  return [&texts](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    texts << (box ? box->text() : modal->windowTitle());
    if (box && !box->buttons().isEmpty()) {
      box->buttons().first()->click();
    } else {
      modal->close();
    }
  };
}

class DBClientFormTest : public DBConnectionFixture {
protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    served = Connected();
    slot = CreateObject<TDBServerSlot>(Ref<IInstanceData>(instance), std::dynamic_pointer_cast<ILocalDBConnection>(served));
    slot->SetServerMode(smHTTP);
    slot->SetPort(0);
    slot->SetActive(true);
    slot->SetEnabled(true);
    ASSERT_TRUE(slot->IsServing()) << slot->GetStartError().toStdString();
    auth = std::make_unique<TVeloraAuthManager>(Ref<IInstanceData>(instance), slot->GetScope());
    userID = AddUser(TSimpleAuthManager::CreateDBConnection(auth->DBFile()), QStringLiteral("dj"), QStringLiteral("pw"), auth->ScopeID(),
                     QStringLiteral("{\"UserLevel\":\"DJ\"}"));
    client = CreateObject<TDBClientDatabase>(Ref<IInstanceData>(instance));
    client->SetHost(QStringLiteral("127.0.0.1"));
    client->SetUseSSL(false);
    client->SetPort(slot->ServingPort());
    client->SetDatabaseID(dbid);
    FactoryOf(instance).RegisterClass(IID_IConfigFormAdapter, CreateConfigFormAdapter<TDBClientDatabaseConfigForm>(), 0);
  }
  void TearDown() override {
    form.reset();
    client.reset();
    slot.reset();
    auth.reset();
    served.reset();
    DBConnectionFixture::TearDown();
  }
  void Open() {
    Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(instance, client);
    ASSERT_TRUE(adapter);
    form.reset(adapter->CreateEmbeddedConfigForm(nullptr, instance, client, nullptr));
    form->SetEmbedded(false);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  QPushButton* Button(const char* name) { return form->findChild<QPushButton*>(QLatin1String(name)); }

  Ref<TBaseDBConnection> served;
  Ref<TDBServerSlot> slot;
  std::unique_ptr<TVeloraAuthManager> auth;
  int userID = 0;
  Ref<TDBClientDatabase> client;
  std::unique_ptr<TBaseConfigForm> form;
};

TEST_P(DBClientFormTest, AddressPortAndTokenAreEditedAndSaved) {
  Open();
  ASSERT_TRUE(dynamic_cast<TDBClientDatabaseConfigForm*>(form.get()));
  auto* form_ = static_cast<TDBClientDatabaseConfigForm*>(form.get());
  EXPECT_EQ(ClientEdit(form.get(), "edHost")->text(), QStringLiteral("127.0.0.1"));
  EXPECT_FALSE(Button("btnTestLogin")->isEnabled());
  TypeInto(ClientEdit(form.get(), "edPort"), QStringLiteral("9a8b4c0"));
  EXPECT_EQ(ClientEdit(form.get(), "edPort")->text(), QStringLiteral("9840"));
  auto* ssl = form->findChild<QCheckBox*>(QStringLiteral("chkUseSSL"));
  QTest::mouseClick(ssl, Qt::LeftButton, {}, QPoint(6, ssl->height() / 2));
  TypeInto(ClientEdit(form.get(), "edPath"), QStringLiteral("/db"));
  EXPECT_EQ(form_->Address(QStringLiteral("/auth/token")), QStringLiteral("https://127.0.0.1:9840/db/auth/token"));
  TypeInto(ClientEdit(form.get(), "edToken"), QStringLiteral("abc"));
  EXPECT_TRUE(Button("btnTestLogin")->isEnabled());
  form->Save();
  EXPECT_EQ(client->GetPort(), 9840);
  EXPECT_TRUE(client->GetUseSSL());
  EXPECT_EQ(client->GetPath(), QStringLiteral("/db"));
  EXPECT_EQ(client->GetToken(), QStringLiteral("abc"));
  EXPECT_EQ(client->BaseURL(), QStringLiteral("https://127.0.0.1:9840/db/api/v1"));
}

TEST_P(DBClientFormTest, SignInFillsATokenThatTestLoginAcceptsAndLearnsTheDatabaseID) {
  // A new connection knows no database ID: the server tells it.
  client->SetDatabaseID({});
  Open();
  auto* form_ = static_cast<TDBClientDatabaseConfigForm*>(form.get());
  QStringList texts;
  TModalResponder responder({[](QWidget* signIn) {
                               EXPECT_EQ(signIn->objectName(), QStringLiteral("SignInForm"));
                               QTest::keyClicks(signIn->findChild<QLineEdit*>(QStringLiteral("edUser")), QStringLiteral("dj"));
                               QTest::keyClicks(signIn->findChild<QLineEdit*>(QStringLiteral("edPassword")), QStringLiteral("pw"));
                               QTest::keyClick(signIn, Qt::Key_Return);
                             },
                             NoteText(texts)});
  QTest::mouseClick(Button("btnSignIn"), Qt::LeftButton);
  const QString token = ClientEdit(form.get(), "edToken")->text();
  ASSERT_EQ(token.size(), kTokenLength) << token.toStdString();
  TAuthInfo info;
  EXPECT_TRUE(auth->AuthToken(token, info));
  EXPECT_EQ(info.UserID, userID);
  EXPECT_EQ(form_->DatabaseID(), dbid);
  form->Save();
  EXPECT_EQ(client->GetDatabaseID(), dbid);
  QTest::mouseClick(Button("btnTestLogin"), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(texts, QStringList{QStringLiteral("Login OK.")});

  // A token the server does not know fails the test with the server's refusal.
  QStringList refused;
  TModalResponder second({NoteText(refused)});
  TypeInto(ClientEdit(form.get(), "edToken"), QStringLiteral("unknown"));
  QTest::mouseClick(Button("btnTestLogin"), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return second.Done() && !QApplication::activeModalWidget(); }));
  ASSERT_EQ(refused.size(), 1);
  EXPECT_TRUE(refused[0].contains(QLatin1String("401"))) << refused[0].toStdString();
}

TEST_P(DBClientFormTest, OverHTTPSTheServersCertificateIsShownAndPinnedOnlyWhenTrusted) {
  slot->SetServerMode(smBoth);
  slot->SetSSLPort(0);
  ASSERT_TRUE(slot->IsServing()) << slot->GetStartError().toStdString();
  client->SetUseSSL(true);
  client->SetPort(slot->ServingSSLPort());
  Open();
  auto* form_ = static_cast<TDBClientDatabaseConfigForm*>(form.get());
  const QString fingerprint = TIdHTTPEx::PeerCertificateFingerprint(form_->Address(QStringLiteral("/api/v1")));
  // Not trusted: nothing is sent, nothing kept.
  QStringList texts;
  TModalResponder declined({[&texts](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_TRUE(box);
    texts << box->text();
    box->button(QMessageBox::No)->click();
  }});
  QTest::mouseClick(Button("btnSignIn"), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return declined.Done() && !QApplication::activeModalWidget(); }));
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0].contains(TIdHTTPEx::FormatFingerprint(fingerprint))) << texts[0].toStdString();
  EXPECT_TRUE(form_->Fingerprint().isEmpty());
  EXPECT_TRUE(ClientEdit(form.get(), "edToken")->text().isEmpty());

  // Trusted: the sign-in goes through, the token works, and the fingerprint is saved.
  TModalResponder trusted({[](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click(); },
                           [](QWidget* signIn) {
                             QTest::keyClicks(signIn->findChild<QLineEdit*>(QStringLiteral("edUser")), QStringLiteral("dj"));
                             QTest::keyClicks(signIn->findChild<QLineEdit*>(QStringLiteral("edPassword")), QStringLiteral("pw"));
                             QTest::keyClick(signIn, Qt::Key_Return);
                           }});
  QTest::mouseClick(Button("btnSignIn"), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return trusted.Done() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(ClientEdit(form.get(), "edToken")->text().size(), kTokenLength);
  QStringList ok;
  TModalResponder login({NoteText(ok)});
  QTest::mouseClick(Button("btnTestLogin"), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return login.Done() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(ok, QStringList{QStringLiteral("Login OK.")});
  form->Save();
  EXPECT_EQ(client->GetCertificateFingerprint(), fingerprint);
  // Another port is another server: trusted anew.
  TypeInto(ClientEdit(form.get(), "edPort"), QStringLiteral("1"));
  EXPECT_TRUE(form_->Fingerprint().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(SQLite, DBClientFormTest, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
