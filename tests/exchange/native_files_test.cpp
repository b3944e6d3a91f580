// The native files beyond ".vrp": desktop and template files, and playlists stored with copies of
// their audio files (".vrpe").
#include <gtest/gtest.h>

#include <QDir>

#include "exchange_test_support.h"
#include "framework/progress_indicator.h"
#include "framework/xml_document.h"

namespace velora {
namespace {

using namespace velora::test;

// Drives the desktop importer and the exporter that puts copies of audio files beside a playlist,
// with input written into the test instance's own folder. The desktop tests load small XML texts
// and look at the resulting list. The export tests share a fixture that builds one playlist over
// three folders and hands the exporter an indicator, which records the progress calls and answers
// copy errors with a preset reply. Results are then read from three sides: the files on disk, the
// stored XML, and the playlist after loading it back.
TEST(DesktopFiles, LoadTheFirstPlaylistOfThePlaybackControl) {
  TExchangeInstance f;
  const QByteArray desktop =
      "<Velora><Window/><PlaybackControl><Playlist Title=\"First\"><PlaylistItem Class=\"Break\"/></Playlist>"
      "<Playlist Title=\"Second\"/></PlaybackControl></Velora>";
  for (const char* name : {"studio.vrd", "template.vrt"}) {
    SCOPED_TRACE(name);
    WriteFile(f.Path(QString::fromLatin1(name)), desktop);
    Ref<IPlaylist> list = f.Factory().CreatePlaylist();
    list->LoadFromFile(f.Path(QString::fromLatin1(name)));
    EXPECT_EQ(list->GetTitle(), QStringLiteral("First"));
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0)->GetObjectClassID(), QStringLiteral("Break"));
  }
}

// The three texts miss the expected path in different places: no playlist under the playback
// control, a playlist outside it, and a right inner path under a wrong root element. They have to
// fail with the same message.
TEST(DesktopFiles, WithoutThePlaylistElementFailAndChangeNothing) {
  TExchangeInstance f;
  const std::vector<QByteArray> files = {
      "<Velora><PlaybackControl/></Velora>",
      "<Velora><Playlist Title=\"Elsewhere\"/></Velora>",
      "<Desktop><PlaybackControl><Playlist/></PlaybackControl></Desktop>",
  };
  for (const QByteArray& body : files) {
    SCOPED_TRACE(body.toStdString());
    WriteFile(f.Path(QStringLiteral("studio.vrd")), body);
    Ref<IPlaylist> list = f.Factory().CreatePlaylist();
    // The title marks the list, so a load that cleared or half filled it before failing would
    // show.
    list->SetTitle(QStringLiteral("Kept"));
    EXPECT_EQ(MessageOf([&] { list->LoadFromFile(f.Path(QStringLiteral("studio.vrd"))); }),
              "Error loading playlist: Cannot find playlist in desktop file.");
    EXPECT_EQ(list->GetTitle(), QStringLiteral("Kept"));
  }
}

// Records what the export shows and answers copy errors as told; can put a missing file in place
// before it answers Retry.
class TCopyIndicator : public TDummyProgressIndicator {
public:
  void SetTitle(const QString& value) override { title = value; }
  void SetMax(int64_t value) override { max = value; }
  void SetCurrentItem(const QString& value) override { items << value; }
  void StepIt() override { ++steps; }
  // The same answer is given to every question. A test that answers Retry therefore has to name a
  // file in createOnRetry, or the copy would fail again for the same reason.
  TAbortRetryIgnore QueryAbortRetryIgnore(const QString& message) override {
    questions << message;
    if (answer == ariRetry && !createOnRetry.isEmpty()) {
      WriteFile(createOnRetry, "late");
      // Cleared so that the file is put in place once; a further question would find nothing left
      // to create.
      createOnRetry.clear();
    }
    return answer;
  }
  TAbortRetryIgnore answer = ariIgnore;
  QString createOnRetry;
  QString title;
  // Starts at -1 so that a SetMax that was not called differs from a maximum of 0.
  int64_t max = -1;
  int steps = 0;
  QStringList items;
  QStringList questions;
};

class VRPEFiles : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* folder : {"one", "two", "out"}) ASSERT_TRUE(QDir(f.root.path()).mkpath(QString::fromLatin1(folder)));
    // The two files named a.wav differ in content, so the text found in the target folder tells
    // which source was copied last.
    WriteFile(f.Path(QStringLiteral("one/a.wav")), "A from one");
    WriteFile(f.Path(QStringLiteral("two/a.wav")), "A from two");
    WriteFile(f.Path(QStringLiteral("one/b.wav")), "B");
    // This source already lies in the target folder. Its copy would be a copy onto itself, so it
    // must not be counted as work.
    WriteFile(f.Path(QStringLiteral("out/c.wav")), "C already there");
    list = f.Factory().CreatePlaylist();
    for (const char* path : {"one/a.wav", "two/a.wav", "one/b.wav", "out/c.wav"}) f.AppendFile(list, f.Path(QString::fromLatin1(path)));
    // This entry and the next are not local paths. The export has to pass them through unchanged
    // and leave them out of the copying.
    f.AppendFile(list, QStringLiteral("http://stream.example/live"));
    f.AppendFile(list, QStringLiteral("dbserver:3:main:/music/x.mp3"));
    f.Append(list, QStringLiteral("Break"));
    for (int i = 0; i < list->GetCount(); ++i) {
      // Every item gets a database reference, so that its absence from the stored file shows that
      // the export took it out.
      list->GetItem(i)->SetDatabase(QStringLiteral("{DB}"));
      list->GetItem(i)->SetDatabaseID(QStringLiteral("12"));
    }
    target = f.Path(QStringLiteral("out/show.vrpe"));
  }
  void Export(const Ref<IProgressIndicator>& indicator) {
    // The exporter is created by its class ID and called directly, because the tests need to pass
    // their own indicator.
    f.CreateStorage<IPlaylistExporter>(QStringLiteral("VRPEExport"))->SavePlaylist(list, target, indicator);
  }
  QStringList Locations(const Ref<IPlaylist>& l) {
    QStringList locations;
    // Items without a file are skipped, so the result can be shorter than the playlist: the
    // fixture's seven items give six locations, as the Break has none.
    for (int i = 0; i < l->GetCount(); ++i)
      if (auto file = Supports<IFilePlaylistItem>(l->GetItem(i))) locations << file->GetFilename();
    return locations;
  }

  TExchangeInstance f;
  Ref<IPlaylist> list;
  QString target;
};

TEST_F(VRPEFiles, CopyTheFilesBesideThePlaylistAndStoreBareNames) {
  const QString before = list->GetXML(false);
  auto indicator = std::make_shared<TCopyIndicator>();
  Export(indicator);
  // One file per name: of two, the copy of the path that sorts last; none for a file already there.
  EXPECT_EQ(ReadFile(f.Path(QStringLiteral("out/a.wav"))), QByteArray("A from two"));
  EXPECT_EQ(ReadFile(f.Path(QStringLiteral("out/b.wav"))), QByteArray("B"));
  EXPECT_EQ(ReadFile(f.Path(QStringLiteral("out/c.wav"))), QByteArray("C already there"));
  EXPECT_EQ(indicator->title, QStringLiteral("Copy files..."));
  // Of the six file entries three need copying: one/a.wav, two/a.wav and one/b.wav. The file
  // already in the folder and the two addresses do not count.
  EXPECT_EQ(indicator->max, 3);
  EXPECT_EQ(indicator->steps, 3);
  // The order is that of the sorted paths, not of the playlist, where two/a.wav comes before
  // one/b.wav. This order decides which a.wav remains.
  EXPECT_EQ(indicator->items, QStringList({f.Path(QStringLiteral("one/a.wav")), f.Path(QStringLiteral("one/b.wav")),
                                           f.Path(QStringLiteral("two/a.wav"))}));
  // The stored form: bare names, URLs as they were, no database.
  auto stored = CreateXMLDocFromFile(target)->GetDocumentElement();
  QStringList names;
  // One element name is searched after the other, so the file names come first and a leftover
  // Database or DatabaseID would appear at the end and break the comparison.
  for (const auto& node : {QStringLiteral("Filename"), QStringLiteral("Database"), QStringLiteral("DatabaseID")}) {
    auto found = stored->SelectNodes(QStringLiteral("//") + node);
    for (int i = 0; i < found->GetCount(); ++i) names << node + u'=' + found->GetItem(i)->GetNodeText();
  }
  EXPECT_EQ(names, QStringList({"Filename=a.wav", "Filename=a.wav", "Filename=b.wav", "Filename=c.wav",
                                "Filename=http://stream.example/live", "Filename=dbserver:3:main:/music/x.mp3"}));
  // The playlist itself is untouched.
  EXPECT_EQ(list->GetXML(false), before);

  // Read back, the files point into the playlist's folder.
  Ref<IPlaylist> back = f.Factory().CreatePlaylist();
  back->LoadFromFile(target);
  const QString out = f.Path(QStringLiteral("out/"));
  EXPECT_EQ(Locations(back), QStringList({out + "a.wav", out + "a.wav", out + "b.wav", out + "c.wav",
                                          "http://stream.example/live", "dbserver:3:main:/music/x.mp3"}));
  EXPECT_EQ(back->GetCount(), list->GetCount());
}

TEST_F(VRPEFiles, AbortOnACopyErrorWritesNoPlaylistFile) {
  // In sorted order the copies are one/a.wav, one/b.wav, one/missing.wav, two/a.wav, so the
  // failure comes third, after two files have been copied.
  f.AppendFile(list, f.Path(QStringLiteral("one/missing.wav")));
  // An older export stays as it was.
  WriteFile(target, "<Playlist Title=\"Old\"/>");
  auto indicator = std::make_shared<TCopyIndicator>();
  indicator->answer = ariAbort;
  try {
    Export(indicator);
    // Reached when the export returns normally; without it a missing exception would go unnoticed
    // until the later checks.
    FAIL() << "not aborted";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message().toStdString(), "Process aborted.");
  }
  ASSERT_EQ(indicator->questions.size(), 1);
  const QString prefix = QStringLiteral("Error copying %1 to %2: ")
                             .arg(f.Path(QStringLiteral("one/missing.wav")), f.Path(QStringLiteral("out/missing.wav")));
  EXPECT_TRUE(indicator->questions[0].startsWith(prefix)) << indicator->questions[0].toStdString();
  EXPECT_GT(indicator->questions[0].size(), prefix.size());  // the system's reason follows
  EXPECT_EQ(ReadFile(target), QByteArray("<Playlist Title=\"Old\"/>"));
  // Files copied before the failure stay; nothing half-written is left.
  // ("two/a.wav" sorts after "one/missing.wav" and is not reached.)
  EXPECT_EQ(ReadFile(f.Path(QStringLiteral("out/a.wav"))), QByteArray("A from one"));
  EXPECT_EQ(ReadFile(f.Path(QStringLiteral("out/b.wav"))), QByteArray("B"));
  EXPECT_EQ(QDir(f.Path(QStringLiteral("out"))).entryList(QDir::Files),
            QStringList({"a.wav", "b.wav", "c.wav", "show.vrpe"}));
}

TEST_F(VRPEFiles, RetryCopiesAgainAndIgnoreGoesOn) {
  struct TCase {
    TAbortRetryIgnore answer;
    QByteArray copied;  // of the file missing at first
  };
  for (const TCase& c : {TCase{ariRetry, "late"}, TCase{ariIgnore, QByteArray()}}) {
    SCOPED_TRACE(TEnum<TAbortRetryIgnore>::ToKey(c.answer).toStdString());
    // Both rounds write to the same target, so the results of the round before are removed first
    // and cannot pass for new ones.
    QFile::remove(f.Path(QStringLiteral("out/late.wav")));
    QFile::remove(target);
    // A clone takes the extra file, so the fixture's list does not gain another late.wav with each
    // round.
    Ref<IPlaylist> withMissing = std::dynamic_pointer_cast<IPlaylist>(list->CloneList());
    f.AppendFile(withMissing, f.Path(QStringLiteral("one/late.wav")));
    auto indicator = std::make_shared<TCopyIndicator>();
    indicator->answer = c.answer;
    // Set in both rounds, but the indicator acts on it just for Retry; with Ignore the source
    // stays missing.
    indicator->createOnRetry = f.Path(QStringLiteral("one/late.wav"));
    f.CreateStorage<IPlaylistExporter>(QStringLiteral("VRPEExport"))->SavePlaylist(withMissing, target, indicator);
    // One question in either case: after Retry the second attempt finds the file, and Ignore moves
    // on without asking again.
    EXPECT_EQ(indicator->questions.size(), 1);
    EXPECT_EQ(ReadFile(f.Path(QStringLiteral("out/late.wav"))), c.copied);
    // The three files of the fixture plus late.wav. A file counts as one step whether it was
    // retried or ignored.
    EXPECT_EQ(indicator->steps, 4);
    Ref<IPlaylist> back = f.Factory().CreatePlaylist();
    back->LoadFromFile(target);
    // An ignored file is missing from the folder but keeps its item in the stored playlist.
    EXPECT_EQ(back->GetCount(), withMissing->GetCount());
    // The next round needs the source to be missing again.
    QFile::remove(f.Path(QStringLiteral("one/late.wav")));
  }
}

}  // namespace
}  // namespace velora
