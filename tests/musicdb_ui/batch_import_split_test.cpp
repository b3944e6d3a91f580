// Cutting loaded playlists into hour playlists, one table row per split rule: which items each
// output takes, its slot, and what happens to the timing of the items that split.
#include <gtest/gtest.h>

#include "model/file_item.h"
#include "model/item_test_support.h"
#include "model/playlist.h"
#include "musicdb_ui/db_batch_import.h"

namespace velora {
namespace {

// Inputs are written "A/30 B@14:00h | C": items with their minutes (default 10), a hard ("h") or
// soft ("s") fixed time after "@"; "|" starts the next input playlist.
std::vector<Ref<IPlaylist>> Inputs(test::TItemInstance& env, const QString& text) {
  std::vector<Ref<IPlaylist>> inputs;
  for (const QString& part : text.split(u'|')) {
    Ref<IPlaylist> list = env.Factory().CreatePlaylist();
    for (QString token : part.split(u' ', Qt::SkipEmptyParts)) {
      token.replace(u'_', u' ');
      TTiming timing = timNormal;
      TDateTime fix = 0;
      if (token.contains(u'@')) {
        const QString at = token.section(u'@', 1);
        timing = at.endsWith(u'h') ? timHard : timSoft;
        fix = (at.left(2).toInt() * 60 + at.mid(3, 2).toInt()) / 1440.0;
        token = token.section(u'@', 0, 0);
      }
      const int minutes = token.contains(u'/') ? token.section(u'/', 1).toInt() : 10;
      const QString title = token.section(u'/', 0, 0);
      Ref<IFilePlaylistItem> item = env.Factory().CreateFilePlaylistItem(QStringLiteral("/music/%1.mp3").arg(title), {});
      item->SetTitle(title);
      item->SetDuration(minutes * 60);
      item->SetTiming(timing);
      item->SetFixTime(fix);
      list->Add(Ref<IPlaylistItem>(item));
    }
    inputs.push_back(list);
  }
  return inputs;
}

// Outputs as "hh:nn T T | ...", with "+1 " before slots of the next day and "@hh:nnh"/"s" after
// items that keep a fixed time.
QString Outputs(const TDBSlotPlaylists& outputs, TDateTime day) {
  QStringList parts;
  for (const TDBSlotPlaylist& output : outputs) {
    EXPECT_DOUBLE_EQ(output.Playlist->GetBaseTime(), output.Slot);
    QString text = (output.Slot >= day + 1 ? QStringLiteral("+1 ") : QString()) +
                   FormatDateTimeEx(QStringLiteral("hh:nn"), output.Slot);
    for (int i = 0; i < output.Playlist->GetCount(); ++i) {
      Ref<IPlaylistItem> item = output.Playlist->GetItem(i);
      text += u' ' + QString(item->GetTitle()).replace(u' ', u'_');
      if (item->GetTiming() != timNormal)
        text += u'@' + FormatDateTimeEx(QStringLiteral("hh:nn"), item->GetFixTime()) +
                (item->GetTiming() == timHard ? u'h' : u's');
    }
    parts << text;
  }
  return parts.join(QStringLiteral(" | "));
}

struct TSplitCase {
  const char* Name;
  TPlaylistSplitMode Mode;
  int FirstHour;
  const char* Text;
  const char* Inputs;
  const char* Outputs;
};

const TSplitCase kSplitCases[] = {
    {"NoneOnePerInput", smNone, 13, "", "A B | C | D", "13:00 A B | 14:00 C | 15:00 D"},
    // Three inputs of 40 minutes, an hour each: the first takes the first input and the item
    // that passes the hour; no item is cut.
    {"DurationOfAnHour", smDuration, 13, "", "A/30 B/10 | C/30 D/10 | E/30 F/10", "13:00 A B C | 14:00 D E F"},
    // A hard 14:00 while the slot stands at 15:00 runs through the night; 14:30 does not split
    // and keeps its timing; a soft full hour splits as well.
    {"FixedTimeRunsIntoTheNextDay", smFixedTime, 15, "", "A B@14:00h C@14:30h | D@15:00s E",
     "15:00 A | +1 14:00 B C@14:30h | +1 15:00 D E"},
    {"FixedTimeAtTheCurrentSlot", smFixedTime, 14, "", "A@14:00h B", "14:00 A B"},
    {"TitleIgnoresCase", smTitle, 13, "news", "A NEWS_at_ten B | Morning_News C",
     "13:00 A | 14:00 NEWS_at_ten B | 15:00 Morning_News C"},
    {"ExactTitleKeepsCase", smExactTitle, 13, "news", "A NEWS B news C", "13:00 A NEWS B | 14:00 news C"},
    {"AutomaticHasNoRule", smAutomatic, 13, "", "A B | C", ""},
};

TEST(BatchImportSplit, EachRuleCutsAsItSays) {
  test::TItemInstance env;
  const TDateTime day = EncodeDate(QDate(2024, 3, 5));
  for (const TSplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.Name);
    const TDBSlotPlaylists outputs =
        SplitPlaylists(Inputs(env, QString::fromLatin1(c.Inputs)), day + c.FirstHour / 24.0, c.Mode, 3600,
                       QString::fromLatin1(c.Text), env.instance);
    EXPECT_EQ(Outputs(outputs, day), QString::fromLatin1(c.Outputs));
  }
}

}  // namespace
}  // namespace velora
