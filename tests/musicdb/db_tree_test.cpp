// The music database in the browser's tree, level by level: categories, folders with "Unsorted"
// last, artists with one "(not set)", the item types, and date attribute values grouped by year,
// month and day.
#include <QTemporaryDir>

#include "application/instance_services.h"
#include "application/standard_attributes.h"
#include "musicdb/db_ad_scheduler.h"
#include "musicdb/db_connection_fixture.h"

namespace velora {
namespace {

// Keeps the nodes a database adds; a node's handle is its index plus one.
class TRecordingDBTree : public virtual IDatabaseTree {
 public:
  uint32_t AddNode(uint32_t iParent, const Ref<IDatabase>& iDatabase,
                   TDatabaseTreeNodeType iNodeType, const QString& iCaption, bool iExpectChildren,
                   double iDuration, const QString& iData, const QString& iData2, int iSubType,
                   const Ref<IPlaylistItem>& iItem) override {
    // The braces fill TDatabaseNodeData by position, and there the duration comes before the
    // expect-children flag, the other way round than in the parameters.
    nodes.push_back({iDatabase, iNodeType, iCaption, iDuration, iExpectChildren, iData, iData2,
                     iSubType, iItem});
    // Grows in step with nodes, so parents[i] belongs to nodes[i]; Children relies on that.
    parents.push_back(iParent);
    // The size after the push is the handle: the first node gets 1, and 0 stays free for the root.
    return uint32_t(nodes.size());
  }
  // An unknown handle throws from at(), and so does 0, because the unsigned subtraction wraps to a
  // huge index.
  TDatabaseNodeData GetDataOfNode(uint32_t iNode) override { return nodes.at(iNode - 1); }
  QString GetCaptionOfNode(uint32_t iNode) override { return nodes.at(iNode - 1).Caption; }

  std::vector<TDatabaseNodeData> nodes;
  std::vector<uint32_t> parents;
};

class DBTree : public DBConnectionFixture {
 protected:
  // The children iDB adds below iParent (a node of the tree, or the root when 0), as
  // "caption|data|data2" with their handles.
  QStringList Children(const Ref<TBaseDBConnection>& iDB, uint32_t iParent,
                       std::vector<uint32_t>* oHandles = nullptr) {
    // The root is never recorded as a node, so its data is made up here with just the type; for
    // other parents the recorded data tells FillDatabaseTree what to expand.
    TDatabaseNodeData data;
    data.NodeType = dbtree::ntRoot;
    if (iParent) data = tree->GetDataOfNode(iParent);
    // Nodes of earlier calls stay in the tree, so this marks where the new ones begin. With the
    // four root categories recorded it is 4, and two folders added next get the handles 5 and 6.
    const size_t first = tree->nodes.size();
    iDB->FillDatabaseTree(tree, iParent, data);
    QStringList result;
    for (size_t i = first; i < tree->nodes.size(); ++i) {
      const TDatabaseNodeData& n = tree->nodes[i];
      // A fill that also added grandchildren would fail here, as a call may add just the level
      // directly below iParent.
      EXPECT_EQ(tree->parents[i], iParent);
      EXPECT_EQ(n.Database.get(), static_cast<IDatabase*>(iDB.get()));
      result << n.Caption + u'|' + n.Data + u'|' + n.Data2;
      if (oHandles) oHandles->push_back(uint32_t(i + 1));
    }
    return result;
  }
  uint32_t Find(const QString& iCaption) {
    // Runs from the newest node back, so a caption that occurs twice yields the latest one.
    // Counting from size down to 1 makes i the handle itself and keeps the unsigned counter from
    // wrapping.
    for (size_t i = tree->nodes.size(); i > 0; --i)
      if (tree->nodes[i - 1].Caption == iCaption) return uint32_t(i);
    // This failure does not stop the test; it goes on with handle 0, which Children takes for the
    // root.
    ADD_FAILURE() << "no node " << iCaption.toStdString();
    return 0;
  }
  Ref<IPlaylistItem> Save(const QString& iArtist, const QString& iTitle, const QString& iFolder,
                          const QString& iReleased = {},
                          TPlaylistItemType iType = TPlaylistItemType::pitUnknown) {
    // The file name comes from the title, so items that need files of their own need different
    // titles: "A" becomes storageRoot/A.mp3.
    Ref<IPlaylistItem> item =
        FileItem(storageRoot + u'/' + iTitle + QStringLiteral(".mp3"), iTitle);
    item->SetArtist(iArtist);
    item->SetItemType(iType);
    // The default argument is a null string and sets no attribute, while an empty string that is
    // not null would be stored as a value.
    if (!iReleased.isNull()) item->GetAttributes()->SetValue(QStringLiteral("Released"), iReleased);
    return connectionObject->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, iFolder);
  }

  // GoogleTest builds a new fixture object for each test, so handles start at 1 again.
  Ref<TRecordingDBTree> tree = std::make_shared<TRecordingDBTree>();
};

TEST_P(DBTree, CategoriesFoldersArtistsAndTypes) {
  auto c = Connected();
  // Find sees recorded nodes only, so a level has to be expanded before one of its nodes can be
  // looked up.
  EXPECT_EQ(Children(c, 0),
            QStringList({QStringLiteral("Folders||"), QStringLiteral("Artists||"),
                         QStringLiteral("Types||"), QStringLiteral("Attributes||")}));
  const QString pop = c->CreateFolder(QStringLiteral("Pop"), {});
  const QString sub = c->CreateFolder(QStringLiteral("Eighties"), pop);
  const QString a =
      Save(QStringLiteral("Band"), QStringLiteral("A"), pop, QString(), TPlaylistItemType::pitMusic)
          ->GetDatabaseID();
  // B and C have neither an artist nor a folder of their own, so they are the two items expected
  // below both "Unsorted" and "(not set)".
  Save(QString(), QStringLiteral("B"), QStringLiteral("unsorted"));
  Save(QString(), QStringLiteral("C"), QStringLiteral("unsorted"));

  // "Eighties" must not show up here, because its parent is "Pop" and not the root.
  EXPECT_EQ(
      Children(c, Find(QStringLiteral("Folders"))),
      QStringList({QStringLiteral("Pop|%1|").arg(pop), QStringLiteral("Unsorted|unsorted|")}));
  std::vector<uint32_t> handles;
  // Subfolders come before items, so handles[1] is the item. Below a folder its caption is "Band -
  // A", below its artist just "A".
  EXPECT_EQ(Children(c, Find(QStringLiteral("Pop")), &handles),
            QStringList(
                {QStringLiteral("Eighties|%1|").arg(sub), QStringLiteral("Band - A|%1|").arg(a)}));
  ASSERT_EQ(handles.size(), 2u);
  const TDatabaseNodeData item = tree->GetDataOfNode(handles[1]);
  EXPECT_EQ(item.NodeType, dbtree::ntItem);
  EXPECT_FALSE(item.ExpectChildren);
  ASSERT_TRUE(item.Item);
  EXPECT_EQ(Supports<IFilePlaylistItem>(item.Item)->GetFilename(),
            storageRoot + QStringLiteral("/A.mp3"));
  EXPECT_EQ(item.Item->GetDatabase(), c->GetUniqueID());
  EXPECT_EQ(Children(c, Find(QStringLiteral("Unsorted"))).size(), 2);

  EXPECT_EQ(Children(c, Find(QStringLiteral("Artists"))),
            QStringList({QStringLiteral("(not set)||"), QStringLiteral("Band||")}));
  // Both artist lines carry empty data, so the node type is what sets this entry apart from an
  // artist who happens to have that name.
  EXPECT_EQ(tree->GetDataOfNode(Find(QStringLiteral("(not set)"))).NodeType, dbtree::ntNoArtist);
  EXPECT_EQ(Children(c, Find(QStringLiteral("(not set)"))).size(), 2);
  EXPECT_EQ(Children(c, Find(QStringLiteral("Band"))),
            QStringList({QStringLiteral("A|%1|").arg(a)}));

  const QStringList types = Children(c, Find(QStringLiteral("Types")));
  // The saved items use two types at most, so the list cannot come from the items. The size is
  // asserted because first() needs a list that is not empty.
  ASSERT_EQ(types.size(), 31);
  EXPECT_EQ(types.first(), QStringLiteral("Music|Music|"));
  EXPECT_EQ(Children(c, Find(QStringLiteral("Music"))),
            QStringList({QStringLiteral("Band - A|%1|").arg(a)}));
}

// The advertising category comes with the advertising module, as the instance had it when the
// connection was made.
TEST_P(DBTree, AdvertisingCategoryOnlyWithTheAdvertisingModule) {
  auto c = Connected();
  EXPECT_FALSE(c->AdvertisingModuleAvailable());
  EXPECT_EQ(Children(c, 0).size(), 4);

  // The instance receives a pointer to this list; static storage keeps the list alive longer than
  // the instance.
  static const TModuleClassList modules{&TCoreModule::ModuleClass(),
                                        &TPlaylistFilesModule::ModuleClass(),
                                        &TDBAdvertisingModule::ModuleClass()};
  QTemporaryDir otherRoot;
  Ref<TInstanceData> withAds =
      TInstanceData::Create(otherRoot.path(), kAllInstanceConfigParts, {}, {}, &modules);
  withAds->Initialize();
  {
    // Uses the same dbid as the fixture's database, so the extra category comes from the instance
    // and not from other data.
    auto ads = NewConnection(dbid, QStringLiteral("1"), withAds);
    ads->SetActiveSync();
    EXPECT_TRUE(ads->AdvertisingModuleAvailable());
    const QStringList root = Children(ads, 0);
    ASSERT_EQ(root.size(), 5);
    EXPECT_EQ(root.last(), QStringLiteral("Advertising||"));
    EXPECT_EQ(tree->GetDataOfNode(Find(QStringLiteral("Advertising"))).NodeType,
              dbtree::ntAdvertisingRoot);
  }
  connectionObject.reset();
  withAds->Finalize();
}

TEST_P(DBTree, DateValuesAreGroupedByYearMonthAndDay) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  ASSERT_TRUE(services);
  // The attribute is registered as a date, yet its values are saved as text, which is why "soon"
  // can be stored as well.
  services->GetStandardAttributes()->AddAttribute(QStringLiteral("Released"), akDate, {});
  auto c = Connected();
  Save(QStringLiteral("X"), QStringLiteral("A"), {}, QStringLiteral("2021-05-17"));
  Save(QStringLiteral("X"), QStringLiteral("B"), {}, QStringLiteral("2021-06-01"));
  Save(QStringLiteral("X"), QStringLiteral("C"), {}, QStringLiteral("2022-01-03"));
  Save(QStringLiteral("X"), QStringLiteral("D"), {}, QStringLiteral("soon"));

  Children(c, 0);
  EXPECT_EQ(Children(c, Find(QStringLiteral("Attributes"))),
            QStringList({QStringLiteral("Released||")}));
  // The second data field is the prefix that the next level narrows: "2021-" covers 2021-05-17 and
  // 2021-06-01. "soon" is no date, so it stands beside the years as a whole value without a
  // trailing dash.
  EXPECT_EQ(
      Children(c, Find(QStringLiteral("Released"))),
      QStringList({QStringLiteral("2021|Released|2021-"), QStringLiteral("2022|Released|2022-"),
                   QStringLiteral("soon|Released|soon")}));
  EXPECT_EQ(Children(c, Find(QStringLiteral("2021"))),
            QStringList({QStringLiteral("2021-05|Released|2021-05-"),
                         QStringLiteral("2021-06|Released|2021-06-")}));
  EXPECT_EQ(tree->GetDataOfNode(Find(QStringLiteral("2021-05"))).SubType, 1);
  // At the day the prefix has become the full value, so the dash is gone and the children of this
  // node are items.
  EXPECT_EQ(Children(c, Find(QStringLiteral("2021-05"))),
            QStringList({QStringLiteral("2021-05-17|Released|2021-05-17")}));
  EXPECT_EQ(tree->GetDataOfNode(Find(QStringLiteral("2021-05-17"))).NodeType,
            dbtree::ntAttributeValue);
  EXPECT_EQ(Children(c, Find(QStringLiteral("2021-05-17"))).size(), 1);
  // D hangs directly below its value, with no year, month or day between them.
  EXPECT_EQ(Children(c, Find(QStringLiteral("soon"))).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Dialects, DBTree, ::testing::ValuesIn(kTestDialects), DialectCaseName);

}  // namespace
}  // namespace velora
