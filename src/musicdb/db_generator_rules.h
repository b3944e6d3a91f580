// The rules the playlist generator picks items by: splitting artist texts into names, artist
// groups, separation penalties from last-use figures, the pick index, attribute conditions, the
// state of a music block, and the run's own random source. Kept apart from the generator so that
// each rule can be checked on its own figures.
#pragma once

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "framework/conversions.h"
#include "framework/time_values.h"
#include "musicdb/db_library_routes.h"
#include "musicdb/db_templates.h"

namespace velora {

using TDBGeneratorLog = std::function<void(const QString&)>;

// One random source per generation run: seeded once from the operating system and never reseeded
// from the clock, so two hours generated within one tick still differ. Tests set a fixed seed.
class TDBGeneratorRandom {
 public:
  TDBGeneratorRandom();
  void SetSeed(uint64_t iSeed);
  // 0 <= r < 2^31 - 1.
  int32_t Next31();
  // 0 <= r < iCount (0 for an empty range).
  int Below(int iCount);

 private:
  std::mt19937_64 fEngine;
};

// Splits an artist text at "/", " & ", " feat. ", " and " and ";" (any case, blanks around the
// separator dropped) into upper-case names; pieces are split again until none splits further.
QStringList SplitDBArtistNames(const QString& iArtist);

// "ArtistGroups" configuration text: a JSON array of arrays of artist names. Empty or invalid
// text gives no groups.
QList<QStringList> ParseDBArtistGroups(const QString& iJson);

// Hours from iFrom to iTo rounded to the nearest whole hour (ties to even); negative counts as 0.
// A zero iFrom ("never") gives a very large figure.
int DBSeparationHours(TDateTime iFrom, TDateTime iTo);

struct TDBPenalty {
  int Track = 0;
  int Total = 0;
};

// The last use of every artist name and title seen in a run, and the artist groups that widen an
// item's artist into the names it is separated by.
class TDBSeparationTracker {
 public:
  // Registers each group's names (split and upper-cased); a name in two groups gets both lists
  // and a warning in the log. Returns those names, once each, in the order they were found.
  QStringList SetArtistGroups(const QList<QStringList>& iGroups, const TDBGeneratorLog& iLog);
  // The item's artist text split and widened to its groups; computed once per upper-case text.
  QStringList ArtistGroupsOf(const QString& iArtist);
  // Keep the later of the stored and the given date (the run's start-up figures).
  void MergeArtistUse(const QString& iArtist, TDateTime iLastUse);
  void MergeTitleUse(const QString& iTitle, TDateTime iLastUse);
  // An item placed in iSlot: its artists and title count as used then.
  void NotePlaced(const QString& iArtist, const QString& iTitle, TDateTime iSlot);
  TDateTime ArtistLastUse(const QString& iName) const {
    return fArtistCache.value(iName.toUpper(), 0);
  }
  TDateTime TitleLastUse(const QString& iTitle) const { return fTitleCache.value(iTitle, 0); }
  const QHash<QString, TDateTime>& Artists() const { return fArtistCache; }
  const QHash<QString, TDateTime>& Titles() const { return fTitleCache; }

  // Track, artist and title penalties of an item for the hour iSlot, with their log lines.
  TDBPenalty Penalties(const TDBSchedulerSettings& iSettings, TDateTime iLastUse,
                       const QString& iArtist, const QString& iTitle, TDateTime iSlot,
                       const TDBGeneratorLog& iLog);

 private:
  QHash<QString, QStringList> fArtistGroups;
  QHash<QString, QStringList> fArtistGroupCache;
  QHash<QString, TDateTime> fArtistCache;
  QHash<QString, TDateTime> fTitleCache;
};

// The position of the lowest set bit of r among bits 0..min(iCount, 30); 0 when none is set.
int DBPickIndex(int32_t r, int iCount);

// "name=value" conditions, tested in order. The value is expanded first; a leading "!" negates,
// then a leading "~" asks for a case-sensitive substring, otherwise the attribute must equal it.
bool DBAttributesMatch(const QStringList& iConditions,
                       const std::function<QString(const QString&)>& iAttribute,
                       const std::function<QString(const QString&)>& iExpand);

// Whether a 168-flag hour mask (Monday first) allows the weekday and hour of iSlot.
bool DBHourAllowed(const THourMask& iMask, TDateTime iSlot);

// What the folder walk knows of one item of a folder.
struct TDBPickEntry {
  QString ID, Artist, Title;
  int ItemType = 0;  // the playlist item type's ordinal
  QString ItemTypeCaption;
  TDateTime LastUse = 0;  // 0 = never
  THourMask Hours = FilledHourMask(true);
  TDateTime NotBefore = 0;
  TDateTime NotAfter = 2958465.99999999;  // 9999-12-31 23:59:59.999
};

// What one pick asks of a folder. ItemType -1 takes any type; Slot 0 ignores the hour and date
// restrictions.
struct TDBPickRequest {
  int ItemType = -1;
  QString ItemTypeCaption;
  QStringList Attributes;
  TDateTime Slot = 0;
  TDBSchedulerSettings Settings;
  int PickIndex = 0;
};

// Walks a folder's items (least recently used first) and returns the index of the chosen one:
// among the items that pass the filters, those of the lowest total penalty are candidates, and
// the candidate at the pick index (or the last one) wins. The walk ends early once an item's own
// track penalty exceeds the best total, or once enough penalty-free candidates exist. Raises
// "Did not find any item that matches all filters." when nothing passes.
int DBWalkFolder(const std::vector<const TDBPickEntry*>& iItems, const TDBPickRequest& iRequest,
                 TDBSeparationTracker& iTracker,
                 const std::function<QString(int iEntry, const QString& iName)>& iAttribute,
                 const std::function<QString(const QString&)>& iExpand,
                 const TDBGeneratorLog& iLog);

// A folder's preference order: shuffled, then least recently used first.
template <typename T>
void DBOrderFolder(std::vector<T>& ioItems, TDBGeneratorRandom& iRandom,
                   const std::function<TDateTime(const T&)>& iLastUse) {
  const int count = int(ioItems.size());
  for (int i = 0; i < count; ++i)
    std::swap(ioItems[size_t(i)], ioItems[size_t(i + iRandom.Below(count - i))]);
  std::stable_sort(ioItems.begin(), ioItems.end(),
                   [&](const T& a, const T& b) { return iLastUse(a) < iLastUse(b); });
}

// Which entries of a music block were used in the current hour.
class TDBMusicBlockState {
 public:
  void Reset(int iEntryCount) { fUsed.assign(size_t(std::max(0, iEntryCount)), false); }
  int EntryCount() const { return int(fUsed.size()); }
  int UsedCount() const;
  bool AllUsed() const { return UsedCount() == EntryCount(); }
  void MarkUsed(int iIndex);
  bool IsUsed(int iIndex) const {
    return iIndex >= 0 && iIndex < EntryCount() && fUsed[size_t(iIndex)];
  }
  // Raise "No unused item" when every entry is used.
  int FirstUnused() const;
  int RandomUnused(TDBGeneratorRandom& iRandom) const;

 private:
  std::vector<bool> fUsed;
};

// How a music block is asked for an entry: one song may repeat the block and raises when it is
// exhausted; a music block does neither; a music fill may repeat and take a random order.
struct TDBBlockPickFlags {
  bool MayRepeat = false;
  bool RandomOrderAllowed = false;
  bool RaiseWhenEmpty = false;
};

struct TDBBlockChoice {
  bool Picked = false;
  int Index = -1;
  bool WasRandom = false;
  bool WasRestarted = false;
};

// Raises "Invalid block number: %d" outside 1..16.
void DBCheckBlockNumber(int iBlock);

// The entry of a music block the next pick takes, by the block's mode; restarts a repeating block
// whose entries are all used. Raises the incompatibility of "Random" with a music block, and "has
// no items left" when asked to. The entry is not marked used here.
TDBBlockChoice DBChooseBlockEntry(TDBMusicBlockState& ioState, TDBMusicBlockMode iMode,
                                  const TDBBlockPickFlags& iFlags, const QString& iTemplateName,
                                  int iBlock, TDBGeneratorRandom& iRandom);

// Where a music fill's pick of entry iIndex goes among this round's picks ioRound (entry indexes
// in playlist order): random after a random choice, else before the first later entry, so that a
// round keeps block order. Inserts iIndex into ioRound and returns its position.
int DBFillInsertPosition(std::vector<int>& ioRound, int iIndex, bool iWasRandom,
                         TDBGeneratorRandom& iRandom);

// A transition rule as the generator reads it from a music template.
struct TDBTransitionRuleData {
  int MusicItemCount = 1;
  QString Item1AttributeName, Item1AttributeValue, Item2AttributeName, Item2AttributeValue;
  QString Folder;
  bool Recursive = false;
};

enum class TDBTransitionSlotKind { Music, Error, Other };

struct TDBTransitionInsert {
  int Position;  // the item before which the transition goes
  int Rule;
};

// Where transitions go between the music items of a block: a rule applies between two music
// items when at least its MusicItemCount music items followed the last transition (or the start
// of the run of music items) and both attribute conditions hold (an empty name switches one off,
// an empty value asks for any non-empty value). The first rule that holds wins; error items leave
// the count as it is, other items end the run.
std::vector<TDBTransitionInsert> DBPlanTransitions(
    const std::vector<TDBTransitionSlotKind>& iKinds,
    const std::function<QString(int iPosition, const QString& iName)>& iAttribute,
    const std::vector<TDBTransitionRuleData>& iRules);

// The hours a generation run covers: iHours hours from the current hour (iIncludeCurrent) or the
// next one, advancing as the database playlist actions do, so that the hour the clock skips in
// spring is neither generated nor generated twice.
std::vector<TDateTime> DBGenerationSlots(TDateTime iNow, int iHours, bool iIncludeCurrent);

// The Monday the week cycles count from: "WeekReference" as "yyyy-mm-dd"; empty or invalid text
// gives the default.
TDateTime DBWeekReference(const QString& iText);

}  // namespace velora
