/*
 * Turns a playlist run's figures into choices: which folder item or music block entry comes next,
 * where it goes, and where transitions fall. Artist texts are split into names and widened by
 * artist groups, and the last uses stored under those names feed the penalties that the folder
 * walk minimises. Artist groups have to be set before uses are merged or placed, because they
 * decide the names a use is stored under. The block functions share a used-flag state that the
 * caller updates after each pick. Randomness comes from the one source passed in, so a fixed seed
 * repeats a run.
 */
#include "musicdb/db_generator_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <limits>

#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "model/database_actions.h"
#include "musicdb/db_tools.h"

namespace velora {

TDBGeneratorRandom::TDBGeneratorRandom() {
  std::random_device device;
  // Two draws fill the upper and lower 32 bits of the 64-bit seed.
  fEngine.seed((uint64_t(device()) << 32) ^ device());
}

void TDBGeneratorRandom::SetSeed(uint64_t iSeed) { fEngine.seed(iSeed); }

int32_t TDBGeneratorRandom::Next31() {
  return int32_t(std::uniform_int_distribution<int64_t>(0, 2147483646)(fEngine));
}

int TDBGeneratorRandom::Below(int iCount) {
  // Ranges of one or none return without drawing, so they do not advance the engine's sequence
  // under a fixed seed.
  if (iCount <= 1) return 0;
  return std::uniform_int_distribution<int>(0, iCount - 1)(fEngine);
}

namespace {

// "/" and ";" split with or without blanks around them, while "&", "feat." and "and" need blanks
// on both sides, so "Sandy" stays whole. The expression is compiled once and shared.
const QRegularExpression& GeneratorArtistSplitExpression() {
  static const QRegularExpression expression(
      QStringLiteral(R"(\s*(/|\s+&\s+|\s+feat\.\s+|\s+and\s+|;)\s*)"),
      QRegularExpression::CaseInsensitiveOption);
  return expression;
}

// Very far in the past: what "never used" and an unknown artist or title count as.
constexpr int kGeneratorNeverHours = std::numeric_limits<int>::max() / 2;

}  // namespace

// Recursion ends because each piece is shorter than the text it came from. Only blanks next to a
// separator go; those at the outer ends of the text stay part of the name. "A/" gives "A" and an
// empty name, which callers have to expect.
QStringList SplitDBArtistNames(const QString& iArtist) {
  const QStringList pieces = iArtist.split(GeneratorArtistSplitExpression());
  if (pieces.size() <= 1) return {iArtist.toUpper()};
  QStringList result;
  for (const QString& piece : pieces) result += SplitDBArtistNames(piece);
  return result;
}

QList<QStringList> ParseDBArtistGroups(const QString& iJson) {
  QList<QStringList> groups;
  const QJsonDocument document = QJsonDocument::fromJson(iJson.toUtf8());
  if (!document.isArray()) return groups;
  for (const QJsonValue& group : document.array()) {
    // Entries of the wrong type are skipped one by one, so a single bad entry does not cost the
    // remaining groups.
    if (!group.isArray()) continue;
    QStringList names;
    for (const QJsonValue& name : group.toArray())
      if (name.isString()) names.append(name.toString());
    groups.append(names);
  }
  return groups;
}

int DBSeparationHours(TDateTime iFrom, TDateTime iTo) {
  if (iFrom == 0) return kGeneratorNeverHours;
  // nearbyint follows the default rounding mode, which rounds ties to even.
  const double hours = std::nearbyint((iTo - iFrom) * 24.0);
  // Date values count days, hence the factor 24: 0.52 days are 12.48 hours and give 12, while
  // exactly 2.5 hours give 2 and 3.5 give 4.
  if (hours <= 0) return 0;
  // The limit is applied while the figure is still a double, because converting an out-of-range
  // double to int is undefined.
  return hours >= kGeneratorNeverHours ? kGeneratorNeverHours : int(hours);
}

QStringList TDBSeparationTracker::SetArtistGroups(const QList<QStringList>& iGroups,
                                                  const TDBGeneratorLog& iLog) {
  fArtistGroups.clear();
  // Cached results were widened with the old groups and would otherwise outlive them.
  fArtistGroupCache.clear();
  QStringList inSeveral;
  for (const QStringList& group : iGroups) {
    QStringList names;
    for (const QString& name : group) names += SplitDBArtistNames(name);
    for (const QString& name : names) {
      auto found = fArtistGroups.find(name);
      if (found != fArtistGroups.end()) {
        if (iLog)
          iLog(QStringLiteral("Warning: Artist ") + name +
               QStringLiteral(" appears in multiple artist groups"));
        if (!inSeveral.contains(name)) inSeveral.append(name);
        // Widening is not transitive. With the groups A, B and B, C, the name B leads to A, B, B,
        // C, but A still leads only to A, B. The repeated B does no harm, since uses are stored by
        // name.
        found.value() += names;
      } else {
        fArtistGroups.insert(name, names);
      }
    }
  }
  return inSeveral;
}

// Names without a group stand for themselves, and empty ones are dropped. With a group A, B the
// text "b feat. x" gives A, B, X.
QStringList TDBSeparationTracker::ArtistGroupsOf(const QString& iArtist) {
  const QString key = iArtist.toUpper();
  auto cached = fArtistGroupCache.constFind(key);
  if (cached != fArtistGroupCache.constEnd()) return cached.value();
  QStringList result;
  for (const QString& name : SplitDBArtistNames(iArtist)) {
    auto group = fArtistGroups.constFind(name);
    if (group != fArtistGroups.constEnd())
      result += group.value();
    else if (!name.isEmpty())
      result.append(name);
  }
  fArtistGroupCache.insert(key, result);
  return result;
}

// The use is stored under each name of the artist's groups, so one member's airplay separates the
// whole group.
void TDBSeparationTracker::MergeArtistUse(const QString& iArtist, TDateTime iLastUse) {
  for (const QString& name : ArtistGroupsOf(iArtist)) {
    TDateTime& stored = fArtistCache[name];
    stored = std::max(stored, iLastUse);
  }
}

void TDBSeparationTracker::MergeTitleUse(const QString& iTitle, TDateTime iLastUse) {
  // Titles are keyed exactly as written, unlike artist names, so two spellings that differ in case
  // are separate titles.
  TDateTime& stored = fTitleCache[iTitle];
  stored = std::max(stored, iLastUse);
}

// Overwrites instead of keeping the later date, so the last call wins even if its slot is earlier.
// Items without a title leave no title use, which keeps them from blocking one another.
void TDBSeparationTracker::NotePlaced(const QString& iArtist, const QString& iTitle,
                                      TDateTime iSlot) {
  for (const QString& name : ArtistGroupsOf(iArtist)) fArtistCache[name] = iSlot;
  if (!iTitle.isEmpty()) fTitleCache[iTitle] = iSlot;
}

// Each of the three parts charges its weight for every hour missing from the required separation.
// With a separation of 4 hours, a weight of 10 and a last use 1 hour ago, the charge is (4 - 1) *
// 10 = 30; at exactly 4 hours it is 0.
TDBPenalty TDBSeparationTracker::Penalties(const TDBSchedulerSettings& iSettings,
                                           TDateTime iLastUse, const QString& iArtist,
                                           const QString& iTitle, TDateTime iSlot,
                                           const TDBGeneratorLog& iLog) {
  auto log = [&](const QString& text) {
    if (iLog) iLog(text);
  };
  auto shown = [](TDateTime value) {
    return value == 0 ? QStringLiteral("never")
                      : FormatDateTimeEx(QStringLiteral("ddddd tt"), value);
  };
  TDBPenalty penalty;
  log(QStringLiteral("Last use: %1").arg(shown(iLastUse)));
  const int h = DBSeparationHours(iLastUse, iSlot);
  log(QStringLiteral("Track separation is %1").arg(h));
  if (h <= iSettings.TrackSeparation)
    penalty.Track = (iSettings.TrackSeparation - h) * iSettings.TrackSeparationPenalty;
  penalty.Total = penalty.Track;

  // Starts just above the limit, so an item without artist names gets no artist penalty. The most
  // recently used name alone decides, and the charge is made once however many names there are.
  int m = iSettings.ArtistSeparation + 1;
  for (const QString& name : ArtistGroupsOf(iArtist)) {
    const int a = DBSeparationHours(fArtistCache.value(name, 0), iSlot);
    log(QStringLiteral("Artist separation for \"%1\" is %2").arg(name).arg(a));
    m = std::min(m, a);
  }
  if (m <= iSettings.ArtistSeparation)
    penalty.Total += (iSettings.ArtistSeparation - m) * iSettings.ArtistSeparationPenalty;

  const int t = DBSeparationHours(fTitleCache.value(iTitle, 0), iSlot);
  log(QStringLiteral("Title separation for \"%1\" is %2").arg(iTitle).arg(t));
  if (t <= iSettings.TitleSeparation)
    penalty.Total += (iSettings.TitleSeparation - t) * iSettings.TitleSeparationPenalty;
  log(QStringLiteral("Overall penalty is %1").arg(penalty.Total));
  return penalty;
}

// For a uniformly random r, each index is about half as likely as the one before it, which favours
// the front of a list. For example, r = 12 (binary 1100) gives 2 when iCount is at least 2, but 0
// when iCount is 1. The result can equal iCount, so callers must limit it to their list.
int DBPickIndex(int32_t r, int iCount) {
  const int last = std::min(std::max(iCount, 0), 30);
  for (int bit = 0; bit <= last; ++bit)
    if (r & (int32_t(1) << bit)) return bit;
  return 0;
}

bool DBAttributesMatch(const QStringList& iConditions,
                       const std::function<QString(const QString&)>& iAttribute,
                       const std::function<QString(const QString&)>& iExpand) {
  for (const QString& line : iConditions) {
    // Only the first "=" separates, so a value may contain more of them. A line without one asks
    // for an empty attribute.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? line : line.left(equals);
    QString value = equals < 0 ? QString() : line.mid(equals + 1);
    // Expansion comes before the prefixes are read, so expanded text can itself supply "!" or "~".
    if (iExpand) value = iExpand(value);
    bool negate = false;
    if (value.startsWith(QLatin1Char('!'))) {
      negate = true;
      value.remove(0, 1);
    }
    const QString actual = iAttribute(name);
    bool holds;
    if (value.startsWith(QLatin1Char('~')))
      holds = actual.contains(value.mid(1), Qt::CaseSensitive);
    else
      holds = actual == value;
    // "Genre=!~Rock" fails for "Hard Rock": the substring is found, so holds and negate are both
    // true.
    if (holds == negate) return false;
  }
  return true;
}

// The pick index must not be negative. The tracker is not const because looking up an artist fills
// its cache.
int DBWalkFolder(const std::vector<const TDBPickEntry*>& iItems, const TDBPickRequest& iRequest,
                 TDBSeparationTracker& iTracker,
                 const std::function<QString(int iEntry, const QString& iName)>& iAttribute,
                 const std::function<QString(const QString&)>& iExpand,
                 const TDBGeneratorLog& iLog) {
  auto log = [&](const QString& text) {
    if (iLog) iLog(text);
  };
  const int count = int(iItems.size());
  int minPenalty = std::numeric_limits<int>::max();
  std::vector<int> candidates;
  int i = 0;
  for (; i < count; ++i) {
    const TDBPickEntry& entry = *iItems[size_t(i)];
    log(QStringLiteral("%1/%2: ID %3, artist \"%4\", title \"%5\"")
            .arg(i + 1)
            .arg(count)
            .arg(entry.ID, entry.Artist, entry.Title));
    if (iRequest.ItemType >= 0 && iRequest.ItemType != entry.ItemType) {
      log(QStringLiteral("Item type does not match: %1 vs. %2")
              .arg(iRequest.ItemTypeCaption, entry.ItemTypeCaption));
      continue;
    }
    if (iRequest.Slot > 0 && !DBHourAllowed(entry.Hours, iRequest.Slot)) {
      log(QStringLiteral("Hour restrictions are not satisifed"));
      continue;
    }
    // The window includes its start but not its end: a slot equal to NotAfter is refused.
    if (iRequest.Slot > 0 &&
        !(entry.NotBefore <= iRequest.Slot && iRequest.Slot < entry.NotAfter)) {
      log(QStringLiteral("Before/after restrictions are not satisifed"));
      continue;
    }
    if (!iRequest.Attributes.isEmpty() &&
        !DBAttributesMatch(
            iRequest.Attributes, [&](const QString& name) { return iAttribute(i, name); },
            iExpand)) {
      log(QStringLiteral("Attributes do not match"));
      continue;
    }
    const TDBPenalty penalty = iTracker.Penalties(iRequest.Settings, entry.LastUse, entry.Artist,
                                                  entry.Title, iRequest.Slot, iLog);
    // Relies on the order by last use: later items were used no earlier, so their track penalty is
    // no smaller, and their total cannot beat the best. The comparison is strict because an equal
    // track penalty can still tie. Before the first candidate the best is the largest int, so the
    // walk cannot stop here.
    if (penalty.Track > minPenalty) break;
    if (penalty.Total < minPenalty) {
      minPenalty = penalty.Total;
      candidates.clear();
      candidates.push_back(i);
    } else if (penalty.Total == minPenalty) {
      candidates.push_back(i);
    }
    // Nothing beats a penalty of zero, so the walk needs only enough candidates to reach the
    // index: pick index 2 needs three.
    if (minPenalty == 0 && int(candidates.size()) > iRequest.PickIndex) {
      log(QStringLiteral("Pick index reached"));
      break;
    }
  }
  log(QStringLiteral("End of search, i=%1, Count=%2, minPenalty=%3, minPenaltyListCount=%4")
          .arg(i)
          .arg(count)
          .arg(minPenalty)
          .arg(candidates.size()));
  if (candidates.empty()) throw EMessage(Tr("Did not find any item that matches all filters."));
  return candidates[size_t(std::min(iRequest.PickIndex, int(candidates.size()) - 1))];
}

bool DBHourAllowed(const THourMask& iMask, TDateTime iSlot) {
  const int weekday = DateTimeToDate(iSlot).dayOfWeek() - 1;  // Monday first
  const int hour = DecodeDateTime(iSlot).Hour;
  // An invalid date has day 0 in Qt and so gives weekday -1; whatever falls outside the mask
  // counts as allowed.
  if (weekday < 0 || weekday > 6 || hour < 0 || hour > 23) return true;
  return iMask[size_t(weekday)][size_t(hour)];
}

int TDBMusicBlockState::UsedCount() const {
  return int(std::count(fUsed.begin(), fUsed.end(), true));
}

void TDBMusicBlockState::MarkUsed(int iIndex) {
  if (iIndex >= 0 && iIndex < EntryCount()) fUsed[size_t(iIndex)] = true;
}

int TDBMusicBlockState::FirstUnused() const {
  for (int i = 0; i < EntryCount(); ++i)
    if (!fUsed[size_t(i)]) return i;
  throw EMessage(Tr("No unused item"));
}

// Draws a rank among the unused entries and walks to it, giving each the same chance. With five
// entries, 1 and 3 used, and rank 1, entry 0 lowers the rank to 0, entry 1 is passed over without
// counting, and entry 2 is returned.
int TDBMusicBlockState::RandomUnused(TDBGeneratorRandom& iRandom) const {
  const int unused = EntryCount() - UsedCount();
  if (unused <= 0) throw EMessage(Tr("No unused item"));
  int n = iRandom.Below(unused);
  for (int i = 0; i < EntryCount(); ++i)
    if (!fUsed[size_t(i)] && n-- == 0) return i;
  throw EMessage(Tr("No unused item"));
}

void DBCheckBlockNumber(int iBlock) {
  if (iBlock < 1 || iBlock > 16)
    throw EMessage(FillS(Tr("Invalid block number: %d"), {QString::number(iBlock)}));
}

TDBBlockChoice DBChooseBlockEntry(TDBMusicBlockState& ioState, TDBMusicBlockMode iMode,
                                  const TDBBlockPickFlags& iFlags, const QString& iTemplateName,
                                  int iBlock, TDBGeneratorRandom& iRandom) {
  DBCheckBlockNumber(iBlock);
  TDBBlockChoice choice;
  if (!iFlags.MayRepeat && iMode == mbmRandom)
    throw EMessage(
        Tr("Mode \"Random\" and \"Music block\" are not compatible. Use \"Fill with music\" "
           "instead."));
  // An empty block also counts as all used; the count check keeps it from being reported as
  // restarted.
  if (ioState.AllUsed() && iFlags.MayRepeat &&
      (iMode == mbmRandom || iMode == mbmExactRepeat || iMode == mbmOrderRandomRepeat) &&
      ioState.EntryCount() > 0) {
    ioState.Reset(ioState.EntryCount());
    choice.WasRestarted = true;
  }
  if (ioState.AllUsed()) {
    if (iFlags.RaiseWhenEmpty)
      throw EMessage(FillS(Tr("Music template \"%s\", block %d, has no items left."),
                           {iTemplateName, QString::number(iBlock)}));
    // Picked stays false and Index stays -1, so the caller must test Picked before using the
    // index.
    return choice;
  }
  switch (iMode) {
    case mbmRandom:
      choice.Index = ioState.RandomUnused(iRandom);
      choice.WasRandom = true;
      break;
    case mbmExact:
    case mbmExactRepeat:
      choice.Index = ioState.FirstUnused();
      break;
    // WasRandom stays false here even when the entry is drawn at random.
    default:
      choice.Index =
          iFlags.RandomOrderAllowed ? ioState.RandomUnused(iRandom) : ioState.FirstUnused();
      break;
  }
  choice.Picked = true;
  return choice;
}

// In ordered mode, entry 4 joining a round of 0, 3, 5 goes to position 2, before the 5. In random
// mode all positions are possible, the end included.
int DBFillInsertPosition(std::vector<int>& ioRound, int iIndex, bool iWasRandom,
                         TDBGeneratorRandom& iRandom) {
  int k;
  if (iWasRandom) {
    k = iRandom.Below(int(ioRound.size()) + 1);
  } else {
    auto later =
        std::find_if(ioRound.begin(), ioRound.end(), [&](int used) { return used > iIndex; });
    k = int(later - ioRound.begin());
  }
  ioRound.insert(ioRound.begin() + k, iIndex);
  return k;
}

// Counts the music items since the last transition in n and remembers the latest one in previous.
// With one unconditional rule of MusicItemCount 2 and five music items, transitions go before
// positions 2 and 4.
std::vector<TDBTransitionInsert> DBPlanTransitions(
    const std::vector<TDBTransitionSlotKind>& iKinds,
    const std::function<QString(int iPosition, const QString& iName)>& iAttribute,
    const std::vector<TDBTransitionRuleData>& iRules) {
  std::vector<TDBTransitionInsert> result;
  int n = 0;
  int previous = -1;
  auto condition = [&](int position, const QString& name, const QString& value) {
    if (name.isEmpty()) return true;
    const QString actual = iAttribute(position, name);
    return value.isEmpty() ? !actual.isEmpty() : actual == value;
  };
  for (int position = 0; position < int(iKinds.size()); ++position) {
    switch (iKinds[size_t(position)]) {
      case TDBTransitionSlotKind::Error:
        // Keeping previous as well lets the next music item be compared with the one before the
        // error.
        break;
      case TDBTransitionSlotKind::Other:
        n = 0;
        previous = -1;
        break;
      case TDBTransitionSlotKind::Music: {
        bool inserted = false;
        // The first music item of a run has no partner, so nothing is inserted before it.
        if (n >= 1) {
          for (int r = 0; r < int(iRules.size()); ++r) {
            const TDBTransitionRuleData& rule = iRules[size_t(r)];
            if (rule.MusicItemCount <= n && !rule.Folder.isEmpty() &&
                (previous < 0 ||
                 condition(previous, rule.Item1AttributeName, rule.Item1AttributeValue)) &&
                condition(position, rule.Item2AttributeName, rule.Item2AttributeValue)) {
              result.push_back({position, r});
              inserted = true;
              break;
            }
          }
        }
        // After a transition the current item is already the first of the new count.
        n = inserted ? 1 : n + 1;
        previous = position;
        break;
      }
    }
  }
  return result;
}

std::vector<TDateTime> DBGenerationSlots(TDateTime iNow, int iHours, bool iIncludeCurrent) {
  std::vector<TDateTime> result;
  if (iHours <= 0) return result;
  TDateTime slot = TBaseDatabasePlaylistAction::HourSlot(iNow, !iIncludeCurrent);
  for (int i = 0; i < iHours; ++i) {
    result.push_back(slot);
    // Each slot is derived from the one before it, so HourSlot alone decides what the next hour
    // is.
    slot = TBaseDatabasePlaylistAction::HourSlot(slot, true);
  }
  return result;
}

TDateTime DBWeekReference(const QString& iText) {
  const QDate date = QDate::fromString(iText, Qt::ISODate);
  // The length check refuses text that continues after the date, such as a time, which ISO parsing
  // can let through.
  if (iText.size() != 10 || !date.isValid()) return DBDefaultWeekRef();
  return EncodeDate(date);
}

}  // namespace velora
