/*
 * Works out fader levels, countdown texts, fade ends, hook copies and action lists from the values
 * passed in, reading options from the instance when it offers IInstanceServices. Both fader
 * directions interpolate over one table, so changing a point there changes levels and steps
 * together. The countdown functions first settle a position, from the source or the cue-in, then
 * measure from it to the ramps still ahead. A cue position of 0 counts as not set in most of these
 * calculations. Hook creation edits a clone, and the action lists are gathered by a callback
 * handed to Traverse.
 */
#include "model/item_helpers.h"

#include <algorithm>
#include <cmath>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/standard_attributes.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "model/audio_source.h"
#include "model/cue_data.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

// The -999 limit matches what LinearToDB returns for silence, so silence converts back to exactly
// 0 and not to a tiny gain.
float DBToLinear(float iDB) { return iDB > -999.0f ? std::pow(10.0f, iDB / 20.0f) : 0.0f; }

// The test keeps zero and negative values away from log10, which would give minus infinity or NaN;
// a NaN input also fails it and yields -999.
float LinearToDB(float iValue) { return iValue > 0.0f ? 20.0f * std::log10(iValue) : -999.0f; }

namespace {

// One corner of the curve. Both lookups walk upward, so scale and db must each rise strictly from
// point to point; two equal neighbours would also make an interpolation divide by zero.
struct TFaderPoint {
  float scale, db;
};
// The fader curve; the last segment goes on beyond the top.
constexpr TFaderPoint kFaderCurve[] = {{0.0f, -200.0f}, {0.03f, -60.0f}, {0.15f, -40.0f},
                                       {0.3f, -30.0f},  {0.5f, -20.0f},  {1.0f, 0.0f}};
// Six points make five segments. The loops below stop at the last segment, which keeps index i + 1
// inside the table.
constexpr int kFaderSegments = int(std::size(kFaderCurve)) - 1;

// The fader position of iHeadroom decibels.
float HeadroomFactor(float iHeadroom) { return (iHeadroom + 20.0f) * 0.5f / 20.0f + 0.5f; }

}  // namespace

// Headroom stretches the position before the lookup so that the top of the fader lands on the
// headroom. With 10 dB the factor is 30 * 0.5 / 20 + 0.5 = 1.25; position 1 becomes 1.25, and the
// last segment gives -20 + 0.75 * 20 / 0.5 = 10 dB.
float ScaleToDB(float iScale, float iHeadroom) {
  const float x = iHeadroom <= 0 ? iScale : iScale * HeadroomFactor(iHeadroom);
  // The bottom of the fader is the curve's own floor of -200 dB, not the -999 that LinearToDB
  // uses.
  if (x <= kFaderCurve[0].scale) return kFaderCurve[0].db;
  int i = 0;
  while (i < kFaderSegments - 1 && x >= kFaderCurve[i + 1].scale) ++i;
  const TFaderPoint& a = kFaderCurve[i];
  const TFaderPoint& b = kFaderCurve[i + 1];
  // For x = 0.4 the segment runs from 0.3 to 0.5, giving -30 + 0.1 * 10 / 0.2 = -25 dB.
  return a.db + (x - a.scale) * (b.db - a.db) / (b.scale - a.scale);
}

// Inverse of ScaleToDB for the same headroom: interpolates first, then divides by the headroom
// factor. The result has no upper limit; 10 dB without headroom gives 1.25.
float DBToScale(float iDB, float iHeadroom) {
  if (iDB <= kFaderCurve[0].db) return 0.0f;
  int i = 0;
  while (i < kFaderSegments - 1 && iDB > kFaderCurve[i + 1].db) ++i;
  const TFaderPoint& a = kFaderCurve[i];
  const TFaderPoint& b = kFaderCurve[i + 1];
  // For -50 dB the segment runs from -60 to -40, giving 0.03 + 10 * 0.12 / 20 = 0.09.
  const float scale = a.scale + (iDB - a.db) * (b.scale - a.scale) / (b.db - a.db);
  return iHeadroom > 0 ? scale / HeadroomFactor(iHeadroom) : scale;
}

int FaderStep(float iDB, int iMaximum) {
  if (iMaximum <= 0) return 0;
  // Clamping comes after rounding because levels above 0 dB give a scale above 1; they end on the
  // top step. -20 dB on a fader of 100 steps is step 50.
  return std::clamp(int(std::lround(double(DBToScale(iDB, 0)) * iMaximum)), 0, iMaximum);
}

// A step outside the range is treated as the nearest end. A fader without a range returns 0 dB,
// which is unity gain.
float FaderStepToDB(int iStep, int iMaximum) {
  return iMaximum > 0 ? ScaleToDB(float(std::clamp(iStep, 0, iMaximum)) / float(iMaximum), 0) : 0.0f;
}

}  // namespace velora

// --- items -------------------------------------------------------------------------------------

namespace velora {

namespace {

// An instance that is null or offers no services yields default-constructed options, so callers
// need no check of their own.
TGlobalOptions OptionsOf(const Ref<IInstanceData>& instance) {
  auto services = dynamic_cast<IInstanceServices*>(instance.get());
  return services ? services->GetOptions() : TGlobalOptions{};
}

// Without services the default fade is 0, which makes a fade-out end where it begins.
double DefaultFadeOf(const Ref<IInstanceData>& instance) {
  auto services = dynamic_cast<IInstanceServices*>(instance.get());
  return services ? services->GetDefaultFadeDuration() : 0;
}

// The end of a ramp: limited to the display end, never before the cue-in.
TTimeValue RampEnd(TTimeValue ramp, TTimeValue displayEnd, TTimeValue cueIn) {
  return std::max(std::min(ramp, displayEnd), cueIn);
}

// This order is also the order of the parts in the texts that list several ramps; the search for
// the next ramp compares values and does not depend on it.
constexpr TCuePositionType kRamps[] = {ptRamp1, ptRamp2, ptRamp3};

// Where a countdown of a cueable item starts: a source that cannot tell its position yet (or none)
// stands at the cue-in.
TTimeValue CountdownPosition(IPlaylistItem& item, const Ref<IAudioSource>& source) {
  if (source && source->IsCueable()) return source->GetPosition();
  return item.GetCuePosition(ptCueIn);
}

}  // namespace

// The item must not be null. Both values go into one arg call, so a "%2" inside a title stays text
// and is not replaced by the artist.
QString GetItemDisplayName(const Ref<IPlaylistItem>& iItem) {
  const QString artist = iItem->GetArtist();
  return artist.isEmpty() ? iItem->GetTitle() : QStringLiteral("%1 - %2").arg(iItem->GetTitle(), artist);
}

QString GetItemDisplayNameEx(const Ref<IPlaylistItem>& iItem) {
  const QString artist = iItem->GetArtist();
  return artist.isEmpty() ? iItem->GetTitle() : QStringLiteral("%1 - %2").arg(artist, iItem->GetTitle());
}

// The outputs are reset first, so a null or uncueable item, or one with no ramp ahead, leaves an
// empty text and 0 seconds. When several ramps are listed, oSeconds is the longest of the
// remaining times.
void GetTimeToNextCue(const Ref<IPlaylistItem>& iItem, bool iNextOnly, const QString& iFormat, TTimeValue iPosition,
                      const QString& iSeparator, TTimeValue& oSeconds, QString& oText) {
  oText.clear();
  oSeconds = 0;
  if (!iItem || !iItem->IsCueable()) return;
  const TTimeValue displayEnd = iItem->GetEffectiveDisplayEnd();
  const TTimeValue cueIn = iItem->GetCuePosition(ptCueIn);
  // The formatter takes a date-time counted in days, hence the division.
  auto format = [&](TTimeValue seconds) { return FormatDateTimeEx(iFormat, seconds / kSecondsPerDay); };
  if (iNextOnly) {
    TTimeValue next = 0;
    for (TCuePositionType type : kRamps) {
      // Finds the smallest ramp ahead, with 0 standing for none found yet. Ramps 5, 12 and 0 at
      // position 7 select 12.
      const TTimeValue ramp = iItem->GetCuePosition(type);
      if (ramp > 0 && ramp > iPosition && (next == 0 || ramp < next)) next = ramp;
    }
    if (next == 0) return;
    // The ramp is limited before the position is subtracted: ramp 20 with display end 15 at
    // position 10 leaves 5 seconds.
    oSeconds = RampEnd(next, displayEnd, cueIn) - iPosition;
    oText = format(oSeconds);
    return;
  }
  for (TCuePositionType type : kRamps) {
    const TTimeValue ramp = iItem->GetCuePosition(type);
    if (ramp <= 0 || ramp <= iPosition) continue;
    const TTimeValue remaining = RampEnd(ramp, displayEnd, cueIn) - iPosition;
    if (!oText.isEmpty()) oText += iSeparator;
    oText += format(remaining);
    oSeconds = std::max(oSeconds, remaining);
  }
}

void GetTimeToNextCueText(const Ref<IPlaylistItem>& iItem, bool iNextOnly, const QString& iFormat,
                          TTimeValue iPosition, const QString& iSeparator, QString& oText) {
  TTimeValue seconds = 0;
  GetTimeToNextCue(iItem, iNextOnly, iFormat, iPosition, iSeparator, seconds, oText);
}

void GetCountdownText(const Ref<IPlaylistItem>& iItem, const Ref<IAudioSource>& iSource, bool iNextOnly,
                      const QString& iFormat, const QString& iSeparator, TTimeValue& oSeconds, QString& oText) {
  oText.clear();
  oSeconds = 0;
  // The item has to be checked here already, because CountdownPosition dereferences it before
  // GetTimeToNextCue can test it.
  if (!iItem || !iItem->IsCueable()) return;
  GetTimeToNextCue(iItem, iNextOnly, iFormat, CountdownPosition(*iItem, iSource), iSeparator, oSeconds, oText);
}

void GetRemainingTimeText(const Ref<IPlaylistItem>& iItem, const Ref<IAudioSource>& iSource, const QString& iFormat,
                          bool iNextOnly, bool iTruncate, bool iShowZero, const QString& iSeparator, QString& oText) {
  oText.clear();
  if (!iItem || !iItem->IsCueable()) return;
  GetRemainingTimeTextAt(iItem, CountdownPosition(*iItem, iSource), iFormat, iNextOnly, iTruncate, iShowZero,
                         iSeparator, oText);
}

// Selects ramps as GetTimeToNextCue does, but FormatTimeValue takes plain seconds, so nothing is
// divided by the day length.
void GetRemainingTimeTextAt(const Ref<IPlaylistItem>& iItem, TTimeValue iPosition, const QString& iFormat,
                            bool iNextOnly, bool iTruncate, bool iShowZero, const QString& iSeparator,
                            QString& oText) {
  oText.clear();
  if (!iItem || !iItem->IsCueable()) return;
  const TTimeValue displayEnd = iItem->GetEffectiveDisplayEnd();
  const TTimeValue cueIn = iItem->GetCuePosition(ptCueIn);
  auto format = [&](TTimeValue seconds) { return FormatTimeValue(iFormat, iTruncate, seconds); };
  auto append = [&](const QString& text) {
    if (!oText.isEmpty()) oText += iSeparator;
    oText += text;
  };
  if (iNextOnly) {
    TTimeValue next = 0;
    for (TCuePositionType type : kRamps) {
      const TTimeValue ramp = iItem->GetCuePosition(type);
      if (ramp > 0 && ramp > iPosition && (next == 0 || ramp < next)) next = ramp;
    }
    if (next > 0) oText = format(RampEnd(next, displayEnd, cueIn) - iPosition);
    else if (iShowZero) oText = format(0);
    return;
  }
  // With iShowZero each ramp contributes an entry, whether passed or not set, so the entries keep
  // their places: ramps 5, 12 and 0 at position 7 give 0, 5 and 0.
  for (TCuePositionType type : kRamps) {
    const TTimeValue ramp = iItem->GetCuePosition(type);
    if (ramp > 0 && ramp > iPosition) append(format(RampEnd(ramp, displayEnd, cueIn) - iPosition));
    else if (iShowZero) append(format(0));
  }
}

// The item must not be null. It is only read and cloned; the changes go to the clone.
Ref<IPlaylistItem> CreateHookItem(const Ref<IInstanceData>& iInstance, const Ref<IPlaylistItem>& iItem) {
  if (!iItem->IsCueable())
    throw EMessage(Tr("The item %s is not cueable for this operation.").replace(QStringLiteral("%s"), iItem->GetTitle()));
  // These values apply when the instance offers no services or no configuration. All are in
  // seconds, while the two configured fades are whole milliseconds and are divided by 1000.
  double hookStart = 60, hookDuration = 10, fadeIn = 0.5, fadeOut = 1.0;
  if (auto services = dynamic_cast<IInstanceServices*>(iInstance.get()))
    if (Ref<IConfiguration> config = services->GetConfig()) {
      const QString section = QStringLiteral("Options");
      hookStart = config->ReadFloat(ccMain, section, QStringLiteral("DefaultHookStart"), 60);
      hookDuration = config->ReadFloat(ccMain, section, QStringLiteral("DefaultHookDuration"), 10);
      fadeIn = config->ReadInteger(ccMain, section, QStringLiteral("DefaultFadeIn"), 500) / 1000.0;
      fadeOut = config->ReadInteger(ccMain, section, QStringLiteral("DefaultFadeOut"), 1000) / 1000.0;
    }
  const TTimeValue hookIn = iItem->GetCuePosition(ptHookIn);
  const TTimeValue hookFade = iItem->GetCuePosition(ptHookFade);
  const TTimeValue hookOut = iItem->GetCuePosition(ptHookOut);

  auto hook = std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone());
  if (!hook) throw EIntfCastError();
  // Groups the changes below into one update. Declared after hook, the scope ends before that
  // reference is released.
  TUpdateScope update(*hook);
  const QString title = hook->GetTitle();
  hook->SetDatabase({});
  hook->SetDatabaseID({});
  hook->GetCueData()->Clear();
  hook->GetVolumeEnvelope()->Clear();
  hook->SetItemType(pitUnknown);
  // Clears the positions copied from the source, so that only the four set below remain. The loop
  // relies on the enumeration running without gaps from ptCueIn to ptAnchor.
  for (int type = ptCueIn; type <= ptAnchor; ++type) hook->SetCuePosition(TCuePositionType(type), 0);
  hook->SetPadding(0);
  hook->SetTitle(QStringLiteral("[HOOK] %1").arg(title));

  TTimeValue cueIn, fadeOutAt, cueOut;
  // Explicit hook marks win and missing ones are derived. With the defaults, no marks give 60, 70
  // and 71; hook-in 30 with hook-out 45 gives 30, 44 and 45; hook-in 30 alone gives 30, 40 and 41.
  // Without a hook-in, the other marks are ignored.
  if (hookIn != 0 && hookFade != 0 && hookOut != 0) {
    cueIn = hookIn, fadeOutAt = hookFade, cueOut = hookOut;
  } else if (hookIn != 0 && hookFade != 0) {
    cueIn = hookIn, fadeOutAt = hookFade, cueOut = hookFade + fadeOut;
  } else if (hookIn != 0 && hookOut != 0) {
    cueIn = hookIn, fadeOutAt = hookOut - fadeOut, cueOut = hookOut;
  } else if (hookIn == 0) {
    cueIn = hookStart, fadeOutAt = hookStart + hookDuration, cueOut = fadeOutAt + fadeOut;
  } else {
    cueIn = hookIn, fadeOutAt = hookIn + hookDuration, cueOut = fadeOutAt + fadeOut;
  }
  hook->SetCuePosition(ptCueIn, cueIn);
  hook->SetCuePosition(ptFadeOut, fadeOutAt);
  hook->SetCuePosition(ptCueOut, cueOut);
  // The fade-in starts before the cue-in, but never before the start of the audio.
  hook->SetCuePosition(ptFadeIn, std::max(0.0, cueIn - fadeIn));
  return hook;
}

// Tries the sources in order: no fade-out at all, an explicit fade end, the option to fade until
// the cue-out, and finally a computed fade length.
TTimeValue GetFadeEndPosition(const Ref<IInstanceData>& iInstance, const TCuePositions& iCuePositions,
                              TTimeValue iFadeDuration, TTimeValue iDuration) {
  const TTimeValue fadeOut = iCuePositions[ptFadeOut];
  const TTimeValue fadeEnd = iCuePositions[ptFadeEnd];
  const TTimeValue cueOut = iCuePositions[ptCueOut];
  if (fadeOut <= 0) return cueOut > 0 ? cueOut : iDuration;
  // A fade end at or before the fade-out counts as not set. Otherwise the earliest of fade end,
  // duration and a set cue-out applies.
  if (fadeEnd > fadeOut) {
    TTimeValue end = std::min(fadeEnd, iDuration);
    return cueOut > 0 ? std::min(end, cueOut) : end;
  }
  if (OptionsOf(iInstance).Contains(goFadeOutToCueOut) && cueOut > fadeOut) return cueOut;
  // A fade duration of 0 or less asks for the instance's default.
  const TTimeValue fade = iFadeDuration > 0 ? iFadeDuration : DefaultFadeOf(iInstance);
  TTimeValue end = std::min(fadeOut + fade, iDuration);
  // The cue-out cuts the fade short but never moves the end before the fade-out. With fade-out
  // 170, fade 5 and duration 200, cue-out 172 gives 172, cue-out 160 gives 170 and no cue-out
  // gives 175.
  if (cueOut > 0) end = cueOut <= fadeOut ? fadeOut : std::min(end, cueOut);
  return end;
}

// Returns null when the instance offers no services or has no attribute list, so callers must
// check the result.
Ref<IStandardAttributeList> GetStandardAttributes(const Ref<IInstanceData>& iInstance) {
  auto services = dynamic_cast<IInstanceServices*>(iInstance.get());
  if (!services) return nullptr;
  Ref<IStandardAttributeList> own = services->GetStandardAttributes();
  if (!own) return nullptr;
  auto result = std::dynamic_pointer_cast<IStandardAttributeList>(own->Clone());
  // The databases offer no attribute lists of their own yet; their merge joins here once they do.
  return result;
}

namespace {

// The callback that gathers each visited item's own lists.
TItemCallback GatherActionLists(std::vector<Ref<IActionList>>& lists) {
  // The callback holds a reference to the vector, which must outlive the traversal; both callers
  // below own it as a local.
  return [&lists](const Ref<IPlaylistItem>& item) {
    // A TPlaylistItem appends its own lists. Other implementations are asked for their start and
    // stop actions only, and null items or lists are skipped.
    if (auto* own = dynamic_cast<TPlaylistItem*>(item.get())) {
      own->AppendActionLists(lists);
    } else if (item) {
      for (const Ref<IActionList>& list : {item->GetStartActions(), item->GetStopActions()})
        if (list) lists.push_back(list);
    }
  };
}

}  // namespace

// A null item gives an empty result. Lists are kept in visiting order, and duplicates are not
// removed here.
std::vector<Ref<IActionList>> ItemActionLists(const Ref<IPlaylistItem>& iItem) {
  std::vector<Ref<IActionList>> lists;
  if (iItem) iItem->Traverse(GatherActionLists(lists));
  return lists;
}

std::vector<Ref<IActionList>> PlaylistActionLists(const Ref<IPlaylist>& iPlaylist) {
  std::vector<Ref<IActionList>> lists;
  if (iPlaylist) iPlaylist->Traverse(GatherActionLists(lists));
  return lists;
}

}  // namespace velora
