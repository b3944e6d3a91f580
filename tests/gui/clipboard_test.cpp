// The clipboard formats: a list's XML under its own format as UTF-16 with a NUL and as text, file
// lists as file URLs in order, cut that removes nothing when the clipboard is held elsewhere,
// paste into a new list of the same kind, and a copy in one process pasted in another on the
// same X display.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "framework/core_test_support.h"
#include "framework/strings.h"
#include "gui/clipboard.h"
#include "gui_test_support.h"
#include "xvfb_test_support.h"
#include "model/standard_attributes.h"

using namespace velora;

namespace {

// ClipboardMimeType turns this name into a MIME type by lowering the case, replacing the space
// with a hyphen and adding application/x- in front.
const QString kFormat = QStringLiteral("Velora StandardAttributes");

Ref<TStandardAttributeList> AttributeList(const QStringList& names) {
  auto list = CreateObject<TStandardAttributeList>(test::NewTestInstance());
  for (const QString& name : names) list->AddAttribute(name, akDropDownList, {name + QStringLiteral(" value")});
  return list;
}

// A list of another kind, or a null one, yields a marker text, so a failed paste shows up as a
// readable mismatch and not as a crash.
QStringList Names(const Ref<ISerializableList>& list) {
  auto attributes = std::dynamic_pointer_cast<IStandardAttributeList>(list);
  if (!attributes) return {QStringLiteral("<not an attribute list>")};
  QStringList names;
  Ref<IStrings> strings = attributes->GetNames();
  for (int i = 0; i < strings->GetCount(); ++i) names << strings->GetItem(i);
  return names;
}

// The clipboard owns the returned data and may replace it on the next copy, so it is fetched anew
// for each check.
const QMimeData* Current() { return QGuiApplication::clipboard()->mimeData(); }

}  // namespace

TEST(Clipboard, ListTravelsAsUtf16WithNulUnderItsFormatAndAsTextWithoutFiles) {
  auto list = AttributeList({QStringLiteral("Genre"), QStringLiteral("Mood")});
  ASSERT_TRUE(CopyListToClipboard(list));
  EXPECT_EQ(ClipboardMimeType(kFormat), QStringLiteral("application/x-velora-standardattributes"));
  EXPECT_EQ(ClipboardMimeType(QStringLiteral("Velora Playlist")), QStringLiteral("application/x-velora-playlist"));
  ASSERT_TRUE(IsClipboardFormatAvailableEx(kFormat));
  const QString xml = list->GetXML(true);
  const QByteArray payload = Current()->data(ClipboardMimeType(kFormat));
  // Each UTF-16 unit takes two bytes and the closing NUL two more, so 100 units of XML would make
  // 202 bytes. GetClipboardWideText drops the NUL again.
  EXPECT_EQ(payload.size(), (xml.size() + 1) * 2);
  EXPECT_EQ(payload.right(2), QByteArray(2, '\0'));
  EXPECT_EQ(payload.left(2), QByteArray("<\0", 2));  // little-endian
  EXPECT_EQ(GetClipboardWideText(kFormat), xml);
  EXPECT_EQ(Current()->text(), xml);
  EXPECT_FALSE(ClipboardHasFiles());
  try {
    // Asking for files when there are none throws; the next line is reached only if it did not.
    GetClipboardFiles();
    ADD_FAILURE() << "no error";
  } catch (const EClipboardError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Cannot read clipboard data: %1").arg(ENODATA));
  }

  // Pasting twice gives two independent lists of the same kind.
  Ref<ISerializableList> first = PasteListFromClipboard(AttributeList({}));
  // The empty list passed in only tells which kind to create; the pasted items go into a new list.
  Ref<ISerializableList> second = PasteListFromClipboard(AttributeList({}));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(Names(first), (QStringList{"Genre", "Mood"}));
  EXPECT_EQ(first->GetXML(true), xml);
  EXPECT_NE(first->GetSerializableListItem(0), second->GetSerializableListItem(0));
}

TEST(Clipboard, FileItemsFollowAsFileUrlsInListOrder) {
  // The names are deliberately out of alphabetical order, so sorting would be noticed, and the
  // second one needs escaping in a URL and must come back unchanged.
  const QStringList files{QStringLiteral("/audio/b.mp3"), QStringLiteral("/audio/Ölçü – ä.flac"),
                          QStringLiteral("/audio/a.wav")};
  ASSERT_TRUE(CopyListToClipboard(AttributeList({QStringLiteral("X")}), files));
  ASSERT_TRUE(ClipboardHasFiles());
  EXPECT_EQ(GetClipboardFiles(), files);
  EXPECT_EQ(Current()->urls().first(), QUrl::fromLocalFile(files[0]));
  EXPECT_TRUE(IsClipboardFormatAvailableEx(kFormat));
}

TEST(Clipboard, CutRemovesTheItemsOnlyWhenTheClipboardTookThem) {
  // Known content goes in first, so that the refused cut can be shown to have left it in place.
  ASSERT_TRUE(CopyListToClipboard(AttributeList({QStringLiteral("Before")})));
  auto cut = AttributeList({QStringLiteral("Cut me")});
  bool removed = false;
  {
    // The holder lives only in this block. Its end releases the clipboard, which the paste and the
    // second cut below depend on.
    TClipboardTransaction holder;  // another owner holds the clipboard
    ASSERT_TRUE(holder.Open());
    QString message;
    // The refused cut reports through a modal box that blocks until it is closed, so the responder
    // has to be in place before the call.
    test::TModalResponder responder({[&](QWidget* modal) {
      message = qobject_cast<QMessageBox*>(modal)->text();
      qobject_cast<QMessageBox*>(modal)->accept();
    }});
    // The removal callback must not run when the copy fails, or the items would be lost from both
    // the list and the clipboard.
    EXPECT_FALSE(CutListToClipboard(cut, [&] { removed = true; }));
    EXPECT_EQ(message, QStringLiteral("Cannot open clipboard: error %1").arg(EBUSY));
  }
  EXPECT_FALSE(removed);
  EXPECT_EQ(Names(PasteListFromClipboard(AttributeList({}))), QStringList{"Before"});

  EXPECT_TRUE(CutListToClipboard(cut, [&] {
    removed = true;
    // The clipboard already holds the items when they are removed.
    EXPECT_EQ(Names(PasteListFromClipboard(AttributeList({}))), QStringList{"Cut me"});
  }));
  EXPECT_TRUE(removed);
}

TEST(Clipboard, MalformedXmlIsNotPastedAndAMissingFormatGivesNothing) {
  QGuiApplication::clipboard()->setText(QStringLiteral("plain"));
  EXPECT_FALSE(IsClipboardFormatAvailableEx(kFormat));
  EXPECT_EQ(PasteListFromClipboard(AttributeList({})), nullptr);
  // setMimeData takes ownership of this object, so it is not deleted here.
  auto* data = new QMimeData;
  data->setData(ClipboardMimeType(kFormat), WideTextPayload(QStringLiteral("<StandardAttributes><oops")));
  QGuiApplication::clipboard()->setMimeData(data);
  // A missing format is an ordinary case and gives null, but data present under the format that
  // cannot be parsed is an error and throws.
  EXPECT_ANY_THROW(PasteListFromClipboard(AttributeList({})));
  EXPECT_EQ(WideTextFromPayload(WideTextPayload(QStringLiteral("a\u00e4\u20ac"))), QStringLiteral("a\u00e4\u20ac"));
}

TEST(Clipboard, TextCopyReplacesEverythingElse) {
  ASSERT_TRUE(CopyListToClipboard(AttributeList({QStringLiteral("X")}), {QStringLiteral("/a.mp3")}));
  ASSERT_TRUE(CopyTextToClipboard(QStringLiteral("12:00:00\tError\tDisk full \u00e4")));
  EXPECT_EQ(Current()->text(), QStringLiteral("12:00:00\tError\tDisk full \u00e4"));
  EXPECT_FALSE(IsClipboardFormatAvailableEx(kFormat));
  EXPECT_FALSE(ClipboardHasFiles());
  TClipboardTransaction holder;
  ASSERT_TRUE(holder.Open());
  // No responder is set up here, so with false as the second argument the failure must come back
  // as the return value without a box that waits for an answer.
  EXPECT_FALSE(CopyTextToClipboard(QStringLiteral("lost"), false));
}

// --- two processes on one X display ---

namespace {

// Empty in an ordinary run; both peers check it first, so starting one by hand without the
// directory fails at once.
QString PeerDir() { return qEnvironmentVariable("VELORA_CLIPBOARD_PEER_DIR"); }

void StartPeer(QProcess& peer, const QString& test, const QString& display, const QString& dir) {
  QProcessEnvironment env;
  env.insert(QStringLiteral("VELORA_CLIPBOARD_PEER_DIR"), dir);
  test::StartPeerTest(peer, QStringLiteral("ClipboardPeer.") + test, display, env);
}

// Polls every 10 ms, 6000 times at most, so it gives up after about a minute. The file is looked
// for before the process state, so a peer that wrote it and then ended still counts as a success.
bool WaitForFile(const QString& path, QProcess& peer) {
  for (int i = 0; i < 6000; ++i) {
    if (QFile::exists(path)) return true;
    if (peer.state() == QProcess::NotRunning) return false;
    QThread::msleep(10);
  }
  return false;
}

}  // namespace

// Empty files in the shared directory order the steps: the copier writes copied, the paster then
// runs and writes pasted, and done lets the copier leave. The copier must stay alive until then,
// because on X the clipboard's content is served by the process that owns it.
TEST(Clipboard, AListCopiedInOneProcessIsPastedInAnotherOnTheSameDisplay) {
  test::TXvfb xvfb;
  QString error;
  ASSERT_TRUE(xvfb.Start(error)) << error.toStdString();
  QTemporaryDir dir;
  // Declared after the X server and the directory, so these processes are destroyed before the
  // things they use.
  QProcess copier, paster;
  StartPeer(copier, QStringLiteral("DISABLED_Copy"), xvfb.Display(), dir.path());
  ASSERT_TRUE(WaitForFile(dir.filePath(QStringLiteral("copied")), copier)) << copier.readAll().toStdString();
  StartPeer(paster, QStringLiteral("DISABLED_Paste"), xvfb.Display(), dir.path());
  // The result is kept and asserted later, so that done is written even after a timeout and the
  // copier does not wait out its own limit.
  const bool pasted = paster.waitForFinished(120000);
  QFile(dir.filePath(QStringLiteral("done"))).open(QIODevice::WriteOnly);
  copier.waitForFinished(60000);
  ASSERT_TRUE(pasted);
  EXPECT_EQ(paster.exitCode(), 0) << paster.readAll().toStdString();
  QFile result(dir.filePath(QStringLiteral("pasted")));
  ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << paster.readAll().toStdString();
  EXPECT_EQ(QString::fromUtf8(result.readAll()).split(QLatin1Char('\n')),
            (QStringList{"Genre", "Mood", "Tempo", "/audio/one.mp3", "/audio/zwei – ä.flac"}));
}

// The two peers: run only by the test above, in processes of their own on its X display.
TEST(ClipboardPeer, DISABLED_Copy) {
  ASSERT_FALSE(PeerDir().isEmpty());
  ASSERT_TRUE(CopyListToClipboard(AttributeList({"Genre", "Mood", "Tempo"}),
                                  {QStringLiteral("/audio/one.mp3"), QStringLiteral("/audio/zwei – ä.flac")}, false));
  // Written only after the copy succeeded, because this file is what starts the paster.
  QFile(PeerDir() + QStringLiteral("/copied")).open(QIODevice::WriteOnly);
  // The clipboard's owner answers the other process's requests from its event loop.
  test::RunEventsUntil([] { return QFile::exists(PeerDir() + QStringLiteral("/done")); }, 120000);
}

TEST(ClipboardPeer, DISABLED_Paste) {
  ASSERT_FALSE(PeerDir().isEmpty());
  // News of another process's clipboard arrives as X events, so the loop has to run while waiting.
  ASSERT_TRUE(test::RunEventsUntil([] { return IsClipboardFormatAvailableEx(kFormat); }, 60000));
  Ref<ISerializableList> list = PasteListFromClipboard(AttributeList({}));
  ASSERT_NE(list, nullptr);
  QFile result(PeerDir() + QStringLiteral("/pasted"));
  ASSERT_TRUE(result.open(QIODevice::WriteOnly));
  // One name or path per line in UTF-8, attributes before files, which is the order the parent
  // test splits and compares.
  result.write((Names(list) + GetClipboardFiles()).join(QLatin1Char('\n')).toUtf8());
}
