// The item cache on a connection of each dialect: one load per ID, a copy of its own for every
// caller, and invalid IDs handed to the handler each time they are asked for.
#include "musicdb/db_item_cache.h"

#include "musicdb/db_connection_fixture.h"

namespace velora {
namespace {

class DBItemCache : public DBConnectionFixture {};

TEST_P(DBItemCache, EveryCallerGetsACopyOfItsOwnOfTheItemLoadedOnce) {
  auto c = Connected();
  const QString id = c->SavePlaylistItemEx(
                          FileItem(storageRoot + QStringLiteral("/pop/a.mp3"), QStringLiteral("A")),
                          {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))
                         ->GetDatabaseID();
  TDBItemCache cache(instance, c);
  Ref<IPlaylistItem> first;
  ASSERT_TRUE(cache.CreatePlaylistItemEx(id, first));
  ASSERT_TRUE(first);
  // Gone from the database, the item still comes from the cache.
  c->DeleteItemByID(id);
  Ref<IPlaylistItem> second = cache.CreatePlaylistItem(id);
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(second->GetTitle(), QStringLiteral("A"));
  EXPECT_EQ(second->GetDatabaseID(), id);
  EXPECT_EQ(second->GetDatabase(), c->GetUniqueID());

  first->SetTitle(QStringLiteral("Edited"));
  EXPECT_EQ(second->GetTitle(), QStringLiteral("A"));
  EXPECT_EQ(cache.CreatePlaylistItem(id)->GetTitle(), QStringLiteral("A"));
}

TEST_P(DBItemCache, AnInvalidIDGetsTheHandlersSubstituteEachTimeOrRaises) {
  auto c = Connected();
  const QString expected = Failure([&] { c->CreatePlaylistItem(QStringLiteral("99999")); });
  ASSERT_FALSE(expected.isEmpty());
  QString message;  // the handler gets the exception's message
  try {
    c->CreatePlaylistItem(QStringLiteral("99999"));
  } catch (const Exception& e) {
    message = e.Message();
  }

  TDBItemCache cache(instance, c);
  EXPECT_EQ(Failure([&] { cache.CreatePlaylistItem(QStringLiteral("99999")); }), expected);

  QStringList calls;
  Ref<IPlaylistItem> substitute = FileItem(QStringLiteral("/missing.mp3"), QStringLiteral("Error"));
  cache.SetOnInvalidItem([&](TDBItemCache& sender, const QString& iID, const QString& iMessage,
                             Ref<IPlaylistItem>& oItem) {
    EXPECT_EQ(&sender, &cache);
    EXPECT_FALSE(oItem);
    calls << iID + u':' + iMessage;
    oItem = substitute;
  });
  for (int round = 0; round < 2; ++round) {
    Ref<IPlaylistItem> item;
    EXPECT_FALSE(cache.CreatePlaylistItemEx(QStringLiteral("99999"), item));
    ASSERT_TRUE(item);
    EXPECT_NE(item.get(), substitute.get());
    EXPECT_EQ(item->GetTitle(), QStringLiteral("Error"));
  }
  // Substitutes are not kept: the database is asked again.
  const QString call = QStringLiteral("99999:") + message;
  EXPECT_EQ(calls, QStringList({call, call}));
}

INSTANTIATE_TEST_SUITE_P(Dialects, DBItemCache, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);

}  // namespace
}  // namespace velora
