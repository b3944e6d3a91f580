// The database over an in-memory playlist: IDs as positions, items handed out and written back,
// the text search and the browse tree.
#include <gtest/gtest.h>

#include "exchange/exchange_test_support.h"
#include "exchange/playlist_database.h"
#include "framework/strings.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {
namespace {

// Its playlist is what the test puts there.
class TTestPlaylistDatabase final : public TPlaylistDatabase {
 public:
  using TPlaylistDatabase::TPlaylistDatabase;
  ~TTestPlaylistDatabase() override { ShutDownDatabase(); }
  QString GetUniqueID() override { return QStringLiteral("Test:1"); }
  Ref<IPlaylist> Playlist() { return fPlaylist; }

 protected:
  void DoConnect() override {}
};

// Records the nodes added under each parent.
class TRecordingTree final : public IDatabaseTree {
 public:
  uint32_t AddNode(uint32_t, const Ref<IDatabase>& iDatabase, TDatabaseTreeNodeType iNodeType,
                   const QString& iCaption, bool iExpectChildren, double iDuration, const QString& iData,
                   const QString&, int, const Ref<IPlaylistItem>&) override {
    TDatabaseNodeData node;
    node.Database = iDatabase;
    node.NodeType = iNodeType;
    node.Caption = iCaption;
    node.ExpectChildren = iExpectChildren;
    node.Duration = iDuration;
    node.Data = iData;
    Nodes.push_back(node);
    return uint32_t(Nodes.size());
  }
  TDatabaseNodeData GetDataOfNode(uint32_t iNode) override { return Nodes.at(iNode - 1); }
  QString GetCaptionOfNode(uint32_t iNode) override { return Nodes.at(iNode - 1).Caption; }
  // "caption=data" of every node, in order.
  QStringList Lines() const {
    QStringList lines;
    for (const TDatabaseNodeData& node : Nodes)
      lines << QStringLiteral("%1:%2=%3").arg(node.NodeType).arg(node.Caption, node.Data);
    return lines;
  }
  std::vector<TDatabaseNodeData> Nodes;
};

class PlaylistDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    db = CreateObject<TTestPlaylistDatabase>(env.instance);
    const Ref<IPlaylist> list = db->Playlist();
    Add(list, "Beatbox", "Zed", 100);                 // 0
    Add(list, "Calm", "abba", 200)->GetAttributes()->SetValue("Mood", "Offbeat");  // 1
    Add(list, "Dancing Queen", "ABBA", 230);          // 2
    Add(list, "dancing queen", "Abba", 231);          // 3: the same title again
    Add(list, "Lonely", "", 50);                      // 4
    db->SetActiveSync();
  }
  void TearDown() override { db.reset(); }

  Ref<IPlaylistItem> Add(const Ref<IPlaylist>& list, const char* title, const char* artist, double duration) {
    Ref<IPlaylistItem> item = env.Append(list, QStringLiteral("File"), QString::fromUtf8(title), duration);
    item->SetArtist(QString::fromUtf8(artist));
    return item;
  }
  QStringList Fill(TDatabaseTreeNodeType type, const QString& caption = {}) {
    TRecordingTree tree;
    TDatabaseNodeData data;
    data.NodeType = type;
    data.Caption = caption;
    db->FillDatabaseTree(Ref<IDatabaseTree>(&tree, [](IDatabaseTree*) {}), 0, data);
    return tree.Lines();
  }
  static QString Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.ClassName() + u' ' + e.Message();
    }
    return {};
  }

  TExchangeInstance env;
  Ref<TTestPlaylistDatabase> db;
};

TEST_F(PlaylistDatabase, ItemsAreHandedOutAndWrittenBackByPosition) {
  const Ref<IPlaylistItem> item = db->CreatePlaylistItem(QStringLiteral("1"));
  EXPECT_EQ(item->GetTitle(), "Calm");
  EXPECT_EQ(item->GetDatabase(), "Test:1");
  EXPECT_EQ(item->GetDatabaseID(), "1");
  EXPECT_NE(item.get(), db->Playlist()->GetItem(1).get());
  item->SetTitle(QStringLiteral("Calmer"));
  EXPECT_EQ(db->Playlist()->GetItem(1)->GetTitle(), "Calm");
  db->SavePlaylistItem(item);
  EXPECT_EQ(db->Playlist()->GetItem(1)->GetTitle(), "Calmer");

  EXPECT_EQ(Failure([&] { db->CreatePlaylistItem(QStringLiteral("x")); }),
            "EConvertError 'x' is not a valid integer value");
  EXPECT_EQ(Failure([&] { db->CreatePlaylistItem(QStringLiteral("9")); }), "EListError List index out of bounds (9)");
  item->SetDatabaseID(QStringLiteral("-1"));
  EXPECT_EQ(Failure([&] { db->SavePlaylistItem(item); }), "EListError List index out of bounds (-1)");
}

TEST_F(PlaylistDatabase, SearchLooksInTitleArtistAndAttributeValues) {
  const auto search = [&](const char* text) {
    Ref<IPlaylist> result = env.Factory().CreatePlaylist();
    EXPECT_FALSE(db->SearchItems(QString::fromUtf8(text), {}, result)->IsActive());
    QStringList found;
    for (int i = 0; i < result->GetCount(); ++i)
      found << result->GetItem(i)->GetDatabaseID() + u'=' + result->GetItem(i)->GetTitle();
    return found;
  };
  EXPECT_EQ(search("beat"), QStringList({"0=Beatbox", "1=Calm"}));
  EXPECT_EQ(search("ABBA"), QStringList({"1=Calm", "2=Dancing Queen", "3=dancing queen"}));
  EXPECT_EQ(search("").size(), 5);
  EXPECT_EQ(search("nothing"), QStringList());
}

TEST_F(PlaylistDatabase, TheTreeListsArtistsAndAllFiles) {
  EXPECT_EQ(Fill(dbtree::ntRoot), QStringList({"129:Artists=", "130:All Files="}));
  // Artists ignoring case, the first spelling met; the item without artist under "(no artist)".
  EXPECT_EQ(Fill(kPlaylistDBArtists), QStringList({"131:(no artist)=", "131:abba=", "131:Zed="}));
  EXPECT_EQ(Fill(kPlaylistDBAllFiles),
            QStringList({"1:Beatbox - Zed=0", "1:Calm - abba=1", "1:Dancing Queen - ABBA=2", "1:Lonely=4"}));
  // Every spelling of the artist; equal titles once, the first met.
  EXPECT_EQ(Fill(kPlaylistDBArtist, QStringLiteral("abba")), QStringList({"1:Calm=1", "1:Dancing Queen=2"}));
  EXPECT_EQ(Fill(kPlaylistDBArtist, QStringLiteral("(no artist)")), QStringList({"1:Lonely=4"}));
  EXPECT_EQ(Fill(dbtree::ntFolder), QStringList());
  TRecordingTree tree;
  TDatabaseNodeData data;
  data.NodeType = kPlaylistDBArtist;
  data.Caption = QStringLiteral("Zed");
  db->FillDatabaseTree(Ref<IDatabaseTree>(&tree, [](IDatabaseTree*) {}), 0, data);
  ASSERT_EQ(tree.Nodes.size(), 1u);
  EXPECT_DOUBLE_EQ(tree.Nodes[0].Duration, 100);
  EXPECT_FALSE(tree.Nodes[0].ExpectChildren);
}

TEST_F(PlaylistDatabase, DisconnectingEmptiesThePlaylist) {
  db->SetActive(false);
  EXPECT_EQ(db->Playlist()->GetCount(), 0);
  EXPECT_EQ(Failure([&] { db->CreatePlaylistItem(QStringLiteral("0")); }), "EMessage Not connected.");
}

}  // namespace
}  // namespace velora
