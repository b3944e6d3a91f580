// A station whose music is scheduled by another program: the scheduler writes one log a day into
// a folder, naming the items of the station's music database by their IDs. An import profile
// over that folder fills the current hour of the playout instance (no-audio output rendered
// offline), which plays the hour's logged items in the log's order; the play log of the database
// holds them in that order.
#include <gtest/gtest.h>

#include <QFile>

#include "db_on_air_fixture.h"
#include "exchange/playlist_import.h"
#include "exchange/scheduler_logs.h"

namespace velora {
namespace {

// The fixture's instance has the program's own playlist formats; the scheduler's format comes
// from the module of other systems' formats, registered as that module does.
class ImportProfileOnAir : public DBOnAir {
 protected:
  void SetUp() override {
    DBOnAir::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FactoryOf(onAir).RegisterClass(IID_IPlaylistImporter, CreateFileStorageAdapter<TPowergoldPlaylistImporter>(), 0);
  }
};

TEST_P(ImportProfileOnAir, TheCurrentHourOfTodaysSchedulerLogPlaysInTheLogsOrder) {
  // Items of the database, each with a sox-made file of its own length.
  const QString a = Song({}, QStringLiteral("A"), 3), b = Song({}, QStringLiteral("B"), 4),
                c = Song({}, QStringLiteral("C"), 5), d = Song({}, QStringLiteral("D"), 2);
  // Today's log as the scheduler writes it: the hour before, the current hour (10), the next.
  const QString folder = storageRoot + QStringLiteral("/logs");
  ASSERT_TRUE(QDir().mkpath(folder));
  {
    QFile log(folder + QStringLiteral("/20240506.ptm"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    const QString text = QStringLiteral(
                             "Song  09:58:00   %4  Artist of D\r\n"
                             "Song  10:00:00   %3  Artist of C\r\n"
                             "Song  10:00:05   %1  Artist of A\r\n"
                             "Song  10:00:08   %2  Artist of B\r\n"
                             "Song  11:00:00   %1  Artist of A\r\n")
                             .arg(a, b, c, d);
    log.write(text.toLatin1());
  }
  auto profile = CreateObject<TPlaylistImportSettings>(onAir);
  profile->SetFileFormat(QStringLiteral("Powergold"));
  profile->SetImportStyle(isDay);
  profile->SetSourceFolder(folder);
  profile->SetFilenameFormat(QStringLiteral("%Y%M%D.ptm"));
  profile->SetHourSplitMode(smAutomatic);

  SetNow(slot + 1.0 / 86400);
  TPlaylistImportManager manager(onAir, profile, db);
  EXPECT_EQ(manager.ImportFileName(slot, 1, 0), folder + QStringLiteral("/20240506.ptm"));
  Ref<IPlaylist> current = manager.GetPlaylist(slot, 1, 0);
  ASSERT_EQ(current->GetCount(), 3);
  // The hour is handed to the importer as its filter: the log's hour change inside the file is
  // not seen, so the hour's first item keeps its normal timing (the whole day read at once would
  // fix it hard at the hour).
  EXPECT_EQ(current->GetItem(0)->GetTiming(), timNormal);

  auto control = playout.Control(0);
  control->Append(current, true);
  playout.Settle();
  control->SetAutomation(true);
  playout.Settle();
  control->AutomationPlay();
  rendered = test::RenderFrames(playout.env, test::Frames(15));
  playout.Settle();
  expectedLogLines = 3;
  EXPECT_EQ(PlayLog(), (QStringList{"C", "A", "B"}));
}

INSTANTIATE_TEST_SUITE_P(SQLite, ImportProfileOnAir, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
