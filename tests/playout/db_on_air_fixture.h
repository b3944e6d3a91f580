// A playout instance of one playlist on the no-audio output rendered offline (with the music
// database's and the advertising modules, as the program has them), with a music database
// connection of the test's dialect on it (on air, as the connection logs plays only then): the
// fixture of the tests that play hours of the music database.
#pragma once

#include <gtest/gtest.h>

#include <QThread>

#include "application/database_list.h"
#include "exchange/exchange_module.h"
#include "model/database_actions.h"
#include "musicdb/db_ad_scheduler.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_templates.h"
#include "playout_action_test_support.h"

namespace velora {

using test::TActionPlayout;

// The playout (and with it the test's clock) comes first and goes last: the database fixture's
// own instance runs its threads on that clock and has ended them before the clock is checked.
struct TOnePlaylistPlayout {
  TActionPlayout playout{1, false};
};

class DBOnAir : protected TOnePlaylistPlayout, public DBConnectionFixture {
 protected:
  ~DBOnAir() override {
    // The connection belongs to the playout instance: it goes before the instance does.
    if (databases) databases->Clear();
    db.reset();
    connectionObject.reset();
  }

  void SetUp() override {
    DBConnectionFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                          &TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass(),
                                          &TPlaylistFilesModule::ModuleClass(),
                                          &TMusicDBModule::ModuleClass(),
                                          &TDBAdvertisingModule::ModuleClass()};
    playout.Start(classes);
    onAir = playout.env.instance;
    db = NewConnection(dbid, QStringLiteral("1"), onAir);
    ConnectAtStart();
    databases = dynamic_cast<IInstanceServices&>(*onAir).GetDatabases();
    databases->Add(db);
    // Plays are logged only on air, as the connection's default options ask.
    dynamic_cast<IInstanceServices&>(*onAir).SetOnAir(true);
  }

  // The playout's connection comes up before the playout plays; a test of a database it refuses
  // connects later.
  virtual void ConnectAtStart() { db->SetActiveSync(); }

  // A file of iSeconds in the storage, saved into the library's folder.
  QString Song(const QString& iFolder, const QString& iTitle, double iSeconds,
               TPlaylistItemType iType = pitMusic) {
    const QString path = storageRoot + QStringLiteral("/pop/") + iTitle + QStringLiteral(".wav");
    test::MakeRamp(path.toStdString(), iSeconds);
    Ref<IFilePlaylistItem> file = onAir->GetFactory()->CreateFilePlaylistItem(path, {});
    Ref<IPlaylistItem> item = std::dynamic_pointer_cast<IPlaylistItem>(file);
    item->SetTitle(iTitle);
    item->SetArtist(QStringLiteral("Artist of ") + iTitle);
    item->SetItemType(iType);
    item->SetDuration(iSeconds);  // as the import would have read it
    return db->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, iFolder)->GetDatabaseID();
  }
  // The corrected clock reads iNow.
  void SetNow(TDateTime iNow) {
    auto& services = dynamic_cast<IInstanceServices&>(*onAir);
    services.SetTimeCorrection(0);
    services.SetTimeCorrection(iNow - services.FakeNow());
  }
  // Loads the current hour into the playlist (with iOptions) and lets automation play it for
  // iSeconds; what the output played stays in `rendered`.
  void PlayTheHour(double iSeconds, TPlaylistActionOptions iOptions = {}) {
    auto load = playout.NewAction<TDatabaseLoadPlaylistAction>();
    load->SetPlaylistOptions(iOptions);
    load->Execute(0, 0);
    auto control = playout.Control(0);
    ASSERT_GT(control->GetCount(), 0);
    control->SetAutomation(true);
    playout.Settle();
    control->AutomationPlay();
    rendered = test::RenderFrames(playout.env, test::Frames(iSeconds));
    playout.Settle();
  }
  // The titles of the play log, in the order they went on air.
  QStringList PlayLog() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      // The connection writes the log on its own queue: wait until the last start has arrived.
      const QStringList titles = Column(QStringLiteral(
          "SELECT i.title FROM playlistlog l JOIN items i ON i.idx = l.item ORDER BY l.starttime"));
      if (titles.size() == expectedLogLines) return titles;
      QThread::msleep(20);
    }
    return Column(QStringLiteral(
        "SELECT i.title FROM playlistlog l JOIN items i ON i.idx = l.item ORDER BY l.starttime"));
  }

  const TDateTime slot = EncodeDate(QDate(2024, 5, 6)) + 10 / 24.0;  // a Monday, 10:00
  const TDateTime hour = 1.0 / 24;
  Ref<TInstanceData> onAir;
  Ref<TBaseDBConnection> db;
  Ref<IDatabaseList> databases;
  int expectedLogLines = 0;
  std::vector<float> rendered;  // stereo frames of the last hour played
};

}  // namespace velora
