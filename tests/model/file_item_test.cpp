// The file item on real files: tilde markers, the choice of cache, file and backup, the maximum
// age, sidecars, levels in the stored form, the handler choice and the expanded locations.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "audio_file_support.h"
#include "framework/paths.h"
#include "framework/xml_document.h"

namespace velora {
namespace {

using namespace velora::test;

// Runs the call and returns the text of the standard exception it raises, or an empty string if it
// raises none. Tests can then compare the message itself, which EXPECT_THROW does not allow.
QString ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return ErrorText(e);
  }
  return {};
}

TEST(FileItem, TildeSetsTheKindsTheOptionsName) {
  struct Case {
    const char* name;
    TCuePositionTypes expected;
  };
  // The number after the tilde counts back from the end: with a duration of 10, "~2.5" gives 10 -
  // 2.5 = 7.5 for both kinds. "~2,5" with a comma is not accepted, so nothing is set and the
  // returned set is empty.
  for (const Case& c : {Case{"jingle~2.5.mp3", {ptStartNext, ptFadeOut}}, Case{"jingle~2,5.mp3", {}}}) {
    TAudioFileFixture f;
    f.Factory().SetFileImportOptions({fioTildeAsStartNext, fioTildeAsFadeOut});
    auto item = f.NewItem(f.Path(QString::fromLatin1(c.name)));
    // Set by hand because no file exists here, and the position cannot be worked out without a
    // duration.
    item->SetDuration(10);
    EXPECT_EQ(item->UpdateTilde(), c.expected) << c.name;
    const double expected = c.expected.Contains(ptStartNext) ? 7.5 : 0;
    EXPECT_DOUBLE_EQ(item->GetCuePosition(ptStartNext), expected) << c.name;
    EXPECT_DOUBLE_EQ(item->GetCuePosition(ptFadeOut), expected) << c.name;
    // The options do not name the outro, so it stays unset even when the tilde is valid.
    EXPECT_DOUBLE_EQ(item->GetCuePosition(ptOutro), 0) << c.name;
  }
}

TEST(FileItem, ACacheOfEqualSizeButAnotherWriteTimeIsNotUsed) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TAudioFileFixture f;
  const QString main = f.Make(QStringLiteral("main.wav"), 1);
  const QString cache = f.Path(QStringLiteral("cache.wav"));
  // A copy has the same size and content, which leaves the write time as the only difference the
  // choice can rest on.
  ASSERT_TRUE(QFile::copy(main, cache));
  QFile cacheFile(cache);
  ASSERT_TRUE(cacheFile.open(QIODevice::ReadWrite));
  // One hour older than the main file. The time is set explicitly because the copy's own time
  // depends on how the copy was made.
  ASSERT_TRUE(cacheFile.setFileTime(QFileInfo(main).lastModified().addSecs(-3600), QFileDevice::FileModificationTime));
  cacheFile.close();
  auto item = f.NewItem(main);
  item->SetCacheFilename(cache);
  item->SetOptions({pioNoFileManager});
  ASSERT_NE(item->BuildSource(f.Devices()), nullptr);
  // The device records each location it opens, in order. A single entry shows that the cache was
  // passed over without being opened.
  EXPECT_EQ(f.device->Opened(), QStringList{main});

  // The same write time: the copy is used.
  ASSERT_TRUE(cacheFile.open(QIODevice::ReadWrite));
  ASSERT_TRUE(cacheFile.setFileTime(QFileInfo(main).lastModified(), QFileDevice::FileModificationTime));
  cacheFile.close();
  // The same item is built a second time, so the record now holds both builds and only its last
  // entry belongs to this one.
  item->BuildSource(f.Devices());
  EXPECT_EQ(f.device->Opened().last(), cache);
}

TEST(FileItem, WithANetworkFileTheCacheIsTriedFirst) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TAudioFileFixture f;
  const QString cache = f.Make(QStringLiteral("cache.wav"), 1);
  // Nothing is expected to answer at this address. The record below holds the cache alone, so the
  // address was not tried before it.
  auto item = f.NewItem(QStringLiteral("http://127.0.0.1:9/nothing.mp3"));
  item->SetCacheFilename(cache);
  item->SetOptions({pioNoFileManager});
  auto source = item->BuildSource(f.Devices());
  EXPECT_EQ(f.device->Opened(), QStringList{cache});
  EXPECT_NEAR(source->GetDuration(), 1.0, 1e-6);
}

TEST(FileItem, AFailingFileRaisesWithoutBackupAndLogsTheBackupItTries) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TAudioFileFixture f;
  const QString broken = f.Path(QStringLiteral("broken.mp3"));
  QFile out(broken);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // The extension promises audio but the content is plain text, so the file exists and fails only
  // when it is opened as a stream.
  out.write("this is no audio at all, just text that fills a file");
  out.close();
  auto item = f.NewItem(broken);
  item->SetOptions({pioNoFileManager});
  // With no backup set, the error reaches the caller.
  EXPECT_THROW(item->BuildSource(f.Devices()), EBassAudio);

  const QString backup = f.Make(QStringLiteral("backup.wav"), 2);
  item->SetBackupFilename(backup);
  auto source = item->BuildSource(f.Devices());
  EXPECT_NEAR(source->GetDuration(), 2.0, 1e-6);
  const QStringList lines = f.LogLinesStartingWith(QStringLiteral("Error opening"));
  // The first build also failed on this file, yet there is only one line: the error is logged when
  // a backup takes over and raised when there is none.
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Error opening %1: ").arg(broken)));
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(". Trying backup file: %1").arg(backup))) << lines[0].toStdString();
}

TEST(FileItem, AFileOlderThanMaxAgeIsRefused) {
  TAudioFileFixture f;
  const QString path = f.Path(QStringLiteral("news.wav"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
  // The byte has to reach the file before its time is set. If it were still buffered, closing the
  // file would write it and move the time to now.
  file.flush();
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-61 * 60), QFileDevice::FileModificationTime));
  file.close();
  auto item = f.NewItem(path);
  item->CheckMaxAge();  // no limit
  // The limit is in minutes: the file is 61 minutes old, so 60 refuses it and 62 below lets it
  // pass.
  item->SetMaxAge(60);
  // The age runs on the real clock: the instance's threads wait on the process's clock, so a
  // virtual one cannot be swapped in under them here. A loaded machine may take a moment between
  // the file's time and the check, hence the range.
  const QString error = ErrorOf([&] { item->CheckMaxAge(); });
  // The pattern captures the age with its two decimals, so the range checks can work on the number
  // while the rest of the message is matched exactly.
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("^File is too old: (\\d+\\.\\d\\d) minutes$")).match(error);
  ASSERT_TRUE(m.hasMatch()) << error.toStdString();
  EXPECT_GE(m.captured(1).toDouble(), 61.0) << error.toStdString();
  EXPECT_LT(m.captured(1).toDouble(), 61.5) << error.toStdString();
  item->SetMaxAge(62);
  item->CheckMaxAge();
}

TEST(FileItem, ASidecarLoadsWithoutChangingTheFileName) {
  TAudioFileFixture f;
  const QString audio = f.Path(QStringLiteral("song.mp3"));
  // The stored item deliberately names another file. If loading took over the name from the
  // sidecar, the item would then point away from the audio it lies beside.
  auto stored = f.NewItem(QStringLiteral("/elsewhere/other.mp3"));
  stored->SetTitle(QStringLiteral("From the sidecar"));
  auto doc = CreateXMLDoc();
  doc->SetDocumentElement(stored->SaveAsXML(doc, 0));
  // The sidecar's name is the full audio name with ".vmd" appended, here "song.mp3.vmd".
  doc->SaveToFile(audio + QStringLiteral(".vmd"), true);

  auto item = f.NewItem(audio);
  EXPECT_TRUE(item->LoadVMD());
  EXPECT_EQ(item->GetTitle(), QStringLiteral("From the sidecar"));
  EXPECT_EQ(item->GetFilename(), audio);

  // A sidecar that cannot be read: false and the warning, nothing raised.
  QFile bad(audio + QStringLiteral(".vmd"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // An element that is never closed, so the XML parser has to fail.
  bad.write("<PlaylistItem");
  bad.close();
  EXPECT_FALSE(item->LoadVMD());
  EXPECT_EQ(f.LogLinesStartingWith(QStringLiteral("Error loading VMD file ")).size(), 1);
  // For a network address the answer is simply false.
  EXPECT_FALSE(f.NewItem(QStringLiteral("http://host/a.mp3"))->LoadVMD());
}

TEST(FileItem, ANewItemWritesOnlyItsOwnFieldsAndLevelsWithThreeDecimals) {
  TAudioFileFixture f;
  auto item = f.NewItem(QStringLiteral("/music/a.mp3"));
  EXPECT_EQ(item->GetTitle(), QStringLiteral("File"));
  // Fields still at their defaults are left out of the XML, so their absence can later be read as
  // "not set".
  const QStringList children = ChildNames(ParseElement(item->GetFilteredXML(0)));
  for (const char* absent : {"Type", "Color", "Options", "VolumeEnvelope", "Levels"})
    EXPECT_FALSE(children.contains(QString::fromLatin1(absent))) << absent;

  // Four decimals go in and three are stored: -12.3456 is rounded to -12.346. The copy below
  // therefore has to match the rounded value, not the one set here.
  item->SetLevel(ltPeak, -12.3456f);
  const QString xml = item->GetFilteredXML(0);
  EXPECT_TRUE(xml.contains(QStringLiteral("<Levels><Peak>-12.346</Peak></Levels>"))) << xml.toStdString();
  // The copy starts without a file name, so the name checked below must come from the XML.
  auto copy = f.NewItem(QString());
  copy->LoadFromXML(ParseElement(xml));
  EXPECT_FLOAT_EQ(copy->GetLevel(ltPeak), -12.346f);
  // The loudness was not measured and so not written; a missing level has to load as not measured
  // rather than as 0.
  EXPECT_FLOAT_EQ(copy->GetLevel(ltLoudness), kLevelNotMeasured);
  EXPECT_EQ(copy->GetFilename(), QStringLiteral("/music/a.mp3"));
}

// Each pair of score and letter makes a class of its own with its own class ID, for example
// "ScoringA" for the letter A. The ID tells the tests which handler was chosen.
template <int Score, char Name>
class TScoringHandler : public TBaseFileTypeHandler {
public:
  using TBaseFileTypeHandler::TBaseFileTypeHandler;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TScoringHandler, TBaseFileTypeHandler>(
        {ClassIDAttribute(QStringLiteral("Scoring%1").arg(QLatin1Char(Name)))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  // Static, so the score belongs to the class and needs no handler object. It ignores the item:
  // what is tested is the choice between scores.
  static int SupportsItem(const Ref<IFilePlaylistItem>&) { return Score; }
};

// Registers the classes in the order given, which is the order that decides ties, and returns the
// class ID of the handler the item picks, or an empty string if it is no instance object.
QString ChosenHandler(std::vector<Ref<IFactoryClass>> classes) {
  TItemInstance plain;  // a factory without the test audio handler
  for (const auto& cls : classes) plain.Factory().RegisterClass(QString::fromLatin1(IFileTypeHandler::IID), cls, 0);
  auto item = CreateObject<TFilePlaylistItem>(plain.instance);
  // The upper-case extension shows that the choice does not depend on its case.
  item->SetFilename(QStringLiteral("/music/a.MP3"));
  auto handler = std::dynamic_pointer_cast<TInstanceObject>(item->GetFileTypeHandler());
  return handler ? handler->GetObjectClassID() : QString();
}

TEST(FileItem, TheHighestScoringHandlerWinsAndTiesKeepTheEarlierClass) {
  auto two = CreateFileTypeHandlerAdapter<TScoringHandler<2, 'A'>>();
  auto one = CreateFileTypeHandlerAdapter<TScoringHandler<1, 'B'>>();
  auto alsoOne = CreateFileTypeHandlerAdapter<TScoringHandler<1, 'C'>>();
  // The first two checks swap the order and keep the winner, so the score counts before the order.
  // The last two have equal scores, and there the class registered first wins.
  EXPECT_EQ(ChosenHandler({two, one}), QStringLiteral("ScoringA"));
  EXPECT_EQ(ChosenHandler({one, two}), QStringLiteral("ScoringA"));
  EXPECT_EQ(ChosenHandler({one, alsoOne}), QStringLiteral("ScoringB"));
  EXPECT_EQ(ChosenHandler({alsoOne, one}), QStringLiteral("ScoringC"));

  // With no handler class registered, the item still returns a handler that can be called. Tags
  // read as empty, while reading the duration raises.
  TItemInstance plain;
  auto item = CreateObject<TFilePlaylistItem>(plain.instance);
  item->SetFilename(QStringLiteral("/music/a.mp3"));
  EXPECT_EQ(item->GetFileTagData(QStringLiteral("TITLE")), QString());
  EXPECT_EQ(ErrorOf([&] { item->GetFileTypeHandler()->ReadDuration(); }), QStringLiteral("ReadDuration: Not supported"));
}

// What a placeholder puts into a location is text: it cannot climb out of the folder nor change
// the address; the template's own separators stay.
TEST(FileItem, ExpandedLocationsKeepPlaceholderTextInItsPlace) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TAudioFileFixture f;
  QDir(f.files.path()).mkpath(QStringLiteral("shows"));
  // This is the name the expansion has to arrive at: the slash in "../secret" becomes an
  // underscore, giving ".._secret" inside the "shows" folder.
  const QString target = f.Make(QStringLiteral("shows/.._secret.wav"), 1);
  f.instance->SetRuntimeData(QStringLiteral("Show"), QStringLiteral("../secret"));
  auto item = f.NewItem(f.Path(QStringLiteral("shows/%R{Show}.wav")));
  item->SetOptions({pioExpandVariables, pioNoFileManager});
  // In the first build the main file opens, so this address is not needed; it comes into play in
  // the second build.
  item->SetBackupFilename(QStringLiteral("http://127.0.0.1:9/a/%R{Show}.mp3"));
  item->BuildSource(f.Devices());
  EXPECT_EQ(f.device->Opened(), QStringList{target});
  EXPECT_EQ(item->GetFilename(), f.Path(QStringLiteral("shows/%R{Show}.wav")));  // the template stays

  // This text has characters with a meaning in a path as well as in an address, so one value tests
  // both forms of escaping.
  f.instance->SetRuntimeData(QStringLiteral("Show"), QStringLiteral("x/../../etc/passwd?a=b#c"));
  EXPECT_THROW(item->BuildSource(f.Devices()), std::exception);
  // mid(1) skips the entry of the first build. In a file name only the slashes are replaced; "?",
  // "=" and "#" are ordinary characters there and stay.
  EXPECT_EQ(f.device->Opened().mid(1), QStringList{f.Path(QStringLiteral("shows/x_.._.._etc_passwd?a=b#c.wav"))});
  const QStringList lines = f.LogLinesStartingWith(QStringLiteral("Error opening"));
  ASSERT_EQ(lines.size(), 1);
  // In an address the same text is percent-encoded: "/" becomes %2F, "?" %3F, "=" %3D and "#" %23.
  // It remains one path segment and cannot start a query or a fragment, while the slashes of the
  // template are kept.
  EXPECT_TRUE(lines[0].endsWith(
      QStringLiteral("Trying backup file: http://127.0.0.1:9/a/x%2F..%2F..%2Fetc%2Fpasswd%3Fa%3Db%23c.mp3")))
      << lines[0].toStdString();
}

// A peer on 127.0.0.1 that answers with a header and a little of the body, then goes quiet.
class TStalledPeer {
public:
  // Binds to port 0 so that the system picks a free one, then reads it back with getsockname. If a
  // step fails, the port stays 0 and no thread is started, which the test checks before it goes
  // on.
  TStalledPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(listener_, nullptr, nullptr);
        // accept fails once the destructor shuts the listener down, and that is how the thread
        // ends.
        if (client < 0) return;
        char request[4096];
        (void)::recv(client, request, sizeof(request), 0);
        // The header promises 100000 bytes but only the three of "ID3" follow, so the client keeps
        // waiting for the rest. The literal's closing zero is not sent.
        static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nContent-Type: audio/mpeg\r\n\r\nID3";
        (void)::send(client, kAnswer, sizeof(kAnswer) - 1, MSG_NOSIGNAL);
        // The connection is kept rather than closed: closing it would end the transfer at once,
        // and the test needs one that stays open and silent.
        std::lock_guard lock(mutex_);
        clients_.push_back(client);
      }
    });
  }
  ~TStalledPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // Shutting the listener down has released the blocked accept. Joining before the loop below
    // means that nothing can add a client while the list is being closed.
    if (thread_.joinable()) thread_.join();
    for (int client : clients_) ::close(client);
  }
  int Port() const { return port_; }

private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> clients_;
};

// A transfer that stops delivering ends the wait after the HTTP time-out with an error naming the
// address, and the backup plays.
TEST(FileItem, AStalledTransferEndsTheWaitAndTheBackupIsTried) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TAudioFileFixture f;
  // A short time-out, set before the item is built, keeps the wait well inside the limit of the
  // pump below.
  f.instance->GetConfig()->WriteInteger(ccMain, QStringLiteral("Options"), QStringLiteral("HTTPTimeout"), 500);
  const QString backup = f.Make(QStringLiteral("backup.wav"), 1);
  TStalledPeer peer;
  ASSERT_NE(peer.Port(), 0);
  std::atomic<bool> stop{false};
  auto item = f.NewItem(QStringLiteral("http://127.0.0.1:%1/live.mp3").arg(peer.Port()));
  item->SetBackupFilename(backup);
  item->SetOptions({pioNoFileManager});
  Ref<IAudioSource> source;
  // The build blocks until the time-out, so it runs on a thread of its own while this one keeps
  // pumping. The flag is set only after the source has been stored, and the join comes before the
  // source is read.
  std::thread build([&] { source = item->BuildSource(f.Devices()); stop = true; });
  ASSERT_TRUE(PumpUntil([&] { return stop.load(); }, std::chrono::seconds(60)));
  build.join();
  ASSERT_NE(source, nullptr);
  EXPECT_NEAR(source->GetDuration(), 1.0, 1e-6);
  const QStringList lines = f.LogLinesStartingWith(QStringLiteral("Error opening http://127.0.0.1"));
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("/live.mp3"))) << lines[0].toStdString();
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

using namespace velora::test;

// An older ".DBE" sidecar is read when no ".vmd" exists; the album goes under its English name.
TEST(FileItem, AnOlderDbeSidecarIsImported) {
  TAudioFileFixture f;
  const QString audio = f.Path(QStringLiteral("old.mp3"));
  // The older sidecar replaces the extension, "old.DBE", where the newer one is appended to the
  // full name.
  QFile dbe(f.Path(QStringLiteral("old.DBE")));
  ASSERT_TRUE(dbe.open(QIODevice::WriteOnly));
  // The literal is split after \x02 because a hex escape takes in every hex digit that follows,
  // and the 1 would become part of it. The gain is written with a decimal comma on purpose.
  dbe.write("[TITLE]Old Song[PERFORMER]Old Band[LENGTH]200[CLASS]Cart[MARKIN]1.5[MARKOUT]190[FADEOUT]5"
            "[LINKOUT]8[PLAYOUTGAIN]-2,5[ALBUM]Best \x02" "1\x03[MUSICID]M-77\r\n");
  dbe.close();
  auto item = f.NewItem(audio);
  ASSERT_TRUE(item->LoadVMD());
  EXPECT_EQ(item->GetTitle(), QStringLiteral("Old Song"));
  EXPECT_EQ(item->GetArtist(), QStringLiteral("Old Band"));
  EXPECT_DOUBLE_EQ(item->GetDuration(), 200);
  EXPECT_EQ(item->GetItemType(), pitJingle);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 1.5);
  // Fade-out and link-out count back from the out marker, not from the length of 200: 190 - 5 =
  // 185, and 190 - 8 = 182 for the start of the next item.
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptFadeOut), 185);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptStartNext), 182);
  EXPECT_FLOAT_EQ(item->GetAmplification(), -2.5f);
  // The control characters 2 and 3 around the 1 stand for square brackets, which the format itself
  // uses to mark its field names.
  EXPECT_EQ(item->GetAttributes()->GetValue(QStringLiteral("Album")), QStringLiteral("Best [1]"));
  EXPECT_EQ(item->GetExternalID(), QStringLiteral("M-77"));
}

}  // namespace
}  // namespace velora
