// The file location and options of an item as its row keeps them.
#include <gtest/gtest.h>

#include "musicdb/db_item_columns.h"
#include "musicdb/musicdb_test_support.h"

namespace velora {
namespace {

// Each name is also turned back and must come out unchanged, so the split may lose nothing: the
// case of HTTPS survives, and a bare "/storages/12/files/" gives storage 12 with an empty rest.
TEST(ItemColumns, FileNamesBecomeStorageAndPathOrStayAddresses) {
  struct Case {
    const char* filename;
    int64_t storage;  // -1: NULL
    const char* stored;
  } cases[] = {
      {"/storages/3/files/Pop/a.mp3", 3, "Pop/a.mp3"},
      {"/storages/12/files/", 12, ""},
      {"http://example.org/live.mp3", -1, "http://example.org/live.mp3"},
      {"HTTPS://example.org/a.mp3", -1, "HTTPS://example.org/a.mp3"},
      {"ftp://example.org/a.mp3", -1, "ftp://example.org/a.mp3"},
  };
  for (const Case& c : cases) {
    const TDBItemLocation location = ItemLocationFromFilename(QString::fromLatin1(c.filename));
    EXPECT_EQ(location.Storage.value_or(-1), c.storage) << c.filename;
    EXPECT_EQ(location.Filename, QString::fromLatin1(c.stored)) << c.filename;
    EXPECT_EQ(ItemFilenameFromLocation(location), QString::fromLatin1(c.filename));
  }
}

TEST(ItemColumns, LocationsOutsideTheDatabaseAreRefused) {
  struct Case {
    const char* filename;
    const char* message;
  } cases[] = {
      {"", "Invalid location type"},
      {"dbserver:1:2:Pop/a.mp3", "Invalid location type"},
      {"ram:abc", "Invalid location type"},
      {"/music/a.mp3", "Invalid filename: /music/a.mp3"},
      {"C:\\Music\\a.mp3", "Invalid filename: C:\\Music\\a.mp3"},
      {"/storages/x/files/a.mp3", "Invalid filename: /storages/x/files/a.mp3"},
  };
  // ADD_FAILURE does not leave the loop, so an accepted name is reported and the remaining cases
  // still run.
  for (const Case& c : cases) {
    try {
      ItemLocationFromFilename(QString::fromLatin1(c.filename));
      ADD_FAILURE() << c.filename << " was accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
    }
  }
}

// The storage decides whether a backslash is rewritten: with storage 3 it becomes a slash, while
// without a storage the address keeps it.
TEST(ItemColumns, RowsWrittenWithABackslashReadAsStoragePaths) {
  EXPECT_EQ(ItemFilenameFromLocation({3, QStringLiteral("Pop\\a.mp3")}),
            QStringLiteral("/storages/3/files/Pop/a.mp3"));
  EXPECT_EQ(ItemFilenameFromLocation({std::nullopt, QStringLiteral("http://x/a\\b")}),
            QStringLiteral("http://x/a\\b"));
}

TEST(ItemColumns, OptionsTextAndBack) {
  const TPlaylistItemOptions two{pioNoLogging, pioFadeOutAll};
  const TPlaylistItemOptions all = TPlaylistItemOptions::FromBits(DescribeEnum(TPlaylistItemOption{}).AllBits());
  // QString compares null and empty as equal, so this check accepts either for an empty set.
  EXPECT_EQ(ItemOptionsToColumn({}), QString());
  EXPECT_EQ(ItemOptionsToColumn(two), QStringLiteral("NoLogging,FadeOutAll"));
  EXPECT_EQ(ItemOptionsToColumn(all), QStringLiteral("All"));

  // Empty text and "-" differ: the first leaves the default in force, the second says explicitly
  // that no option is set. Blanks after a comma and unknown names are skipped without losing the
  // names that follow.
  struct Case {
    const char* text;
    TPlaylistItemOptions options;
  } cases[] = {
      {"", {pioVBR}},  // the caller's default
      {"-", {}},
      {"All", all},
      {"NoLogging,FadeOutAll", two},
      {"NoLogging, FadeOutAll", two},
      {"NoLogging,  Unknown, FadeOutAll", two},
  };
  // Passing pioVBR every time shows that the default is replaced, not merged: "-" must give no
  // bits at all.
  for (const Case& c : cases)
    EXPECT_EQ(ItemOptionsFromColumn(QString::fromLatin1(c.text), {pioVBR}).Bits(), c.options.Bits())
        << c.text;
}

}  // namespace
}  // namespace velora
