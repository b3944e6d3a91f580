// The e-mail page (typed values, the test mail through a local SMTP server, and no password over a
// connection without TLS) and the serial ports page (per-port values as typed and stored).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "application/net_peers.h"
#include "application/ssl_email.h"
#include "config_pages_test_support.h"
#include "gui/serial_ports_config_page.h"
#include "gui/smtp_config_page.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;
using velora::test::TModalResponder;

namespace {

const QString kSMTP = QStringLiteral("SMTP");

TEST(SMTPPage, TypedValuesAreStoredAsTheirKinds) {
  QTemporaryDir root;
  // Written before the page's instance opens the same folder, so the form starts with the unknown
  // value already stored.
  test::PresetConfig(root.path(), [](IConfiguration& config) {
    config.WriteString(ccMain, kSMTP, "Encryption", "Carrier pigeon");
  });
  test::TPageInstance page(root.path());
  TSMTPConfigPageForm form(nullptr, page.instance, false);
  auto* encryption = Find<QComboBox>(&form, "cbEncryption");
  // An unknown stored encryption shows the first entry.
  EXPECT_EQ(encryption->currentText(), QStringLiteral("none"));
  EXPECT_EQ(encryption->count(), 3);
  EXPECT_EQ(Find<QLineEdit>(&form, "edSenderAddress")->text(), DefaultSenderAddress());
  EXPECT_EQ(Find<QLineEdit>(&form, "edPort")->text(), QStringLiteral("25"));

  struct Case {
    const char* port;
    int stored;
  };
  // Text that is not a number and an empty field both give the default port 25. The valid 587
  // stands between them, so the last 25 cannot be a leftover of the first.
  for (const Case& c : {Case{"abc", 25}, Case{"587", 587}, Case{"", 25}}) {
    SCOPED_TRACE(c.port);
    test::TypeInto(Find<QLineEdit>(&form, "edPort"), QString::fromLatin1(c.port));
    form.SavePermanently();
    // The fallback -1 would show if no port had been written at all.
    EXPECT_EQ(page.Config().ReadInteger(ccMain, kSMTP, "Port", -1), c.stored);
  }
  encryption->setCurrentIndex(1);
  test::TypeInto(Find<QLineEdit>(&form, "edPassword"), "s3cret");
  form.SavePermanently();
  const QString ini = test::IniFileText(page, ccMain);
  EXPECT_TRUE(ini.contains(QStringLiteral("Encryption=STARTTLS"))) << ini.toStdString();
  // The password must not appear as typed in the file, yet ReadPassword has to give it back
  // unchanged.
  EXPECT_FALSE(ini.contains(QStringLiteral("s3cret")));
  EXPECT_EQ(page.Config().ReadPassword(ccMain, kSMTP, "Password", {}), QStringLiteral("s3cret"));
}

// Runs the page against a local server script that leaves each received mail as a file in mail_,
// so a test can check what arrived and not just what the page reported.
class SMTPTestMail : public ::testing::Test {
 protected:
  // The order matters: the certificate must exist before the server starts, the server must run
  // before its port is known, and the certificate setting is written before the form is created.
  // The mode is handed to the script as its second argument.
  void Start(const char* mode) {
    ASSERT_TRUE(test::MakeTestCertificate(mail_.path()));
    ASSERT_TRUE(server_.Start(mail_.path(), QString::fromUtf8(test::kSmtpServerScript),
                              {mail_.path(), QString::fromLatin1(mode)}));
    page_ = std::make_unique<test::TPageInstance>(root_.path());
    // A studio server with its own certificate is trusted by name; the page does not edit it.
    page_->Config().WriteString(ccMain, kSMTP, "TrustedCertificate", mail_.path() + "/cert.pem");
    form_ = std::make_unique<TSMTPConfigPageForm>(nullptr, page_->instance, false);
    form_->show();
    // The values are only typed, not saved. Saving them is part of what the test button has to do.
    test::TypeInto(Find<QLineEdit>(form_.get(), "edHost"), "127.0.0.1");
    test::TypeInto(Find<QLineEdit>(form_.get(), "edPort"), QString::number(server_.Port()));
    test::TypeInto(Find<QLineEdit>(form_.get(), "edSenderAddress"), "playout@studio.test");
    test::TypeInto(Find<QLineEdit>(form_.get(), "edDefaultRecipient"), "desk@studio.test");
  }
  // Returns the contents sorted by file name, so the index of a mail does not depend on the order
  // in which the folder lists its files. Without a mail folder the result is empty.
  QStringList Mails() const {
    QStringList out;
    const QDir dir(mail_.path() + QStringLiteral("/mail"));
    for (const QString& name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
      QFile file(dir.filePath(name));
      if (file.open(QIODevice::ReadOnly)) out << QString::fromUtf8(file.readAll());
    }
    return out;
  }
  // Clicks "Send test e-mail" and answers its windows in order.
  QStringList ClickTest(std::deque<TModalResponder::TAction> answers) {
    // Set up before the click, because the click opens the first window and each answer may lead
    // to the next.
    TModalResponder responder(std::move(answers));
    QTest::mouseClick(Find<QPushButton>(form_.get(), "btnTest"), Qt::LeftButton);
    // Waits until all answers are used and no modal window is left, so the next step does not
    // start under an open one.
    EXPECT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
    return responder.Seen();
  }
  // The text is copied before the button is pressed, since the press closes the box. A given
  // pointer must stay valid until the answer has run.
  static TModalResponder::TAction Press(QMessageBox::StandardButton button, QString* text = nullptr) {
    return [button, text](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      if (text) *text = box->text();
      box->button(button)->click();
    };
  }
  // Keeps the address the dialog proposes before replacing it with the answer, so a test can check
  // both the proposal and the delivery.
  static TModalResponder::TAction Recipient(QString* proposed, const QString& answer) {
    return [proposed, answer](QWidget* modal) {
      auto* dialog = qobject_cast<QInputDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      *proposed = dialog->textValue();
      EXPECT_EQ(dialog->labelText(), QStringLiteral("Recipient:"));
      dialog->setTextValue(answer);
      dialog->accept();
    };
  }

  // The folders are declared before the server, the instance and the form, and are therefore
  // removed after all of them.
  QTemporaryDir root_, mail_;
  test::TPythonPeer server_;
  std::unique_ptr<test::TPageInstance> page_;
  std::unique_ptr<TSMTPConfigPageForm> form_;
};

TEST_F(SMTPTestMail, SavesAsksForTheRecipientAndSends) {
  Start("offered");
  // No: nothing saved, nothing sent.
  QString question;
  // Only one answer is prepared: after No there must be no second window.
  ClickTest({Press(QMessageBox::No, &question)});
  EXPECT_EQ(question, QStringLiteral("Configuration will be saved before sending the test e-mail. Continue?"));
  // The fallback text comes back, which shows that no host was stored.
  EXPECT_EQ(page_->Config().ReadString(ccMain, kSMTP, "Host", "unsaved"), QStringLiteral("unsaved"));

  QString proposed, result;
  const QStringList titles = ClickTest({Press(QMessageBox::Yes), Recipient(&proposed, "news@studio.test"),
                                        Press(QMessageBox::Ok, &result)});
  // The second window is the one that asks for the recipient. value() gives an empty string if it
  // never came, so the check fails instead of reading past the end.
  EXPECT_EQ(titles.value(1), QStringLiteral("Send test e-mail"));
  EXPECT_EQ(proposed, QStringLiteral("desk@studio.test"));
  EXPECT_EQ(result, QStringLiteral("Test e-mail sent successfully."));
  EXPECT_EQ(page_->Config().ReadString(ccMain, kSMTP, "Host", {}), QStringLiteral("127.0.0.1"));
  // The second test proposes the recipient used last.
  ClickTest({Press(QMessageBox::Yes), Recipient(&proposed, "desk@studio.test"), Press(QMessageBox::Ok)});
  // The address used last takes precedence over the default recipient still entered on the page.
  EXPECT_EQ(proposed, QStringLiteral("news@studio.test"));

  const QStringList mails = Mails();
  ASSERT_EQ(mails.size(), 2);
  // No user was entered, so the mail was sent without authentication, but over TLS. The recipient
  // is the one typed into the dialog, not the proposed one.
  EXPECT_TRUE(mails[0].startsWith(QStringLiteral("RCPT news@studio.test AUTH no TLS yes")));
  EXPECT_TRUE(mails[0].contains(QStringLiteral("Subject: Test from T&B ZENTARO")));
  // The body "Test", base64-encoded.
  EXPECT_TRUE(mails[0].trimmed().endsWith(QStringLiteral("\nVGVzdA=="))) << mails[0].toStdString();
  EXPECT_TRUE(mails[1].startsWith(QStringLiteral("RCPT desk@studio.test")));
}

TEST_F(SMTPTestMail, NoPasswordLeavesOverAConnectionWithoutTLS) {
  Start("plain");
  // Credentials are entered this time, so there is something that could leave over the open
  // connection.
  test::TypeInto(Find<QLineEdit>(form_.get(), "edUser"), "velora");
  test::TypeInto(Find<QLineEdit>(form_.get(), "edPassword"), "velora");
  QString proposed, error;
  ClickTest({Press(QMessageBox::Yes), Recipient(&proposed, "desk@studio.test"), Press(QMessageBox::Ok, &error)});
  // The wording of the error is left open; it must only be present and differ from the success
  // message.
  EXPECT_NE(error, QStringLiteral("Test e-mail sent successfully."));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(Mails().isEmpty());
  // Besides the missing mail, the server's folder must hold no file of this name after the
  // attempt.
  EXPECT_FALSE(QFile::exists(mail_.path() + QStringLiteral("/auths")));
}

// --- serial ports ---------------------------------------------------------------------------------

class SerialPortsPage : public ::testing::Test {
 protected:
  // Showing all ports makes the tabs independent of the ports this machine has. The test's own
  // preset runs afterwards and can override the switch.
  void Open(const std::function<void(IConfiguration&)>& preset = {}) {
    test::PresetConfig(root_.path(), [&](IConfiguration& config) {
      config.WriteOnOff(ccSerial, "Options", "ShowAllPorts", true);
      if (preset) preset(config);
    });
    page_ = std::make_unique<test::TPageInstance>(root_.path());
    form_ = std::make_unique<TSerialPortsConfigPageForm>(nullptr, page_->instance, false);
    form_->show();
  }
  template <class W>
  W* Control(const char* name) {
    return Find<W>(form_.get(), QString::fromLatin1(name));
  }
  // Saves the whole form, not just the one value, and then reads the key from the first port.
  // "(none)" stands for a key that was not written.
  QString Stored(const char* key) {
    form_->SavePermanently();
    return page_->Config().ReadString(ccSerial, "COM1", QString::fromLatin1(key), "(none)");
  }
  QTemporaryDir root_;
  std::unique_ptr<test::TPageInstance> page_;
  std::unique_ptr<TSerialPortsConfigPageForm> form_;
};

TEST_F(SerialPortsPage, TypedValuesGoIntoThePortsRecord) {
  Open();
  ASSERT_EQ(Control<QTabBar>("tcComPorts")->count(), 50);
  EXPECT_EQ(Control<QTabBar>("tcComPorts")->tabText(0), QStringLiteral("COM1"));
  struct Case {
    const char* control;
    const char* text;
    const char* key;
    const char* stored;
  };
  // The cases run in order on one form, each typed over the last. Text that is not a number falls
  // back to a default: "fast" gives 9600 and "1k" gives 10240, not 1.
  const Case cases[] = {
      {"cbBaudRate", "fast", "BaudRate", "9600"},   {"cbBaudRate", "19200", "BaudRate", "19200"},
      {"edRxBuffer", "", "RxBuffer", "10240"},      {"edTxBuffer", "", "TxBuffer", "10240"},
      {"edRxBuffer", "8192", "RxBuffer", "8192"},   {"edTxBuffer", "1k", "TxBuffer", "10240"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + c.text);
    // The baud rate is an editable combo box, so the typing goes into its inner line edit.
    QLineEdit* edit = std::string(c.control) == "cbBaudRate" ? Control<QComboBox>(c.control)->lineEdit()
                                                             : Control<QLineEdit>(c.control);
    test::TypeInto(edit, QString::fromLatin1(c.text));
    EXPECT_EQ(Stored(c.key), QString::fromLatin1(c.stored));
  }
  Control<QComboBox>("cbStopBits")->setCurrentIndex(1);
  EXPECT_EQ(Stored("StopBits"), QStringLiteral("1.5"));
  Control<QComboBox>("cbByteSize")->setCurrentIndex(0);
  EXPECT_EQ(Stored("ByteSize"), QStringLiteral("7"));
  // The second port's record is its own.
  Control<QTabBar>("tcComPorts")->setCurrentIndex(1);
  EXPECT_EQ(Control<QComboBox>("cbBaudRate")->currentText(), QStringLiteral("9600"));
  // An untouched port shows 4096, while a cleared buffer field on the first port was stored as
  // 10240: the value for a missing key and the one for unusable input differ.
  EXPECT_EQ(Control<QLineEdit>("edRxBuffer")->text(), QStringLiteral("4096"));
  Control<QTabBar>("tcComPorts")->setCurrentIndex(0);
  // Going back to the first tab must bring back its own values and not those just shown for the
  // second port.
  EXPECT_EQ(Control<QComboBox>("cbBaudRate")->currentText(), QStringLiteral("19200"));
  EXPECT_EQ(Control<QComboBox>("cbStopBits")->currentText(), QStringLiteral("1.5"));
  // Nothing was typed for this port. Its value is there because the earlier saves wrote the other
  // ports too.
  EXPECT_EQ(page_->Config().ReadString(ccSerial, "COM2", "RxBuffer", {}), QStringLiteral("4096"));
}

TEST_F(SerialPortsPage, UnknownParityShowsNButStaysUntilChanged) {
  Open([](IConfiguration& config) {
    config.WriteString(ccSerial, "COM1", "Parity", "X");
    config.WriteString(ccSerial, "COM1", "StopBits", "1.5");
    config.WriteInteger(ccSerial, "COM1", "ByteSize", 5);
  });
  // None of the odd stored values needs an entry of its own: parity X is shown as N and 5 data
  // bits as 7, while 1.5 stop bits is a regular choice.
  EXPECT_EQ(Control<QComboBox>("cbParity")->currentText(), QStringLiteral("N"));
  EXPECT_EQ(Control<QComboBox>("cbByteSize")->currentText(), QStringLiteral("7"));
  EXPECT_EQ(Control<QComboBox>("cbStopBits")->currentText(), QStringLiteral("1.5"));
  // Stored saves the form first, so X and 5 have survived a save. What the box shows as a
  // substitute is not written back until the user picks something.
  EXPECT_EQ(Stored("Parity"), QStringLiteral("X"));
  EXPECT_EQ(Stored("StopBits"), QStringLiteral("1.5"));
  EXPECT_EQ(Stored("ByteSize"), QStringLiteral("5"));
  // A real choice replaces the unknown value: the third entry is O.
  Control<QComboBox>("cbParity")->setCurrentIndex(2);
  EXPECT_EQ(Stored("Parity"), QStringLiteral("O"));
}

TEST_F(SerialPortsPage, DefaultsAndTheShowAllSwitch) {
  Open();
  EXPECT_TRUE(Control<QCheckBox>("cbShowAllPorts")->isChecked());
  // The click is aimed near the left edge, where the box itself is; the middle of a wide check box
  // may be empty space that does not react.
  QTest::mouseClick(Control<QCheckBox>("cbShowAllPorts"), Qt::LeftButton, {}, QPoint(5, 5));
  form_->SavePermanently();
  const QString ini = test::IniFileText(*page_, ccSerial);
  // The last port is checked as a whole, including the order of the keys and the line ends, so a
  // save must write all ports with their defaults, even those never opened.
  EXPECT_TRUE(ini.contains(QStringLiteral("[COM50]\r\nBaudRate=9600\r\nByteSize=8\r\nParity=N\r\nStopBits=1\r\n"
                                          "RxBuffer=4096\r\nTxBuffer=4096\r\n")))
      << ini.toStdString();
  // The fallback is true, so false can only come from the stored switch.
  EXPECT_FALSE(page_->Config().ReadOnOff(ccSerial, "Options", "ShowAllPorts", true));
}

TEST(SerialPortsPageWithoutPorts, ShowsOnlyTheShowAllBox) {
  QTemporaryDir root;
  // Every port named by a device that does not exist, whatever this machine has.
  test::PresetConfig(root.path(), [&](IConfiguration& config) {
    // All 50 names are covered, so no real port of the machine can slip in, and the show-all
    // switch is left unset.
    for (int n = 1; n <= 50; ++n)
      config.WriteString(ccSerial, QStringLiteral("COM%1").arg(n), "Device", root.path() + "/missing-tty");
  });
  test::TPageInstance page(root.path());
  TSerialPortsConfigPageForm form(nullptr, page.instance, false);
  form.show();
  ASSERT_TRUE(form.Ports().empty());
  // The form must be shown first, since a child of a hidden window is never visible and this check
  // would prove nothing.
  EXPECT_FALSE(Find<QTabBar>(&form, "tcComPorts")->isVisible());
  EXPECT_TRUE(Find<QCheckBox>(&form, "cbShowAllPorts")->isVisible());
}

}  // namespace
