// The password prompt driven by keystrokes, the check-list menu, and the sign-in posting its form
// fields to a local HTTPS server whose certificate the test trusts for that connection only.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "application/instance_services_double.h"
#include "application/net_clients.h"
#include "application/net_peers.h"
#include "gui/sign_in_forms.h"
#include "gui_test_support.h"

using namespace velora;
using test::Find;
using test::TModalResponder;

namespace {

// Tests code that blocks in a modal window by giving a responder a list of actions beforehand;
// while the tested call waits, the responder hands each window that opens to the next action.
// Type, Acknowledge and SignIn build such actions, and the tests then compare the call's result
// with what the actions collected. The check-list menu needs no responder, as its actions are
// triggered directly. The sign-in tests also start a small local server whose token echoes the
// request, so one string shows what was sent.
TModalResponder::TAction Type(const QString& text) {
  return [text](QWidget* modal) {
    auto* edit = Find<QLineEdit>(modal, "edPassword");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  };
}

// Keeps the pointer, so the list must outlive the responder that runs the action.
TModalResponder::TAction Acknowledge(QStringList* messages) {
  return [messages](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    *messages << box->text();
    box->accept();
  };
}

}  // namespace

TEST(PasswordCheck, EmptyPasswordNeverAsks) {
  // With an empty script there is no answer ready for a window; the count below confirms that none
  // was needed.
  TModalResponder responder({});
  EXPECT_TRUE(TPasswordCheckForm::CheckPassword(QString()));
  EXPECT_EQ(responder.Answered(), 0);
}

TEST(PasswordCheck, WrongEntriesAreToldAndAskedAgainUntilTheExactPassword) {
  QStringList messages;
  // Three near misses: wrong case, a trailing space and an empty entry. Each one costs a message
  // box and a new prompt, so seven windows are answered before the call returns.
  TModalResponder responder({Type("secret"), Acknowledge(&messages), Type("Secret "), Acknowledge(&messages),
                             Type(""), Acknowledge(&messages), Type("Secret")});
  EXPECT_TRUE(TPasswordCheckForm::CheckPassword("Secret"));
  // This constructor makes a list of three equal strings, one for each wrong entry.
  EXPECT_EQ(messages, QStringList(3, "Invalid password. Try again."));
  EXPECT_TRUE(responder.Done());
  EXPECT_EQ(responder.Seen().first(), "Enter Password");
}

TEST(PasswordCheck, CancelAnswersFalse) {
  QStringList messages;
  // Escape answers the second prompt; the message count of one below shows that cancelling adds no
  // message of its own.
  TModalResponder responder({Type("no"), Acknowledge(&messages), [](QWidget* modal) {
                               QTest::keyClick(modal, Qt::Key_Escape);
                             }});
  EXPECT_FALSE(TPasswordCheckForm::CheckPassword("Secret"));
  EXPECT_EQ(messages.size(), 1);
}

TEST(CheckListMenu, ThreeEntriesAndResetToTheStateWhenAttached) {
  QListWidget box;
  for (int i = 0; i < 4; ++i) {
    auto* item = new QListWidgetItem(QStringLiteral("Option %1").arg(i), &box);
    // Odd rows are ticked, so the state at the first attachment reads -x-x.
    item->setCheckState(i % 2 ? Qt::Checked : Qt::Unchecked);
  }
  box.item(2)->setFlags(box.item(2)->flags() & ~Qt::ItemIsEnabled);  // disabled ones change too
  // Gives one character per row from the top, x for ticked and - for anything else.
  auto states = [&] {
    QString s;
    for (int i = 0; i < box.count(); ++i) s += box.item(i)->checkState() == Qt::Checked ? 'x' : '-';
    return s;
  };
  TCheckListBoxPopupMenu* menu = AttachCheckListBoxPopupMenu(&box);
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (QAction* a : menu->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Select all", "Select none", "Reset selection"}));

  // Changed before the second attachment on purpose: if that call remembered the state anew, the
  // reset below would give xx-x instead of -x-x.
  box.item(0)->setCheckState(Qt::Checked);
  EXPECT_EQ(AttachCheckListBoxPopupMenu(&box), menu);  // a second filling keeps the first menu
  EXPECT_EQ(box.findChildren<TCheckListBoxPopupMenu*>().size(), 1);
  menu->actions()[0]->trigger();
  EXPECT_EQ(states(), "xxxx");
  menu->actions()[1]->trigger();
  EXPECT_EQ(states(), "----");
  menu->actions()[2]->trigger();
  EXPECT_EQ(states(), "-x-x");
  // Items added later than the remembered state keep theirs.
  (new QListWidgetItem("late", &box))->setCheckState(Qt::Checked);
  // The remembered state covers four rows, so the fifth keeps its tick.
  menu->actions()[2]->trigger();
  EXPECT_EQ(states(), "-x-xx");
}

namespace {

// An HTTPS server that answers every POST with a token made of the form fields it received.
const char* kTokenServer = R"PY(
import sys, ssl, json, urllib.parse, http.server as hs
d = sys.argv[1]; tls = sys.argv[2] == "tls"
class H(hs.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode("utf-8")
        f = urllib.parse.parse_qs(body, keep_blank_values=True)
        token = "|".join([f["grant_type"][0], f["username"][0], f["password"][0], self.headers["Content-Type"]])
        data = json.dumps({"token_type": "bearer", "access_token": token}).encode("utf-8")
        self.send_response(200); self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data))); self.end_headers(); self.wfile.write(data)
)PY";

// Captures copies of both strings, because the action runs after this function has returned.
// Return in the password field submits the form.
TModalResponder::TAction SignIn(const QString& user, const QString& password) {
  return [=](QWidget* modal) {
    EXPECT_EQ(modal->windowTitle(), "Sign In");
    // Typed as text: QTest's key clicks know ASCII only.
    Find<QLineEdit>(modal, "edUser")->insert(user);
    Find<QLineEdit>(modal, "edPassword")->insert(password);
    QTest::keyClick(Find<QLineEdit>(modal, "edPassword"), Qt::Key_Return);
  };
}

}  // namespace

TEST(SignIn, PostsTheFormFieldsOverVerifiedTlsAndReadsTheAccessToken) {
  test::TServicesTestEnvironment env;
  QTemporaryDir dir;
  ASSERT_TRUE(test::MakeTestCertificate(dir.path()));
  test::TPythonPeer server;
  // The script reads the folder and the mode from its arguments, in this order.
  ASSERT_TRUE(server.Start(dir.path(), test::ServeHttpScript(kTokenServer), {dir.path(), "tls"}));
  const QString url = QStringLiteral("https://127.0.0.1:%1/token").arg(server.Port());
  const QString cert = dir.path() + "/cert.pem";

  // A value from before the call, so the test can tell that it is replaced.
  QString token = "old";
  {
    // The password holds a non-ASCII letter as well as & and =, which separate fields in a form
    // body. It comes back whole only if it was encoded before posting.
    TModalResponder responder({SignIn("anna", "p\u00e4ss&word=1")});
    ASSERT_TRUE(RequestAccessToken(env.instance, url, token, cert));
  }
  EXPECT_EQ(token, "password|anna|p\u00e4ss&word=1|application/x-www-form-urlencoded");

  // Without trusting the server's own certificate the connection is refused.
  {
    TModalResponder responder({SignIn("anna", "x")});
    // Same server, but no certificate argument. The token held the previous answer, so the empty
    // string afterwards shows that a failed request clears it.
    EXPECT_THROW(RequestAccessToken(env.instance, url, token), ENetError);
    EXPECT_EQ(token, "");
  }
  // Cancel: false, nothing sent.
  {
    TModalResponder responder({[](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); }});
    // Set again so that the clearing on cancel can be seen; cancelling is reported by the return
    // value, not by an exception.
    token = "old";
    EXPECT_FALSE(RequestAccessToken(env.instance, url, token, cert));
    EXPECT_EQ(token, "");
  }
}

TEST(SignIn, PlainHttpIsRefusedExceptOnLoopback) {
  test::TServicesTestEnvironment env;
  QTemporaryDir dir;
  test::TPythonPeer server;
  ASSERT_TRUE(server.Start(dir.path(), test::ServeHttpScript(kTokenServer), {dir.path(), "plain"}));
  QString token;
  {
    TModalResponder responder({});
    EXPECT_THROW(RequestAccessToken(env.instance, "http://user:pw@auth.example.org/token", token), ENetError);
    EXPECT_EQ(responder.Answered(), 0);  // the form is not even shown
    // EXPECT_THROW swallows the exception, so the call is repeated to read its message. The
    // password inside the address must not appear there.
    try {
      RequestAccessToken(env.instance, "http://user:pw@auth.example.org/token", token);
    } catch (const ENetError& e) {
      EXPECT_FALSE(e.Message().contains("pw")) << e.Message().toStdString();
    }
  }
  TModalResponder responder({SignIn("bob", "pw")});
  // The loopback host is given by name here, where the TLS test uses the numeric address.
  ASSERT_TRUE(RequestAccessToken(env.instance, QStringLiteral("http://localhost:%1/t").arg(server.Port()), token));
  EXPECT_EQ(token, "password|bob|pw|application/x-www-form-urlencoded");
}
