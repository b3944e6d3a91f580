/*
 * Fetches one hour's playlist from a database, prepares it and hands it to a playback control. An
 * executing kind calls the shared preparation, which copies the action's settings, works out the
 * hour slot, picks the database and then runs the optional steps in a fixed order on one playlist
 * object. Each step sees what the earlier ones did to that object, so their order is part of the
 * behaviour. The control is changed after the preparation has returned, so an exception from it
 * leaves the control's playlist as it was.
 */
#include "model/database_actions.h"
#include "model/standard_action_kinds.h"

#include <cmath>

#include "application/config_object_list.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/translate.h"
#include "model/playout_instance.h"
#include "model/simple_items.h"

namespace velora {

namespace {

// The database kinds need the instance's services (databases, factory, configuration); an
// instance without them is a programming error.
IInstanceServices& ServicesOf(const Ref<IInstanceData>& iInstance) {
  // A null instance also ends in the exception below, because dynamic_cast on a null pointer
  // yields null.
  auto* services = dynamic_cast<IInstanceServices*>(iInstance.get());
  if (!services) throw EAssertionFailed(QStringLiteral("The instance offers no services"));
  // The reference owns nothing: it is valid only while the instance itself lives.
  return *services;
}

}  // namespace

// ---- TBaseDatabaseAction

const TClassInfo& TBaseDatabaseAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseDatabaseAction, TBaseAction>({});
  return info;
}

const TPersistentClass& TBaseDatabaseAction::PersistentClass() {
  // Linking to the base's persistent class carries the inherited fields along; only the fields
  // this class adds are declared here. The quoted names identify the stored values, so renaming
  // one breaks the match with actions already saved.
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseDatabaseAction>(
      &TBaseAction::PersistentClass(), [](TFieldTable<TBaseDatabaseAction>& f) {
        f.String(QStringLiteral("DatabaseID"), &TBaseDatabaseAction::fDatabaseID);
        f.Integer(QStringLiteral("SubPlaylist"), &TBaseDatabaseAction::fSubPlaylist, 0);
      });
  return cls;
}

QString TBaseDatabaseAction::GetDatabaseID() { return GetLocked(fDatabaseID); }
void TBaseDatabaseAction::SetDatabaseID(const QString& iValue) { SetLocked(fDatabaseID, iValue); }
int TBaseDatabaseAction::GetSubPlaylist() { return GetLocked(fSubPlaylist); }
void TBaseDatabaseAction::SetSubPlaylist(int iValue) { SetLocked(fSubPlaylist, iValue); }

Ref<IDatabase> TBaseDatabaseAction::GetDatabase() {
  // The ID is copied out before the list is locked, so this method never asks for the action's
  // lock while it holds the list's.
  const QString id = GetDatabaseID();
  Ref<IDatabaseList> databases = ServicesOf(GetInstance()).GetDatabases();
  if (!databases) throw EMessage(Tr("No active database connection found."));
  // Held until return, so the count and the indexes of the loop below stay consistent. The
  // returned reference keeps the database alive after the lock is gone.
  TReadScope read(*databases);
  // A named database is returned whether or not it is enabled; the enabled flag counts only in the
  // search without an ID. An unknown ID throws and does not fall back to another database.
  if (!id.isEmpty()) {
    Ref<IDatabase> database = databases->FindByUniqueID(id);
    if (!database) throw EMessage(FillS(Tr("Unknown database: %s"), {id}));
    return database;
  }
  // List order decides: with the first database disabled and the second and third enabled, the
  // second is returned. Empty entries are passed over.
  for (int i = 0; i < databases->GetCount(); ++i) {
    Ref<IDatabase> database = databases->GetItem(i);
    if (database && database->GetEnabled()) return database;
  }
  throw EMessage(Tr("No active database connection found."));
}

// ---- TBaseDatabasePlaylistAction

const TClassInfo& TBaseDatabasePlaylistAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseDatabasePlaylistAction, TBaseDatabaseAction>({});
  return info;
}

const TPersistentClass& TBaseDatabasePlaylistAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseDatabasePlaylistAction>(
      &TBaseDatabaseAction::PersistentClass(), [](TFieldTable<TBaseDatabasePlaylistAction>& f) {
        f.EnumSet(QStringLiteral("PlaylistOptions"), &TBaseDatabasePlaylistAction::fPlaylistOptions,
                  QStringLiteral("PlaylistOption"));
        f.String(QStringLiteral("PostprocessingScript"), &TBaseDatabasePlaylistAction::fPostprocessingScript);
      });
  return cls;
}

TPlaylistActionOptions TBaseDatabasePlaylistAction::GetPlaylistOptions() { return GetLocked(fPlaylistOptions); }
void TBaseDatabasePlaylistAction::SetPlaylistOptions(TPlaylistActionOptions iValue) {
  SetLocked(fPlaylistOptions, iValue, 0xFFFFFFFFu);
}
QString TBaseDatabasePlaylistAction::GetPostprocessingScript() { return GetLocked(fPostprocessingScript); }
void TBaseDatabasePlaylistAction::SetPostprocessingScript(const QString& iValue) {
  SetLocked(fPostprocessingScript, iValue);
}

TDateTime TBaseDatabasePlaylistAction::HourSlot(TDateTime iTime, bool iNext) {
  // Example: 14:37 gives 14:00, and with iNext 15:00.
  TDateTime slot = TruncateToHour(iTime);
  const TDateTime hour = 1.0 / 24;
  // One and a half hours lands in the middle of the next hour, 14:00 to 15:30, and truncating
  // gives 15:00. Adding exactly 1/24 could fall just short of the hour through floating-point
  // rounding and truncate back to 14:00.
  if (iNext) slot = TruncateToHour(slot + hour * 1.5);
  // A day has at most a few skipped hours; the bound only guards against a broken zone table.
  for (int i = 0; i < 24 && ClassifyLocalDateTime(slot) == TLocalTimeKind::Invalid; ++i) {
    // Where the clock jumps from 02:00 to 03:00, a slot of 02:00 is invalid and moves on to 03:00,
    // which ends the loop.
    slot = TruncateToHour(slot + hour * 1.5);
  }
  return slot;
}

Ref<IPlaylist> TBaseDatabasePlaylistAction::GetDatabasePlaylist(int iTimeOffset) {
  TPlaylistActionOptions options;
  QString script;
  int ownOffset = 0;
  int subPlaylist = 0;
  {
    // All settings are copied under one lock, so they belong together even if another thread edits
    // the action. The lock is released before the database is asked, so a slow query does not
    // block access to the action.
    TReadScope read(*this);
    options = fPlaylistOptions;
    script = fPostprocessingScript;
    ownOffset = GetTimeOffset();
    subPlaylist = GetSubPlaylist();
  }
  // The offsets are added as doubles because the sum of two large ints could overflow. The shift
  // comes before the truncation and can therefore change the hour: at 13:58, an offset of five
  // minutes gives 14:03 and so the 14:00 slot.
  const TDateTime time = ServicesOf(GetInstance()).FakeNow() + TimeValueToDateTime(double(iTimeOffset) + double(ownOffset));
  const TDateTime slot = HourSlot(time, options.Contains(paoNextPlaylist));

  Ref<IDatabase> database = GetDatabase();
  Ref<IPlaylist> playlist = database->GetPlaylist(slot, subPlaylist);
  // The steps below use the playlist without a null check, so a slot with nothing stored becomes a
  // new, empty playlist.
  if (!playlist) playlist = ServicesOf(GetInstance()).GetFactory()->CreatePlaylist();
  // Tested on the playlist as retrieved, before the script has had a chance to add or remove
  // entries.
  if (options.Contains(paoErrorIfEmpty) && playlist->GetCount() == 0) {
    throw EMessage(Tr("The retrieved database playlist is empty."));
  }
  // This comes first among the changes because it may save the playlist back: the stored copy then
  // holds the new advertising but not the fixed time, the script's edits or the skipped states.
  if (options.Contains(paoUpdateAdvertising)) UpdateAdvertising(playlist, database, slot, options);
  if (options.Contains(paoFixedTime) && playlist->GetCount() > 0) SetFixedTime(playlist, slot, options);
  // The script runs after the fixed time is set, so it sees that timing and may alter it.
  if (!script.isEmpty()) RunPostprocessing(playlist, script, options);
  // Counted after the script, so the warnings describe the playlist with its edits.
  if (options.Contains(paoSystemLogWarnings)) {
    if (const int errors = playlist->GetErrorCount(); errors > 0) {
      LogToInstance(GetInstance(), lcWarning, FillS(Tr("Playlist has %d errors"), {QString::number(errors)}));
    }
    if (const int underruns = playlist->GetUnderrunCount(); underruns > 0) {
      LogToInstance(GetInstance(), lcWarning, FillS(Tr("Playlist has %d underruns"), {QString::number(underruns)}));
    }
  }
  // Last, because the entries to skip depend on the final order and start times, which the script
  // may have changed.
  if (options.Contains(paoSkipToCurrentTime)) SkipToCurrentTime(playlist, slot);
  return playlist;
}

void TBaseDatabasePlaylistAction::UpdateAdvertising(const Ref<IPlaylist>& iPlaylist, const Ref<IDatabase>& iDatabase,
                                                    TDateTime iSlot, TPlaylistActionOptions iOptions) {
  // A failed refresh leaves the playlist as retrieved: the hour still goes on air.
  try {
    // Empty when the database does not offer this interface. The refresh still runs then; only
    // saving requires a connection.
    Ref<IDBConnection> connection = Supports<IDBConnection>(iDatabase);
    TAdvertisingUpdate result = GetModule<IAdvertisingModule>(GetInstance(), true)
                                    ->UpdateAdvertising(GetInstance(), iPlaylist, connection, nullptr);
    if (result.Messages) {
      for (int i = 0; i < result.Messages->GetCount(); ++i) {
        LogToInstance(GetInstance(), lcError, result.Messages->GetItem(i));
      }
    }
    LogToInstance(GetInstance(), lcInfo,
                  FillS(Tr("Advertising containers inspected: %d, changed: %d"),
                        {QString::number(result.Inspected), QString::number(result.Changed)}));
    // Without a changed container there is nothing new to store, so the write is left out.
    if (iOptions.Contains(paoUpdateAdvertisingSave) && result.Changed > 0) {
      // A try of its own keeps a failed save apart from a failed refresh: it is logged as a save
      // error, and the refreshed playlist is still used.
      try {
        // Caught just below, so a database of another type costs a warning and not the action.
        if (!connection) throw EMessage(QStringLiteral("Invalid database type"));
        connection->SavePlaylist(iSlot, GetSubPlaylist(), iPlaylist);
      } catch (const std::exception& e) {
        LogToInstance(GetInstance(), lcWarning, FillS(Tr("Error saving playlist: %s"), {ErrorText(e)}));
        CreateBugReport(GetInstance());
      }
    }
  } catch (const std::exception& e) {
    LogToInstance(GetInstance(), lcWarning, FillS(Tr("Error updating advertising: %s"), {ErrorText(e)}));
    CreateBugReport(GetInstance());
  }
}

void TBaseDatabasePlaylistAction::SetFixedTime(const Ref<IPlaylist>& iPlaylist, TDateTime iSlot,
                                               TPlaylistActionOptions iOptions) {
  // The caller has checked that the playlist is not empty, so an empty hour gets no dummy and
  // GetItem(0) below has an item to return.
  if (iOptions.Contains(paoFixedTimeDummy)) {
    Ref<IPlaylistItem> dummy =
        std::dynamic_pointer_cast<IPlaylistItem>(ServicesOf(GetInstance()).GetFactory()->CreateDummyPlaylistItem());
    if (!dummy) throw EIntfCastError();
    dummy->SetTitle(ServicesOf(GetInstance()).GetConfig()->ReadString(
        QStringLiteral("Velora"), QStringLiteral("Options"), QStringLiteral("FixTimeDummyTitle"),
        Tr("Top of the hour")));
    iPlaylist->Insert(0, dummy);
  }
  // With a dummy inserted this is the dummy, so it takes the fixed time and the first retrieved
  // item keeps its own timing.
  Ref<IPlaylistItem> first = iPlaylist->GetItem(0);
  TUpdateScope update(*first);
  first->SetTiming(iOptions.Contains(paoSoftFixedTime) ? timSoft : timHard);
  // Dates count in days, so the fraction is the time of day: a 14:00 slot gives 14/24, about
  // 0.583, whatever the date.
  first->SetFixTime(iSlot - std::floor(iSlot));
}

void TBaseDatabasePlaylistAction::RunPostprocessing(const Ref<IPlaylist>& iPlaylist, const QString& iScript,
                                                    TPlaylistActionOptions iOptions) {
  try {
    GetModule<IScriptingModule>(GetInstance(), true)->RunScript(iScript, QString(), iPlaylist);
  } catch (const std::exception& e) {
    LogToInstance(GetInstance(), lcError, ErrorText(e));
    // The error is logged in either case. The bare throw passes on the original exception, which
    // ends the action before the control is given the playlist; otherwise the playlist is used as
    // the script left it.
    if (iOptions.Contains(paoErrorIfPostprocessingFails)) throw;
  }
}

void TBaseDatabasePlaylistAction::SkipToCurrentTime(const Ref<IPlaylist>& iPlaylist, TDateTime iSlot) {
  // The base time first, in a change of its own: the entries' start times are recalculated when
  // it ends, so the search below sees the hour's real times.
  iPlaylist->SetBaseTime(iSlot);
  // The plain current time, without the action's offsets: they choose the hour, while skipping
  // depends on what the clock has really passed.
  const TDateTime now = ServicesOf(GetInstance()).FakeNow();
  TUpdateScope update(*iPlaylist);
  const int count = iPlaylist->GetCount();
  int next = -1;
  for (int i = 0; i < count; ++i) {
    Ref<IPlaylistItemMetadata> metadata = iPlaylist->GetMetadata(i);
    const TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
    // Entries failing the state or flag tests cannot mark the position, but they are skipped like
    // the others when they lie before it.
    if (metadata->GetState() == pisNormal && !flags.Contains(pisfOverflow) && flags.Contains(pisfRealtime) &&
        metadata->GetStartTime(sttCalculated) > now) {
      next = i;
      break;
    }
  }
  // The entry before the first one still to come is the one that should be playing now: it stays.
  for (int i = 0; i + 1 < next; ++i) iPlaylist->GetMetadata(i)->SetState(pisSkipped);
}

// ---- the kinds

#define VELORA_DATABASE_PLAYLIST_CLASS(Name, Id, Description)                                        \
  const TClassInfo& Name::ClassInfo() {                                                              \
    static const TClassInfo info = TClassInfo::Make<Name, TBaseDatabasePlaylistAction>(             \
        {ClassIDAttribute(QStringLiteral(Id)), ClassCategoryAttribute(QStringLiteral("Database")),   \
         ClassDescriptionAttribute(QStringLiteral(Description))});                                   \
    return info;                                                                                     \
  }                                                                                                  \
  const TPersistentClass& Name::PersistentClass() {                                                  \
    static const TPersistentClass cls = TPersistentClass::Declare<Name>(                             \
        &TBaseDatabasePlaylistAction::PersistentClass(), [](TFieldTable<Name>&) {});                 \
    return cls;                                                                                      \
  }

// The kinds add no stored fields, so their field tables are empty and their settings come from the
// base classes. What sets them apart is the ID, the description and DoExecute.
VELORA_DATABASE_PLAYLIST_CLASS(TDatabaseLoadPlaylistAction, "DatabaseLoadPlaylist", "Load database playlist")
VELORA_DATABASE_PLAYLIST_CLASS(TDatabaseLoadAndPlayPlaylistAction, "DatabaseLoadAndPlayPlaylist",
                               "Load and play database playlist")
VELORA_DATABASE_PLAYLIST_CLASS(TDatabaseInsertPlaylistAction, "DatabaseInsertPlaylist", "Insert database playlist")
VELORA_DATABASE_PLAYLIST_CLASS(TDatabaseInsertAndPlayPlaylistAction, "DatabaseInsertAndPlayPlaylist",
                               "Insert and play database playlist")
VELORA_DATABASE_PLAYLIST_CLASS(TDatabaseAppendPlaylistAction, "DatabaseAppendPlaylist", "Append database playlist")

#undef VELORA_DATABASE_PLAYLIST_CLASS

void TDatabaseLoadPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  Ref<IPlaylist> playlist = GetDatabasePlaylist(iTimeOffset);
  ResolvePlaybackControl(iDefaultPlaylist)->Assign(playlist);
}

void TDatabaseLoadAndPlayPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  Ref<IPlaybackControl> control = ResolvePlaybackControl(iDefaultPlaylist);
  // Read before Assign replaces the playlist, so the choice below rests on the state the action
  // found.
  const bool wasPlaying = control->IsPlaying();
  Ref<IPlaylist> playlist = GetDatabasePlaylist(iTimeOffset);
  control->Assign(playlist);
  if (wasPlaying) control->AutomationNext();
  else control->AutomationPlay();
}

void TDatabaseInsertPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  Ref<IPlaylist> playlist = GetDatabasePlaylist(iTimeOffset);
  Ref<IPlaybackControl> control = ResolvePlaybackControl(iDefaultPlaylist);
  // The helper supplies the index, and the playlist is already complete when it calls back, so no
  // database work happens inside it.
  InsertIntoPlaylist(*control, false, [&](int index) { control->InsertList(index, playlist, true); });
}

void TDatabaseInsertAndPlayPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  Ref<IPlaylist> playlist = GetDatabasePlaylist(iTimeOffset);
  Ref<IPlaybackControl> control = ResolvePlaybackControl(iDefaultPlaylist);
  // Differs from the plain insert in the flag alone, which asks the helper to start playback as
  // well.
  InsertIntoPlaylist(*control, true, [&](int index) { control->InsertList(index, playlist, true); });
}

void TDatabaseAppendPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  Ref<IPlaylist> playlist = GetDatabasePlaylist(iTimeOffset);
  ResolvePlaybackControl(iDefaultPlaylist)->Append(playlist, true);
}

}  // namespace velora
