// The advertising block configuration and the campaigns: their defaults, stored forms and the
// older forms they still read.
#include <gtest/gtest.h>

#include <mutex>

#include "framework/error_log.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/xml_document.h"
#include "musicdb/db_advertising.h"

namespace velora {
namespace {

// Checks how the advertising configuration and the campaigns are read from stored text and written
// again, with no database or instance behind them. Expected JSON is parsed and written out by the
// same code as the actual value, so layout does not matter in a comparison. The cases run from
// defaults over damaged or older input to a round trip, and several go on with the object the
// steps before them left behind.
QString Json(const Ref<IPersistentStorage>& s) { return s->AsJSon(false, true); }

TEST(DBAdvertisingConfig, DefaultsAndWhatAStoredTextGives) {
  QStringList warnings;
  std::mutex lock;
  // The sink refers to local variables and stays installed until it is replaced, so it is reset
  // below, before they go out of scope.
  SetErrorLogSink([&](const QString& text) {
    std::lock_guard<std::mutex> guard(lock);
    warnings << text;
  });
  // Text that cannot be used as a whole falls back to the four default blocks with a warning; a
  // Source of 1e12, far beyond 32 bits, discards the one block listed. An empty text gives the
  // defaults silently, while a readable object without a Blocks array means no blocks.
  struct Case {
    const char* json;
    int blocks;
    bool warned;
  } const cases[] = {{"", 4, false},
                     {"not json", 4, true},
                     {R"({"Blocks":[{"Source":1e12}]})", 4, true},
                     {"{}", 0, false},
                     {R"({"Blocks":"x"})", 0, false},
                     {R"({"Blocks":[{},{}]})", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    warnings.clear();
    TDBAdvertisingConfig config(nullptr, QString::fromLatin1(c.json), QStringLiteral("7"));
    EXPECT_EQ(config.GetBlockCount(), c.blocks);
    EXPECT_EQ(warnings.size(), c.warned ? 1 : 0);
    if (c.warned && !warnings.isEmpty()) {
      EXPECT_TRUE(warnings[0].contains(QStringLiteral("station 7")));
    }
  }
  SetErrorLogSink({});

  TDBAdvertisingConfig config(nullptr, {});
  auto saved = config.Save();
  Ref<IPersistentArray> blocks;
  ASSERT_TRUE(saved->FindArray(QStringLiteral("Blocks"), blocks));
  ASSERT_EQ(blocks->GetCount(), 4);
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(config.GetBlockName(i, false), QStringLiteral("Block %1").arg(i));
    // The array counts from 0 and the blocks from 1. Import and alias number default to the
    // block's own number.
    auto b = blocks->GetItem(i - 1)->AsObject();
    EXPECT_EQ(Json(b),
              Json(JSONToPersistentStorage(
                  QStringLiteral(R"({"Name":"","Source":0,"RegionCount":0,"Opener":"","Closer":"",
                             "AlwaysContainer":true,"ContainerArtist":"Advertising","ContainerTitle":"",
                             "ContainerItemType":"Advertising","ContainerColor":"","ContainerAutoFillMethod":"None",
                             "ContainerFiller":"","ImportBlockNumber":%1,"AliasNumber":%1,"ProjectedTime":"00:00:00"})")
                      .arg(i))));
  }
  Ref<IPersistentArray> sources;
  ASSERT_TRUE(saved->FindArray(QStringLiteral("ImportSources"), sources));
  EXPECT_EQ(sources->GetCount(), 8);
  // A name is also given for block 5, although only four exist.
  EXPECT_EQ(config.GetBlockName(5, true), QStringLiteral("5: Block 5"));
  config.Blocks[2].Name = QStringLiteral("Drive");
  EXPECT_EQ(config.GetBlockName(2, true), QStringLiteral("2: Drive"));

  // Saved and read back: the same text.
  config.Blocks[3].ContainerColor = 0x0000FF;
  // A time of day is a fraction of a day: 15:30 minutes are 930 seconds, divided by 86400.
  config.Blocks[3].ProjectedTime = (15 * 60 + 30) / 86400.0;
  config.Blocks[4].Source = 2;
  config.ImportSources[2]->SetSourceFolder(QStringLiteral("/logs"));
  TDBAdvertisingConfig back(nullptr, Json(config.Save()));
  EXPECT_EQ(Json(back.Save()), Json(config.Save()));
  EXPECT_EQ(back.ImportSources[2]->GetSourceFolder(), QStringLiteral("/logs"));
  EXPECT_TRUE(Json(back.Save()).contains(QStringLiteral("\"ProjectedTime\":\"00:15:30\"")));

  // Fewer blocks and more again: the added ones are new.
  config.SetBlockCount(1);
  config.SetBlockCount(3);
  EXPECT_EQ(config.Blocks[2].Name, QString());
  EXPECT_EQ(config.Blocks[3].ContainerColor, kColorNone);
  EXPECT_EQ(config.Blocks[3].ImportBlockNumber, 3);
}

TEST(DBAdvertisingConfig, ImportBlockNumbers) {
  // An alias number other than 0 wins over the import number; without either, the block's own
  // number counts. The tested block is the second, so that default is 2.
  struct Case {
    const char* block;
    int expected;
  } const cases[] = {{R"({"AliasNumber":3,"ImportBlockNumber":7})", 3},
                     {R"({"AliasNumber":0,"ImportBlockNumber":7})", 7},
                     {R"({"ImportBlockNumber":7})", 7},
                     {R"({})", 2}};
  for (const Case& c : cases) {
    TDBAdvertisingConfig config(
        nullptr, QStringLiteral(R"({"Blocks":[{},%1]})").arg(QLatin1String(c.block)));
    ASSERT_EQ(config.GetBlockCount(), 2) << c.block;
    EXPECT_EQ(config.Blocks[2].ImportBlockNumber, c.expected) << c.block;
  }
}

TEST(DBCampaign, StoredFormAndGrid) {
  TDBCampaign campaign(nullptr);
  EXPECT_TRUE(campaign.fEnabled);
  EXPECT_EQ(
      Json(campaign.Save(false)),
      Json(JSONToPersistentStorage(QStringLiteral(
          R"({"Description":"","Position":"Anywhere","Priority":0,"Enabled":true,"Stations":[],"Regions":[],"Entries":[]})"))));
  // Asking outside the grid answers false, whereas reading or setting an entry there throws.
  EXPECT_FALSE(campaign.HasEntry(0, 1, 1));
  EXPECT_FALSE(campaign.HasEntry(1, 24, 1));
  EXPECT_FALSE(campaign.HasEntry(1, 1, 129));
  EXPECT_THROW(campaign.GetEntry(0, 1, 1), ERangeError);
  EXPECT_THROW(campaign.SetEntry(1, 1, 0, true), ERangeError);

  // Bad values are dropped one by one without failing the load: of the regions only 3 remains, and
  // of the entries the two with a valid weekday, hour and block.
  campaign.Load(
      JSONToPersistentStorage(
          QStringLiteral(
              R"({"Item":"12","Description":"d","Position":"End","Priority":2,"Reminder":"13",
                                      "NotBefore":"2024-05-01T06:00:00","NotAfter":"2024-05-01","Enabled":false,
                                      "Stations":["1","3"],"Regions":[0,3,300,2.5],
                                      "Entries":[{"Weekday":8,"Hour":1,"Block":1},{"Weekday":2,"Hour":0,"Block":128},
                                                 {"Weekday":1,"Hour":5,"Block":2},{"Weekday":1,"Hour":5},7]})"))
          ->AsObject());
  EXPECT_EQ(campaign.fRegions.count(), 1u);
  EXPECT_TRUE(campaign.fRegions.test(3));
  // The end date lacks a time, unlike the start date, and is read as no date at all.
  EXPECT_EQ(campaign.fNotAfter, 0);
  // Entries in weekday, hour, block order; the item only on request; no empty dates.
  EXPECT_EQ(Json(campaign.Save(true)),
            Json(JSONToPersistentStorage(QStringLiteral(
                R"({"Item":"12","Description":"d","Position":"End","Priority":2,"Reminder":"13",
                   "NotBefore":"2024-05-01T06:00:00","Enabled":false,"Stations":["1","3"],"Regions":[3],
                   "Entries":[{"Weekday":1,"Hour":5,"Block":2},{"Weekday":2,"Hour":0,"Block":128}]})"))));
  EXPECT_FALSE(Json(campaign.Save(false)).contains(QStringLiteral("\"Item\"")));

  // The grid as XML: values clamped into their ranges, a missing attribute as 0.
  campaign.SetEntriesXML(
      CreateXMLDocFromXML(
          QStringLiteral("<Entries><Entry Weekday=\"3\" Hour=\"4\" Block=\"200\"/>"
                         "<Entry Weekday=\"9\" Block=\"1\"/><Other Weekday=\"1\" Hour=\"1\" "
                         "Block=\"1\"/></Entries>"))
          ->GetDocumentElement());
  EXPECT_TRUE(campaign.HasEntry(3, 4, 128));
  EXPECT_TRUE(campaign.HasEntry(7, 0, 1));
  EXPECT_FALSE(campaign.HasEntry(1, 5, 2));
  auto doc = CreateXMLDoc();
  // The exact text also shows that the element named Other added no entry.
  EXPECT_EQ(
      campaign.GetEntriesXML(doc)->GetXML(false),
      QStringLiteral(
          "<Entries><Entry Weekday=\"3\" Hour=\"4\" Block=\"128\"/><Entry Weekday=\"7\" Hour=\"0\" "
          "Block=\"1\"/></Entries>"));
}

}  // namespace
}  // namespace velora
