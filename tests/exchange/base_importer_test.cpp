// What every importer shares: the time slot of a file name, splitting a playlist into hours and
// blocks, and loading one hour or block of a file.
#include <gtest/gtest.h>

#include "exchange/base_playlist_storage.h"
#include "exchange/native_playlists.h"
#include "exchange_test_support.h"
#include "framework/conversions.h"

namespace velora {
namespace {

using namespace velora::test;

TEST(FilenameToSlot, ReadsTheSlotOfEachStyle) {
  struct TCase {
    const char* file;
    TPlaylistImportStyle style;
    bool fits;
    const char* slot;  // "yyyy-mm-dd hh"
    int block;
  };
  const std::vector<TCase> cases = {
      {"/lists/240315.txt", isDay, true, "2024-03-15 00", 0},
      {"C:\\lists\\2024-03-15.log", isDay, true, "2024-03-15 00", 0},
      {"20240315", isDay, true, "2024-03-15 00", 0},
      {"24031507.txt", isHour, true, "2024-03-15 07", 0},
      {"2024-03-15-23.txt", isHour, true, "2024-03-15 23", 0},
      {"2403150-7.txt", isHour, false, "", -5},
      {"24031507-3.txt", isBlock, true, "2024-03-15 07", 3},
      {"2024-03-15-07-12.txt", isBlock, true, "2024-03-15 07", 12},
      {"24031507.txt", isBlock, false, "", -5},
      {"24a315.txt", isDay, false, "", -5},
      {"list-240315.txt", isDay, false, "", -5},
      {"240315.txt", isHour, false, "", -5},
  };
  TExchangeInstance f;
  auto importer = f.CreateStorage<IPlaylistImporter>(QStringLiteral("VRP"));
  ASSERT_TRUE(importer);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    TDateTime slot = -5;
    int block = -5;
    EXPECT_EQ(importer->FilenameToSlot(QString::fromLatin1(c.file), c.style, slot, block), c.fits);
    if (!c.fits) {
      EXPECT_EQ(slot, -5);
      EXPECT_EQ(block, -5);
      continue;
    }
    const TDateTimeFields fields = DecodeDateTime(slot);
    EXPECT_EQ(
        QString::asprintf("%04d-%02d-%02d %02d", fields.Year, fields.Month, fields.Day, fields.Hour)
            .toStdString(),
        c.slot);
    EXPECT_EQ(fields.Minute, 0);
    EXPECT_EQ(block, c.block);
  }
}

TEST(FilenameToSlot, AnImpossibleDateFailsWithTheConversionError) {
  TExchangeInstance f;
  auto importer = f.CreateStorage<IPlaylistImporter>(QStringLiteral("VRP"));
  TDateTime slot = 0;
  int block = 0;
  // Eight digits of a four-digit year read as year 20, month 24, day 03, hour 15.
  EXPECT_THROW(importer->FilenameToSlot(QStringLiteral("20240315.txt"), isHour, slot, block),
               EConvertError);
  EXPECT_THROW(importer->FilenameToSlot(QStringLiteral("241315.txt"), isDay, slot, block),
               EConvertError);
}

// Items titled by the letters of `titles`; "H" and "B" items start hours and blocks, "h" ones are
// hard-timed, "S" an endless silence (it plays for an open length); every item lasts 60 s.
Ref<IPlaylist> LettersList(TExchangeInstance& f, const QString& titles) {
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  for (QChar c : titles) {
    Ref<IPlaylistItem> item = f.Append(
        list, c == u'S' ? QStringLiteral("InfiniteSilence") : QStringLiteral("TestCueable"),
        QString(c), 60);
    if (c == u'h') item->SetTiming(timHard);
    if (c == u's') item->SetTiming(timSoft);
  }
  return list;
}

// "number:titles" of every part.
QStringList Parts(const TPlaylistParts& parts) {
  QStringList lines;
  for (const auto& [number, list] : parts)
    lines << QStringLiteral("%1:%2").arg(number).arg(Titles(list).join(QString()));
  return lines;
}

TEST(SplitPlaylist, CutsByEachModeNumberingFromTheFirstPart) {
  struct TCase {
    const char* name;
    const char* titles;
    TPlaylistSplitMode mode;
    const char* parameter;
    int first;
    QStringList parts;
  };
  const std::vector<TCase> cases = {
      {"hours by exact title, from 0", "aHbcHd", smExactTitle, "H", 0, {"0:a", "1:Hbc", "2:Hd"}},
      {"blocks by exact title, from 1", "aHbcHd", smExactTitle, "H", 1, {"1:a", "2:Hbc", "3:Hd"}},
      {"a first item that starts a part makes no empty part",
       "HaHb",
       smExactTitle,
       "H",
       0,
       {"0:Ha", "1:Hb"}},
      {"exact title is case-sensitive", "aHbhc", smExactTitle, "H", 1, {"1:a", "2:Hbhc"}},
      {"title contained", "aHbcH", smTitle, "H", 1, {"1:a", "2:Hbc", "3:H"}},
      {"fixed time: hard and soft items", "habscd", smFixedTime, "", 0, {"0:hab", "1:scd"}},
      {"duration of two minutes", "abcde", smDuration, "2:00", 0, {"0:ab", "1:cd", "2:e"}},
      {"duration in seconds", "abcde", smDuration, "60", 1, {"1:ab", "2:c", "3:d", "4:e"}},
      {"duration: a part ends after an entry of open length",
       "aSbShc",
       smDuration,
       "10:00",
       1,
       {"1:aS", "2:bS", "3:hc"}},
      {"none: the whole list", "abc", smNone, "", 1, {"1:abc"}},
      {"an empty list has no parts", "", smExactTitle, "H", 0, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TExchangeInstance f;
    Ref<IPlaylist> source = LettersList(f, QString::fromLatin1(c.titles));
    TPlaylistParts parts;
    parts[7] = f.Factory().CreatePlaylist();  // emptied first
    SplitPlaylist(f.instance, source, c.mode, c.first, parts, QString::fromLatin1(c.parameter));
    EXPECT_EQ(Parts(parts).join(u' ').toStdString(), c.parts.join(u' ').toStdString());
    // The parts hold the items themselves, except the clone of the whole list.
    if (c.mode != smNone && !parts.empty()) {
      EXPECT_EQ(parts.begin()->second->GetItem(0), source->GetItem(0));
    }
  }
}

TEST(SplitPlaylist, RefusesAMissingDurationOrTitle) {
  struct TCase {
    TPlaylistSplitMode mode;
    const char* parameter;
    const char* message;
  };
  const std::vector<TCase> cases = {
      {smDuration, "0:00", "When splitting by duration, a valid duration must be specified."},
      {smDuration, "", "When splitting by duration, a valid duration must be specified."},
      {smDuration, "soon", "When splitting by duration, a valid duration must be specified."},
      {smTitle, "", "Title was not specified."},
      {smExactTitle, "", "Title was not specified."},
  };
  TExchangeInstance f;
  Ref<IPlaylist> source = LettersList(f, QStringLiteral("ab"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.parameter);
    TPlaylistParts parts;
    EXPECT_EQ(MessageOf([&] {
                SplitPlaylist(f.instance, source, c.mode, 0, parts,
                              QString::fromLatin1(c.parameter));
              }),
              c.message);
  }
}

// A file of two hours ("H" starts one), each of two blocks ("B" starts one).
QString WriteDay(TExchangeInstance& f, const QString& name, const QString& titles) {
  const QString path = f.Path(name);
  LettersList(f, titles)->SaveToFile(path);
  return path;
}

TEST(BaseImporter, LoadsTheWholeFileAnHourOrABlock) {
  TExchangeInstance f;
  const QString day = WriteDay(f, QStringLiteral("day.vrp"), QStringLiteral("aBbHcBdHeBf"));
  auto importer = f.CreateStorage<IPlaylistImporter>(QStringLiteral("VRP"));
  auto whole = importer->LoadPlaylist(day, nullptr, kAllFileImportTasks, nullptr);
  EXPECT_EQ(Titles(whole).join(QString()), QStringLiteral("aBbHcBdHeBf"));
  auto hour = [&](int h) {
    return Titles(importer->LoadPlaylistHour(day, h, smExactTitle, QStringLiteral("H"), nullptr,
                                             kAllFileImportTasks, nullptr))
        .join(QString());
  };
  auto block = [&](int h, int b) {
    return Titles(importer->LoadPlaylistBlock(day, h, b, smExactTitle, QStringLiteral("H"),
                                              smExactTitle, QStringLiteral("B"), nullptr,
                                              kAllFileImportTasks, nullptr))
        .join(QString());
  };
  EXPECT_EQ(hour(0), QStringLiteral("aBb"));
  EXPECT_EQ(hour(2), QStringLiteral("HeBf"));
  EXPECT_EQ(hour(5), QString());  // an hour without items is an empty playlist
  EXPECT_EQ(block(1, 1), QStringLiteral("Hc"));
  EXPECT_EQ(block(1, 2), QStringLiteral("Bd"));
  EXPECT_EQ(block(1, 3), QString());
  EXPECT_EQ(block(-1, 2), QStringLiteral("BbHc"));  // every hour: blocks of the whole file
  EXPECT_EQ(block(-1, 3), QStringLiteral("BdHe"));
  EXPECT_EQ(block(2, 2), QStringLiteral("Bf"));
}

// A block is cut from the hour's run of the whole file without the hour's own list: each pair of
// modes gives the blocks that splitting the hour's list itself gives.
TEST(BaseImporter, BlocksOfAnHourAreThoseOfTheHoursOwnList) {
  struct TMode {
    TPlaylistSplitMode mode;
    const char* parameter;
  };
  const std::vector<TMode> hourModes = {
      {smExactTitle, "H"}, {smFixedTime, ""}, {smDuration, "3:00"}, {smTitle, "H"}, {smNone, ""}};
  const std::vector<TMode> blockModes = {
      {smExactTitle, "B"}, {smDuration, "2:00"}, {smFixedTime, ""}, {smTitle, "B"}, {smNone, ""}};
  TExchangeInstance f;
  const QString day = WriteDay(f, QStringLiteral("day.vrp"), QStringLiteral("aBhbSHcBsdHheBfSBg"));
  for (const TMode& hourMode : hourModes) {
    for (const TMode& blockMode : blockModes) {
      SCOPED_TRACE(
          QStringLiteral("%1 / %2").arg(int(hourMode.mode)).arg(int(blockMode.mode)).toStdString());
      auto importer = f.CreateStorage<IPlaylistImporter>(QStringLiteral("VRP"));
      const QString hourParameter = QString::fromLatin1(hourMode.parameter);
      const QString blockParameter = QString::fromLatin1(blockMode.parameter);
      TPlaylistParts hours;
      SplitPlaylist(f.instance, importer->LoadPlaylist(day, nullptr, kAllFileImportTasks, nullptr),
                    hourMode.mode, 0, hours, hourParameter);
      for (int h = 0; h < 5; ++h) {
        TPlaylistParts expected;
        const auto hour = hours.find(h);
        SplitPlaylist(f.instance, hour != hours.end() ? hour->second : f.Factory().CreatePlaylist(),
                      blockMode.mode, 1, expected, blockParameter);
        for (int b = 1; b < 6; ++b) {
          const auto part = expected.find(b);
          EXPECT_EQ(Titles(importer->LoadPlaylistBlock(day, h, b, hourMode.mode, hourParameter,
                                                       blockMode.mode, blockParameter, nullptr,
                                                       kAllFileImportTasks, nullptr))
                        .join(QString()),
                    part != expected.end() ? Titles(part->second).join(QString()) : QString())
              << "hour " << h << ", block " << b;
        }
      }
    }
  }
}

// The file read to be cut is a list of the importer's own, whose entries get no IDs and no times;
// the hours and blocks handed out are full lists of their own: every entry with an ID of its own
// and its time laid out from the part's start. A part asked again is the same list.
TEST(BaseImporter, HandsOutPartsWithTheirOwnEntryIDsAndTimes) {
  TExchangeInstance f;
  const QString day = WriteDay(f, QStringLiteral("day.vrp"), QStringLiteral("aBbcHdBeg"));
  using TImporter = Ref<IPlaylistImporter>;
  auto hour = [&](const TImporter& importer, int h, TPlaylistSplitMode mode) {
    return importer->LoadPlaylistHour(day, h, mode, QStringLiteral("H"), nullptr,
                                      kAllFileImportTasks, nullptr);
  };
  auto block = [&](const TImporter& importer, int h, int b) {
    return importer->LoadPlaylistBlock(day, h, b, smExactTitle, QStringLiteral("H"), smExactTitle,
                                       QStringLiteral("B"), nullptr, kAllFileImportTasks, nullptr);
  };
  struct TCase {
    const char* name;
    std::function<Ref<IPlaylist>(const TImporter&)> load;
    QString titles;
  };
  const std::vector<TCase> cases = {
      {"an hour", [&](const TImporter& i) { return hour(i, 1, smExactTitle); }, "HdBeg"},
      {"a block of an hour", [&](const TImporter& i) { return block(i, 0, 2); }, "Bbc"},
      {"the one hour of a file not split", [&](const TImporter& i) { return hour(i, 0, smNone); },
       "aBbcHdBeg"},
      {"the whole file",
       [&](const TImporter& i) { return i->LoadPlaylist(day, nullptr, kAllFileImportTasks, nullptr); },
       "aBbcHdBeg"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IPlaylist> part = c.load(f.CreateStorage<IPlaylistImporter>(QStringLiteral("VRP")));
    ASSERT_EQ(Titles(part).join(QString()), c.titles);
    QSet<QString> ids;
    for (int i = 0; i < part->GetCount(); ++i) {
      ids.insert(part->GetMetadata(i)->GetUniqueID());
      EXPECT_DOUBLE_EQ(DateTimeToTimeValue(part->GetStartTime(i, sttCalculated)), 60.0 * i) << i;
    }
    EXPECT_EQ(ids.size(), part->GetCount());
    EXPECT_FALSE(ids.contains(QString()));
    EXPECT_DOUBLE_EQ(part->GetDuration(), 60.0 * part->GetCount());
  }
  // Asked again while the file is unchanged: the very lists and items handed out before.
  TImporter importer = f.CreateStorage<IPlaylistImporter>(QStringLiteral("VRP"));
  Ref<IPlaylist> first = block(importer, 1, 1);
  Ref<IPlaylist> second = block(importer, 1, 2);
  EXPECT_EQ(Titles(first), QStringList({"H", "d"}));
  EXPECT_EQ(Titles(second), QStringList({"B", "e", "g"}));
  EXPECT_EQ(block(importer, 1, 1), first);
  EXPECT_EQ(block(importer, 1, 2), second);
  EXPECT_EQ(hour(importer, 1, smExactTitle)->GetItem(2), second->GetItem(0));
}

// The block rule is read once while the requests repeat it; a request with another rule cuts by
// that one, and a rule that cannot be read fails every time it is asked for.
TEST(BaseImporter, CutsEachHoursBlocksByTheRuleOfItsRequest) {
  TExchangeInstance f;
  const QString day = WriteDay(f, QStringLiteral("day.vrp"), QStringLiteral("abcHdefgHhi"));
  auto importer = f.CreateStorage<IPlaylistImporter>(QStringLiteral("VRP"));
  auto block = [&](int h, int b, const char* duration) {
    return Titles(importer->LoadPlaylistBlock(day, h, b, smExactTitle, QStringLiteral("H"),
                                              smDuration, QString::fromLatin1(duration), nullptr,
                                              kAllFileImportTasks, nullptr))
        .join(QString());
  };
  EXPECT_EQ(block(0, 1, "2:00"), QStringLiteral("ab"));
  EXPECT_EQ(block(0, 2, "2:00"), QStringLiteral("c"));
  EXPECT_EQ(block(1, 1, "3:00"), QStringLiteral("Hde"));
  EXPECT_EQ(block(1, 2, "3:00"), QStringLiteral("fg"));
  EXPECT_EQ(block(2, 1, "1:00"), QStringLiteral("Hh"));  // the first entry never ends a part
  EXPECT_EQ(block(2, 2, "1:00"), QStringLiteral("i"));
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_EQ(MessageOf([&] { block(0, 1, "0:00"); }),
              "When splitting by duration, a valid duration must be specified.");
  EXPECT_EQ(block(0, 2, "1:00"), QStringLiteral("c"));
}

TEST(BaseImporter, KeepsTheLastPartsButNeverHandsThemOutForAnotherFileOrAChangedOne) {
  TExchangeInstance f;
  const QString first = WriteDay(f, QStringLiteral("first.vrp"), QStringLiteral("aHbBc"));
  const QString second = WriteDay(f, QStringLiteral("second.vrp"), QStringLiteral("xHyBz"));
  auto importer = f.CreateStorage<IPlaylistImporter>(QStringLiteral("VRP"));
  auto hour = [&](const QString& file, int h) {
    return Titles(importer->LoadPlaylistHour(file, h, smExactTitle, QStringLiteral("H"), nullptr,
                                             kAllFileImportTasks, nullptr))
        .join(QString());
  };
  auto block = [&](const QString& file, int h, int b) {
    return Titles(importer->LoadPlaylistBlock(file, h, b, smExactTitle, QStringLiteral("H"),
                                              smExactTitle, QStringLiteral("B"), nullptr,
                                              kAllFileImportTasks, nullptr))
        .join(QString());
  };
  EXPECT_EQ(hour(first, 1), QStringLiteral("HbBc"));
  // The same file unchanged: the kept parts.
  EXPECT_EQ(hour(first, 1), QStringLiteral("HbBc"));
  // The same file name after the file changed: the file is read again.
  WriteDay(f, QStringLiteral("first.vrp"), QStringLiteral("pHq"));
  EXPECT_EQ(hour(first, 1), QStringLiteral("Hq"));
  EXPECT_EQ(importer->LoadPlaylist(first, nullptr, kAllFileImportTasks, nullptr)->GetCount(), 3);
  // Blocks of the whole second file, then an hour of it: the hour is cut from the second file.
  EXPECT_EQ(block(second, -1, 2), QStringLiteral("Bz"));
  EXPECT_EQ(hour(second, 0), QStringLiteral("x"));
  // Blocks of an hour of the first file, then an hour of the second, then blocks of that same
  // hour of the second: the blocks are cut from the second file.
  WriteDay(f, QStringLiteral("first.vrp"), QStringLiteral("aHbBc"));
  EXPECT_EQ(block(first, 1, 2), QStringLiteral("Bc"));
  EXPECT_EQ(hour(second, 1), QStringLiteral("HyBz"));
  EXPECT_EQ(block(second, 1, 2), QStringLiteral("Bz"));
}

// An importer that picks hours and blocks out itself and records what it was asked for.
class TFilteringImporter : public TVRPPlaylistImporter {
 public:
  using TVRPPlaylistImporter::TVRPPlaylistImporter;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TFilteringImporter, TVRPPlaylistImporter>(
        {ClassIDAttribute(QStringLiteral("Filtering")),
         SupportsExtensionAttribute(QStringLiteral("flt")), SupportsHourFilterAttribute(),
         SupportsBlockFilterAttribute()});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  QStringList asked;

 protected:
  Ref<IPlaylist> DoLoadPlaylistFiltered(
      const QString& iFilename, int iHour, int iBlock, const Ref<IDatabase>&, TFileImportTasks,
      const Ref<IProgressIndicator>& iProgressIndicator) override {
    asked << QStringLiteral("%1/%2/%3")
                 .arg(iHour)
                 .arg(iBlock)
                 .arg(iProgressIndicator ? "indicator" : "none");
    return NewPlaylist();
  }
};

TEST(BaseImporter, AutomaticSplittingOnlyWhereTheFormatPicksHoursAndBlocksItself) {
  TExchangeInstance f;
  const QString day = WriteDay(f, QStringLiteral("day.vrp"), QStringLiteral("aHb"));
  auto plain = f.CreateStorage<IPlaylistImporter>(QStringLiteral("VRP"));
  EXPECT_EQ(MessageOf([&] {
              plain->LoadPlaylistHour(day, 1, smAutomatic, {}, nullptr, kAllFileImportTasks,
                                      nullptr);
            }),
            "Automatic splitting of hours is not supported for this file type.");
  EXPECT_EQ(MessageOf([&] {
              plain->LoadPlaylistBlock(day, 1, 1, smExactTitle, QStringLiteral("H"), smAutomatic,
                                       {}, nullptr, kAllFileImportTasks, nullptr);
            }),
            "Automatic splitting of blocks is not supported for this file type.");

  auto filtering = CreateObject<TFilteringImporter>(f.instance);
  filtering->LoadPlaylistHour(day, 7, smAutomatic, {}, nullptr, kAllFileImportTasks, nullptr);
  filtering->LoadPlaylistBlock(day, 7, 2, smAutomatic, {}, smAutomatic, {}, nullptr,
                               kAllFileImportTasks, nullptr);
  EXPECT_EQ(filtering->asked, QStringList({"7/-1/indicator", "7/2/indicator"}));
}

}  // namespace
}  // namespace velora
