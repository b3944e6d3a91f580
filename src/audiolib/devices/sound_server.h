// What a sound server (PulseAudio, or PipeWire's PulseAudio service) offers beyond the ALSA
// devices PortAudio lists: the monitor source of each output (sink), which records whatever that
// output plays (a loopback input).
#pragma once

#include <string>
#include <vector>

namespace velora::audio::detail {

struct MonitorSource {
  std::string name;         // the source's name ("<sink>.monitor")
  std::string description;  // as the server describes it
  std::string sinkName;     // the output it records
  int channels = 0;
  int sampleRate = 0;
};

// The monitor sources of the server this process reaches (PULSE_SERVER, or the user's own);
// empty when there is none. Never starts a server; gives up after about two seconds.
std::vector<MonitorSource> ListMonitorSources();

}  // namespace velora::audio::detail
