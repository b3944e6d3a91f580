/*
 * Runs the stored settings of a generate action through to saved playlists. DoExecute first
 * collects what the hours share: template names, the two assignment grids and the week reference,
 * all requested through GetDBConnection, and then a single generator. After that each hour passes
 * the same gates in order: existing playlist, assigned hour template, generation, save. An hour
 * stopped at one of them is logged and the loop moves on, while an exception other than a save
 * conflict ends the run, with the hours saved before it left in place.
 */
#include "musicdb/db_generator_action.h"

#include <algorithm>
#include <cmath>

#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "model/playlist.h"
#include "musicdb/db_ad_scheduler.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_generator.h"
#include "musicdb/db_tools.h"

namespace velora {

namespace {

// ID -> "Name" of a template list's answer.
std::map<QString, QString> TemplateNames(TBaseDBConnection& iDatabase, const QString& iKind) {
  std::map<QString, QString> names;
  Ref<IPersistentArray> answer =
      iDatabase
          .ProcessRequest(QStringLiteral("GET"), QStringLiteral("/templates/%1/items").arg(iKind),
                          {}, nullptr, nullptr)
          ->AsArray();
  for (int i = 0; i < answer->GetCount(); ++i) {
    Ref<IPersistentObject> object = answer->GetItem(i)->AsObject();
    // A repeated ID keeps the name that comes last in the answer.
    names[object->FindString(QStringLiteral("ID"), {})] =
        object->FindString(QStringLiteral("Name"), {});
  }
  return names;
}

// Fills oGrid with the assignments of one template kind, "hour" or "music", for one sub-playlist;
// kind and sub-playlist number are both part of the request path.
void LoadAssignments(TBaseDBConnection& iDatabase, const QString& iKind, int iSubPlaylist,
                     TDBTemplateAssignmentGrid& oGrid) {
  LoadTemplateAssignments(
      iDatabase
          .ProcessRequest(QStringLiteral("GET"),
                          QStringLiteral("/templates/%1/assignment/%2").arg(iKind).arg(iSubPlaylist),
                          {}, nullptr, nullptr)
          ->AsArray(),
      oGrid);
}

}  // namespace

// ---- TBaseDBAction

const TClassInfo& TBaseDBAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseDBAction, TBaseDatabaseAction>({});
  return info;
}

const TPersistentClass& TBaseDBAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseDBAction>(
      &TBaseDatabaseAction::PersistentClass(), [](TFieldTable<TBaseDBAction>&) {});
  return cls;
}

Ref<TBaseDBConnection> TBaseDBAction::GetDBConnection() {
  // The cast also gives null for a null database, so callers get a usable connection or an
  // exception, never null.
  Ref<TBaseDBConnection> connection = std::dynamic_pointer_cast<TBaseDBConnection>(GetDatabase());
  if (!connection) throw EMessage(QStringLiteral("Invalid database type"));
  return connection;
}

// ---- TDBGeneratePlaylistsAction

const TClassInfo& TDBGeneratePlaylistsAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBGeneratePlaylistsAction, TBaseDBAction>(
      {ClassIDAttribute(QStringLiteral("DatabaseGeneratePlaylists")),
       ClassCategoryAttribute(QStringLiteral("Database")),
       ClassDescriptionAttribute(QStringLiteral("Generate playlists"))});
  return info;
}

const TPersistentClass& TDBGeneratePlaylistsAction::PersistentClass() {
  // Only these three settings are declared as persistent. The random seed and the before-save
  // handler are left out, so they have to be set again on a loaded action.
  static const TPersistentClass cls = TPersistentClass::Declare<TDBGeneratePlaylistsAction>(
      &TBaseDBAction::PersistentClass(), [](TFieldTable<TDBGeneratePlaylistsAction>& f) {
        using T = TDBGeneratePlaylistsAction;
        f.Integer(QStringLiteral("Hours"), &T::fHours, 1);
        f.Boolean(QStringLiteral("IncludeCurrent"), &T::fIncludeCurrent);
        f.Boolean(QStringLiteral("Overwrite"), &T::fOverwrite);
      });
  return cls;
}

void TDBGeneratePlaylistsAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  (void)iDefaultPlaylist;
  int hours, subPlaylist, ownOffset;
  bool includeCurrent, overwrite;
  {
    // Copies the settings in one locked block and releases it before the slow database requests. A
    // setter called during the run therefore changes only a later run.
    TReadScope read(*this);
    hours = fHours;
    includeCurrent = fIncludeCurrent;
    overwrite = fOverwrite;
    subPlaylist = GetSubPlaylist();
    ownOffset = GetTimeOffset();
  }
  if (hours <= 0) return;
  const Ref<IInstanceData> instance = GetInstance();
  Ref<TBaseDBConnection> db = GetDBConnection();
  Ref<IStrings> subPlaylists = db->GetSubPlaylists();
  // The inner max keeps the upper bound from dropping below the lower one, which std::clamp does
  // not allow. With three sub-playlists, 7 becomes 2 and -1 becomes 0; with none, the result is 0.
  const int s = std::clamp(subPlaylist, 0, std::max(0, subPlaylists->GetCount() - 1));

  const std::map<QString, QString> hourNames = TemplateNames(*db, QStringLiteral("hour")),
                                   musicNames = TemplateNames(*db, QStringLiteral("music"));
  auto hourGrid = std::make_unique<TDBTemplateAssignmentGrid>(),
       musicGrid = std::make_unique<TDBTemplateAssignmentGrid>();
  LoadAssignments(*db, QStringLiteral("hour"), s, *hourGrid);
  LoadAssignments(*db, QStringLiteral("music"), s, *musicGrid);
  const TDateTime weekRef = DBWeekReference(db->GetConfigValue(QStringLiteral("WeekReference"), {}));

  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  if (!services) throw EAssertionFailed(QStringLiteral("The instance offers no services"));
  // The action's own offset and the caller's add up. Both are widened to double first, so their
  // sum cannot overflow an int.
  const TDateTime now =
      services->FakeNow() + TimeValueToDateTime(double(ownOffset) + double(iTimeOffset));
  const std::vector<TDateTime> hourSlots = DBGenerationSlots(now, hours, includeCurrent);
  const QString caption = db->GetCaption();

  LogToInstance(instance, lcInfo, FillS(Tr("%s: Initializing Mini Scheduler"), {caption}));
  // Built once, outside the loop, because separation between the generated hours depends on the
  // uses it remembers. If its construction throws, no hour has been saved yet.
  TDBPlaylistGenerator generator(instance, db, hourSlots.front(), {});
  // The generator and its ad scheduler draw from separate random sources, so a repeatable run
  // needs both seeded.
  if (fRandomSeed != 0) {
    generator.Random().SetSeed(fRandomSeed);
    generator.AdScheduler().SetRandomSeed(fRandomSeed);
  }
  // With an empty list s is still 0, so the index has to be checked before GetData.
  const int subTarget = s < subPlaylists->GetCount() ? int(subPlaylists->GetData(s)) : 0;
  int failedPlaylists = 0, totalErrors = 0, totalUnderruns = 0;
  for (TDateTime slot : hourSlots) {
    // Midnight is a whole number in a TDateTime, and adding up hours can leave it a tiny fraction
    // off. Rounding restores the exact day; it is limited to hour 0 because it would move an
    // afternoon slot to the next day.
    if (DecodeDateTime(slot).Hour == 0) slot = std::round(slot);
    const QString slotText = DBGeneratorSlotText(slot);
    auto skipExisting = [&] {
      LogToInstance(instance, lcInfo,
                    FillS(Tr("%s: Playlist for %s already exists, skipping"), {caption, slotText}));
    };
    // Filled by GetPlaylistEx below and handed back to SavePlaylistEx, which ties the check for an
    // empty hour to the later save.
    Ref<IPlaylistVersionInfo> version;
    if (!overwrite) {
      Ref<IPlaylist> stored = db->GetPlaylistEx(slot, db->GetStation(), s, version);
      if (stored->GetCount() > 0) {
        skipExisting();
        continue;
      }
    }
    const QString hourTemplate = GetTemplateForSlot(*hourGrid, false, weekRef, slot);
    const QString musicTemplate = GetTemplateForSlot(*musicGrid, false, weekRef, slot);
    // Only a missing hour template skips the hour. An empty music template ID is passed on to the
    // generator, and nameOf shows it as an empty name unless the list holds one.
    if (hourTemplate.isEmpty()) {
      LogToInstance(instance, lcInfo,
                    FillS(Tr("%s: No hour template set for %s, skipping"), {caption, slotText}));
      continue;
    }
    auto nameOf = [](const std::map<QString, QString>& names, const QString& id) {
      auto found = names.find(id);
      return found == names.end() ? QString() : found->second;
    };
    LogToInstance(instance, lcInfo,
                  FillS(Tr("%s: Generating playlist for %s with hour template \"%s\", music "
                           "template \"%s\""),
                        {caption, slotText, nameOf(hourNames, hourTemplate),
                         nameOf(musicNames, musicTemplate)}));
    Ref<IStrings> warnings;
    Ref<IPlaylist> playlist =
        generator.GenerateSinglePlaylist(hourTemplate, musicTemplate, slot, subTarget, warnings);
    for (int i = 0; warnings && i < warnings->GetCount(); ++i)
      LogToInstance(instance, lcWarning, warnings->GetItem(i));

    if (fBeforeSave) fBeforeSave(slot);
    if (overwrite) {
      db->SavePlaylist(slot, s, playlist);
    } else {
      // Saved on the version seen empty above: an editor who saved this hour meanwhile wins.
      try {
        db->SavePlaylistEx(slot, s, playlist, version, false);
      } catch (const EDBBackendException& e) {
        // 409 is the HTTP status for a conflict. The hour then counts as skipped, and its errors
        // and underruns stay out of the totals.
        if (e.Code != 409) throw;
        skipExisting();
        continue;
      }
    }
    // Counted after the save, so a playlist with errors is stored all the same. One playlist with
    // 2 errors and another with 1 error and 3 underruns give 2 playlists, 3 errors and 3 underruns
    // in the summary.
    const int errors = playlist->GetErrorCount(), underruns = playlist->GetUnderrunCount();
    if (errors > 0)
      LogToInstance(instance, lcWarning,
                    FillS(Tr("Playlist has %d errors"), {QString::number(errors)}));
    if (underruns > 0)
      LogToInstance(instance, lcWarning,
                    FillS(Tr("Playlist has %d underruns"), {QString::number(underruns)}));
    if (errors > 0 || underruns > 0) {
      ++failedPlaylists;
      totalErrors += errors;
      totalUnderruns += underruns;
    }
  }
  if (failedPlaylists > 0)
    LogToInstance(instance, lcWarning,
                  FillS(Tr("%d generated playlists had errors or underruns (total errors: %d, "
                           "total underruns: %d"),
                        {QString::number(failedPlaylists), QString::number(totalErrors),
                         QString::number(totalUnderruns)}));
}

}  // namespace velora
