// Permission sets: the level and station checks the routes rely on, the station text, Intersect,
// and the stored form.
#include <gtest/gtest.h>

#include "framework/persistent_storage.h"
#include "musicdb/db_backend.h"
#include "musicdb/db_permissions.h"

namespace velora {
namespace {

// Only the level and the station text are set. The general permissions stay at their default of
// both flags, so a test that needs fewer sets them itself. An empty station text means no limit to
// certain stations.
Ref<TDBPermissions> Permissions(TDBUserLevel level, const QString& stations = {}) {
  auto p = CreateObject<TDBPermissions>(nullptr);
  p->SetUserLevel(level);
  p->SetStations(stations);
  return p;
}

// The 403 a check raises, or an empty text when it passes.
template <class F>
QString Refusal(F&& check) {
  try {
    check();
  } catch (const EDBBackendException& e) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a QString. An exception of another type is not caught here and fails the
    // test.
    EXPECT_EQ(e.Code, 403);
    EXPECT_EQ(e.Content, e.Message());
    return e.Message();
  }
  return {};
}

TEST(DBPermissions, LevelCaptionsInOrder) {
  // Captions and keys run in the same order, one pair per level. The caption goes into refusal
  // texts ("Administrator"), the key is the identifier form ("Admin").
  EXPECT_EQ(TEnum<TDBUserLevel>::Captions(),
            QStringList({"read-only", "Studio", "DJ", "Folder Manager", "Manager", "Administrator"}));
  EXPECT_EQ(TEnum<TDBUserLevel>::Keys(), QStringList({"ReadOnly", "Studio", "DJ", "FolderManager", "Manager", "Admin"}));
}

TEST(DBPermissions, NewSetGrantsEverything) {
  // The explicit Ref conversions give both elements one type, without which the braced list could
  // not be looped over.
  for (auto p : {Ref<TDBPermissions>(CreateObject<TDBPermissions>(nullptr)),
                 Ref<TDBPermissions>(CreateObject<TDBAllPermissions>(nullptr))}) {
    EXPECT_EQ(p->GetUserLevel(), ulAdmin);
    EXPECT_EQ(p->GetGeneralPermissions(), (TDBGeneralPermissions{gpDownloadFiles, gpDeleteFiles}));
    EXPECT_EQ(p->GetStations(), QString());
    EXPECT_EQ(Refusal([&] { p->RequireUserLevel(QStringLiteral("7"), ulAdmin); }), QString());
  }
}

TEST(DBPermissions, UserLevelAndStationChecks) {
  struct Case {
    TDBUserLevel have;
    const char* stations;
    const char* station;
    TDBUserLevel need;
    // An empty text means the check passes, matching what Refusal returns then.
    const char* refusal;
  } cases[] = {
      {ulStudio, "", "1", ulDJ, "You must be DJ to perform this operation"},
      {ulManager, "", "1", ulAdmin, "You must be Administrator to perform this operation"},
      {ulDJ, "1, 3", "3", ulDJ, ""},
      {ulDJ, "1, 3", "2", ulReadOnly, ""},
      {ulDJ, "1, 3", "2", ulDJ, "You have no write permission for this station."},
      {ulDJ, "1, 3", "2", ulStudio, "You have no write permission for this station."},
      {ulDJ, "12, 3", "1", ulDJ, "You have no write permission for this station."},
      {ulDJ, "12, 3", "12", ulDJ, ""},
      {ulReadOnly, "", "5", ulReadOnly, ""},
  };
  // The level is tested against the caption of the needed one, then the station against the list.
  // Outside the list only ulReadOnly still passes: with "1, 3", station 2 may be read, but
  // ulStudio is refused even to a DJ. Entries count as a whole, so "12, 3" does not cover station
  // 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stations) + " / " + c.station);
    auto p = Permissions(c.have, QString::fromLatin1(c.stations));
    EXPECT_EQ(Refusal([&] { p->RequireUserLevel(QString::fromLatin1(c.station), c.need); }), QString::fromLatin1(c.refusal));
  }
}

TEST(DBPermissions, MissingGeneralPermissionIsRefusedByItsCaption) {
  auto p = Permissions(ulAdmin);
  // The level stays ulAdmin, so the refusal below shows that a high level does not stand in for a
  // missing general permission.
  p->SetGeneralPermissions({gpDownloadFiles});
  EXPECT_EQ(Refusal([&] { p->RequireGeneralPermission(gpDownloadFiles); }), QString());
  EXPECT_EQ(Refusal([&] { p->RequireGeneralPermission(gpDeleteFiles); }),
            QStringLiteral("Permission denied for this operation (Delete audio files)"));
}

TEST(DBPermissions, StationTextSplitsAtBlanksAndCommasOnly) {
  // Runs of separators count as one and outer blanks vanish, so " 1,,3 " gives no empty entries.
  for (const char* text : {"1 3", "1,3", "1 , 3", "1, 3", " 1,,3 "})
    EXPECT_EQ(SplitStationText(QString::fromLatin1(text)), QStringList({"1", "3"})) << text;
  EXPECT_EQ(SplitStationText(QStringLiteral("12, 3")), QStringList({"12", "3"}));
  EXPECT_EQ(SplitStationText(QStringLiteral("123")), QStringList({"123"}));
  EXPECT_TRUE(SplitStationText(QString()).isEmpty());
  EXPECT_EQ(Permissions(ulDJ, QStringLiteral("1 , 3"))->GetStationsList(), QStringList({"1", "3"}));
}

TEST(DBPermissions, IntersectTakesLowerLevelCommonStationsAndOwnGeneralPermissions) {
  auto manager = Permissions(ulManager, QStringLiteral("1, 2"));
  manager->SetGeneralPermissions({gpDownloadFiles});
  auto dj = Permissions(ulDJ, QStringLiteral("2 3"));
  dj->SetGeneralPermissions({gpDeleteFiles});
  // Stations {1, 2} and {2, 3} share only 2, whichever separators the two texts use.
  auto both = manager->Intersect(dj);
  EXPECT_EQ(both->GetUserLevel(), ulDJ);
  EXPECT_EQ(both->GetStations(), QStringLiteral("2"));
  // The general permissions are those of the set Intersect is called on: download with delete
  // gives download, not an empty set.
  EXPECT_EQ(both->GetGeneralPermissions(), TDBGeneralPermissions{gpDownloadFiles});
  // The operands stay as they were.
  EXPECT_EQ(manager->GetUserLevel(), ulManager);
  EXPECT_EQ(manager->GetStations(), QStringLiteral("1, 2"));

  // An empty station text is no limit, so the other side's list wins, and two empty texts stay
  // empty.
  EXPECT_EQ(Permissions(ulAdmin)->Intersect(Permissions(ulStudio))->GetStations(), QString());
  EXPECT_EQ(Permissions(ulAdmin)->Intersect(Permissions(ulStudio, QStringLiteral("4,5")))->GetStations(), QStringLiteral("4,5"));
  EXPECT_EQ(Permissions(ulStudio, QStringLiteral("4"))->Intersect(Permissions(ulAdmin))->GetStations(), QStringLiteral("4"));
  EXPECT_EQ(Permissions(ulStudio, QStringLiteral("4"))->Intersect(Permissions(ulAdmin))->GetUserLevel(), ulStudio);

  // A null operand restricts nothing: level and stations come through unchanged.
  auto alone = Permissions(ulFolderManager, QStringLiteral("9"))->Intersect(nullptr);
  EXPECT_EQ(alone->GetUserLevel(), ulFolderManager);
  EXPECT_EQ(alone->GetStations(), QStringLiteral("9"));
}

TEST(DBPermissions, StoredFormAndDefaults) {
  EXPECT_EQ(QString::fromLatin1(IDBPermissions::IID), QStringLiteral("{9010CE8F-2313-48B0-B9EF-3EBE8B5BD97A}"));
  auto p = Permissions(ulDJ, QStringLiteral("1 3"));
  p->SetGeneralPermissions({gpDeleteFiles});
  auto saved = std::dynamic_pointer_cast<IPersistentObject>(p->Save(0));
  // ASSERT, because the lines below dereference the result of the cast.
  ASSERT_TRUE(saved);
  // Level and flags are stored by key, the station text exactly as it was set.
  EXPECT_EQ(saved->FindString(QStringLiteral("UserLevel"), {}), QStringLiteral("DJ"));
  EXPECT_EQ(saved->FindString(QStringLiteral("GeneralPermissions"), {}), QStringLiteral("DeleteFiles"));
  EXPECT_EQ(saved->FindString(QStringLiteral("Stations"), {}), QStringLiteral("1 3"));

  struct Case {
    const char* json;
    TDBUserLevel level;
    // The flags as bits: 1 is DownloadFiles, 3 is both. "-" stores the empty set, "All" the full
    // one.
    uint32_t general;
    const char* stations;
  } cases[] = {
      {R"({"Stations":"2"})", ulAdmin, 3, "2"},
      {R"({"UserLevel":"Studio","GeneralPermissions":"-"})", ulStudio, 0, ""},
      {R"({"UserLevel":"Manager","GeneralPermissions":"All"})", ulManager, 3, ""},
      {R"({"GeneralPermissions":"DownloadFiles,DeleteFiles"})", ulAdmin, 3, ""},
      {R"({"GeneralPermissions":"DownloadFiles"})", ulAdmin, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto loaded = CreateObject<TDBPermissions>(nullptr);
    // Starting from ulReadOnly shows that a missing "UserLevel" resets the level to ulAdmin
    // instead of keeping the old one.
    loaded->SetUserLevel(ulReadOnly);
    loaded->Load(JSONToPersistentStorage(QString::fromLatin1(c.json)));
    EXPECT_EQ(loaded->GetUserLevel(), c.level);
    EXPECT_EQ(loaded->GetGeneralPermissions().Bits(), c.general);
    EXPECT_EQ(loaded->GetStations(), QString::fromLatin1(c.stations));
  }
}

}  // namespace
}  // namespace velora
