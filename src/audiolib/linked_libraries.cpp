// The versions of the libraries the audio library stands on, as they are loaded at run time.
#include <SoundTouch.h>
#include <jack/jack.h>
#include <portaudio.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>

#include "audiolib/library.h"

namespace velora::audio {

std::vector<LinkedLibrary> LinkedLibraries() {
  std::vector<LinkedLibrary> result;
  const unsigned av = avformat_version();
  result.push_back({"libavformat", {int(av >> 16), int((av >> 8) & 0xFF), int(av & 0xFF), 0}});
  const PaVersionInfo* pa = Pa_GetVersionInfo();
  result.push_back(
      {"PortAudio",
       {pa ? pa->versionMajor : 0, pa ? pa->versionMinor : 0, pa ? pa->versionSubMinor : 0, 0}});
  int major = 0, minor = 0, micro = 0, protocol = 0;
  jack_get_version(&major, &minor, &micro, &protocol);
  // JACK 2's jack_get_version answers zeros; its version string ("1.9.21") carries the number.
  if (major == 0 && minor == 0 && micro == 0) {
    const char* text = jack_get_version_string();
    if (text && std::sscanf(text, "%d.%d.%d", &major, &minor, &micro) < 1)
      major = minor = micro = 0;
  }
  result.push_back({"libjack", {major, minor, micro, protocol}});
  // SoundTouch numbers its versions as one decimal: 20301 is 2.3.1.
  const unsigned st = soundtouch::SoundTouch::getVersionId();
  result.push_back({"SoundTouch", {int(st / 10000), int(st / 100 % 100), int(st % 100), 0}});
  return result;
}

}  // namespace velora::audio
