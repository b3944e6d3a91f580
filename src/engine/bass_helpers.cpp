/*
 * Translates between the engine's BASS-style terms and the audio library. Error codes become
 * readable exceptions, speaker pairs and mixer regions become flags plus a gain matrix, and
 * AddSourceWithFlags turns such flags and a matrix into library calls. GetSpeakerMatrix and
 * GetMixerMatrix share one layout: a row for each output channel and a column for each source
 * channel, so the gain from source s to output o sits at o * S + s. AddSourceWithFlags uses the
 * matrix only when BASS_MIXER_CHAN_MATRIX is among the flags.
 */
#include "engine/bass_helpers.h"

#include <QRegularExpression>
#include <algorithm>
#include <QStringList>

#include "application/standard_actions.h"
#include "audiolib/channel_matrix.h"
#include "audiolib/mixer.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_mixer.h"
#include "framework/translate.h"

namespace velora {

QString BassErrorText(int code) {
  const char* text = nullptr;
  switch (code) {
    case 1: text = "memory error"; break;
    case 2: text = "can't open the file"; break;
    case 3: text = "can't find a free sound driver"; break;
    case 4: text = "the sample buffer was lost"; break;
    case 5: text = "invalid handle"; break;
    case 6: text = "unsupported sample format"; break;
    case 7: text = "invalid position"; break;
    case 8: text = "BASS_Init has not been successfully called"; break;
    case 9: text = "BASS_Start has not been successfully called"; break;
    case 14: text = "already initialized/paused/whatever"; break;
    case 18: text = "can't get a free channel"; break;
    case 19: text = "an illegal type was specified"; break;
    case 20: text = "an illegal parameter was specified"; break;
    case 21: text = "no 3D support"; break;
    case 22: text = "no EAX support"; break;
    case 23: text = "illegal device number"; break;
    case 24: text = "not playing"; break;
    case 25: text = "illegal sample rate"; break;
    case 27: text = "the stream is not a file stream"; break;
    case 29: text = "no hardware voices available"; break;
    case 31: text = "the MOD music has no sequence data"; break;
    case 32: text = "no internet connection could be opened"; break;
    case 33: text = "couldn't create the file"; break;
    case 34: text = "effects are not enabled"; break;
    case 37: text = "requested data is not available"; break;
    case 38: text = "the channel is a \"decoding channel\""; break;
    case 39: text = "a sufficient DirectX version is not installed"; break;
    case 40: text = "connection timedout"; break;
    case 41: text = "unsupported file format"; break;
    case 42: text = "unavailable speaker"; break;
    case 43: text = "invalid BASS version (used by add-ons)"; break;
    case 44: text = "codec is not available/supported"; break;
    case 45: text = "the channel/file has ended"; break;
    case 2000: text = "ACM codec selection cancelled"; break;
    case 2100: text = "access denied (invalid password)"; break;
    case 4000: text = "Not a decoding channel"; break;
    case 4001: text = "BPM/Beat detection is in use"; break;
    // Returning here guarantees that text is set after the switch: 5 gives "invalid handle (BASS
    // error 5)", while an unlisted 12 gives just "BASS error 12".
    default: return QStringLiteral("BASS error %1").arg(code);
  }
  return QStringLiteral("%1 (BASS error %2)").arg(QString::fromLatin1(text)).arg(code);
}

void RaiseBassError(const QString& callName, int code) {
  // Always throws, which CreateSubMixer counts on when it goes on to use the pointer it has just
  // tested. The code travels in the exception beside the text.
  throw EBassAudio(QStringLiteral("%1: %2").arg(callName, BassErrorText(code)), code);
}

void DropSync(audio::Channel* channel, audio::SyncId& sync) {
  // A null channel or an id of 0 skips the removal. The id is zeroed in these cases too, and after
  // a swallowed AudioError, so a second call does nothing.
  if (channel && sync != 0) {
    try {
      channel->RemoveSync(sync);
    } catch (const audio::AudioError&) {
      // Gone already: what the caller wanted.
    }
  }
  sync = 0;
}

void DropDsp(audio::Channel* channel, audio::DspId& dsp) {
  if (channel && dsp != 0) {
    try {
      channel->RemoveDsp(dsp);
    } catch (const audio::AudioError&) {
      // Gone already: what the caller wanted.
    }
  }
  // Cleared as in DropSync, so dropping the same id variable twice does no harm.
  dsp = 0;
}

QString SpeakerPairCaption(int pair) {
  switch (pair) {
    case 0: return Tr("default");
    case 1: return Tr("front (1/2)");
    case 2: return Tr("rear (3/4)");
    case 3: return Tr("sub/center (5/6)");
    // Pair n covers channels 2n - 1 and 2n, so 4 gives "7/8".
    default: return QStringLiteral("%1/%2").arg(2 * pair - 1).arg(2 * pair);
  }
}

// The pair sits in the top byte: 2 gives 0x02000000, and only 0 to 255 fit. GetSpeakerMatrix
// shifts it back out.
uint32_t SpeakerFlags(int pair) { return static_cast<uint32_t>(pair) << 24; }

void GetSpeakerMatrix(int outputChannels, int sourceChannels, uint32_t speakerFlags, const char* callName,
                      uint32_t& addFlags, std::vector<float>& matrix) {
  const int pair = int(speakerFlags >> 24);
  const int M = outputChannels, S = sourceChannels;
  matrix.clear();
  // With no pair chosen the matrix stays empty, and the library's down-mix is requested only for a
  // mono or stereo output narrower than the source.
  if (pair == 0) {
    addFlags = M < S && M <= 2 ? BASS_MIXER_CHAN_DOWNMIX : 0;
    return;
  }
  // Pair 3 needs outputs 5 and 6, so a mixer of 4 channels is refused. So is a source without
  // channels, since S - 1 below would be a negative column.
  if (2 * pair > M || S <= 0) RaiseBassError(QString::fromLatin1(callName), int(audio::ErrorCode::UnavailableSpeaker));
  addFlags = BASS_MIXER_CHAN_MATRIX;
  matrix.assign(size_t(M) * size_t(S), 0.0f);
  for (int o = 0; o < 2; ++o) {
    // With 6 outputs, a stereo source and pair 2 the rows are 2 and 3, so entries 4 and 7 become
    // 1. A mono source feeds both rows from column 0, and source channels after the second stay
    // silent.
    const int row = 2 * pair - 2 + o;
    matrix[size_t(row) * size_t(S) + size_t(std::min(o, S - 1))] = 1.0f;
  }
}

uint32_t ChannelMask(int channel) {
  // Channels count from 1: 1 gives 0x1 and 32 gives 0x80000000. Outside that range the shift would
  // be undefined.
  if (channel < 1 || channel > 32) throw ERangeError();
  return 1u << (channel - 1);
}

void ParseChannelGroups(const QString& text, QList<QList<int>>& groups) {
  groups.clear();
  // A lone dash means no groups at all. An empty text does not: it splits into one empty number
  // and throws.
  if (text == QStringLiteral("-")) return;
  static const QRegularExpression groupSeparator(QStringLiteral("\\s*;\\s*"));
  static const QRegularExpression channelSeparator(QStringLiteral("\\s*,\\s*"));
  for (const QString& groupText : text.split(groupSeparator)) {
    QList<int> group;
    for (const QString& number : groupText.split(channelSeparator)) {
      bool ok = false;
      const int n = number.trimmed().toInt(&ok);
      if (!ok) {
        // Drops the groups read so far, so the caller is not left with half a result.
        groups.clear();
        throw Exception(QStringLiteral("Error parsing channel group configuration \"%1\": %2")
                            .arg(text, QStringLiteral("'%1' is not a valid integer value").arg(number)));
      }
      // Written from 1, stored from 0: "1,2;3,4" becomes {0, 1} and {2, 3}.
      group << n - 1;
    }
    groups << group;
  }
}

void FillChannelMatrix(int S, int N, int firstIndex, std::vector<float>& matrix) {
  std::fill(matrix.begin(), matrix.end(), 0.0f);
  // Also keeps the division below from running with S at 0, which GetMixerMatrix passes when the
  // source handle is unknown.
  if (S <= 0 || N <= 0) return;
  const int firstRow = firstIndex / S;
  const std::vector<float> gains = audio::StandardMixMatrix(S, N);
  for (int o = 0; o < N; ++o)
    for (int s = 0; s < S; ++s) {
      // For S = 2, N = 2 and firstIndex = 4 the first row is 2, so the gains land in entries 4 to
      // 7. Entries past the end of the matrix are skipped.
      const size_t at = static_cast<size_t>(firstRow + o) * S + s;
      if (at < matrix.size()) matrix[at] = gains[static_cast<size_t>(o) * S + s];
    }
}

void GetMixerMatrix(IBassMixer& mixer, audio::Handle source, int region, uint32_t& addFlags,
                    std::vector<float>& matrix) {
  matrix.clear();
  // The source's info; a failure leaves S at 0 (as the call's result is not looked at).
  int S = 0;
  if (auto channel = audio::Channel::FromHandle(source)) S = channel->ChannelCount();
  const int M = mixer.GetChannelCount();
  const int regions = mixer.GetRegionCount();
  const int N = regions > 0 ? M / regions : M;
  // Index of the region's first matrix entry. In a mixer of 8 channels and 4 regions N is 2, so
  // for region 1 and a stereo source it is 1 * 2 * 2 = 4, the start of output row 2.
  const int firstIndex = region * S * N;
  matrix.assign(static_cast<size_t>(S) * M, 0.0f);
  // A region the mixer does not have leaves the matrix all zero and addFlags as the caller passed
  // it.
  if (region >= regions || region < 0) return;
  if (N == S && firstIndex == 0) {
    addFlags = 0;
  } else if (N < S && N <= 2 && firstIndex == 0 && M == N) {
    // The library's own down-mix only where the region is the whole mixer: on a mixer of several
    // regions it would spread the source over the other regions' channels.
    addFlags = BASS_MIXER_CHAN_DOWNMIX;
  } else {
    addFlags = BASS_MIXER_CHAN_MATRIX;
    FillChannelMatrix(S, N, firstIndex, matrix);
  }
}

void AddSourceWithFlags(audio::Mixer& mixer, const std::shared_ptr<audio::Channel>& source, uint32_t flags,
                        const std::vector<float>& matrix, std::shared_ptr<audio::StartGate> gate) {
  audio::SourceOptions options;
  options.gate = std::move(gate);
  options.matrix = (flags & BASS_MIXER_CHAN_MATRIX) != 0;
  options.downmix = (flags & BASS_MIXER_CHAN_DOWNMIX) != 0;
  options.paused = (flags & BASS_MIXER_CHAN_PAUSE) != 0;
  // The matrix is set on a source of the mixer, so the source is added first and its matrix
  // follows in a second call.
  BassCall("BASS_Mixer_StreamAddChannel", [&] { mixer.AddSource(source, options); });
  if (options.matrix)
    BassCall("BASS_Mixer_ChannelSetMatrix", [&] { mixer.SetSourceMatrix(*source, matrix); });
}

std::shared_ptr<audio::Mixer> CreateSubMixer(const std::shared_ptr<audio::Mixer>& parent, int offset, int count) {
  if (!parent) RaiseBassError(QStringLiteral("BASS_ChannelGetInfo"), int(audio::ErrorCode::InvalidHandle));
  // A group may end exactly at the last channel: offset 6 with count 2 fits 8 channels, offset 7
  // does not.
  if (offset < 0 || count <= 0 || offset + count > parent->ChannelCount())
    throw EAssertionFailed(QStringLiteral("Channel group %1+%2 outside a mixer of %3 channels")
                               .arg(offset).arg(count).arg(parent->ChannelCount()));
  return BassCall("BASS_Mixer_StreamCreate", [&] { return audio::CreateSubMixer(parent, offset, count); });
}

Ref<IBassAudioModule> GetBassAudioModule(const Ref<IInstanceData>& instance) {
  return GetModule<IBassAudioModule>(instance, true);
}

}  // namespace velora
