/*
 * Asks the user's sound server for its monitor sources in one blocking call. ListMonitorSources
 * runs a private PulseAudio main loop on the caller's thread, and OnSource gathers the answer into
 * a Listing on that call's stack. A missing server, a lost connection or a timeout gives an empty
 * list.
 */
#include "audiolib/devices/sound_server.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace velora::audio::detail {
namespace {

struct Listing {
  std::vector<MonitorSource> sources;
  int pending = 0;
};

void OnSource(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* listing = static_cast<Listing*>(user);
  if (eol) {
    --listing->pending;
    return;
  }
  // Ordinary inputs such as microphones carry PA_INVALID_INDEX here, so only monitors pass.
  if (!info || info->monitor_of_sink == PA_INVALID_INDEX) return;
  MonitorSource m;
  m.name = info->name ? info->name : "";
  m.description = info->description ? info->description : m.name;
  m.sinkName = info->monitor_of_sink_name ? info->monitor_of_sink_name : "";
  m.channels = info->sample_spec.channels;
  m.sampleRate = static_cast<int>(info->sample_spec.rate);
  listing->sources.push_back(std::move(m));
}

}  // namespace

std::vector<MonitorSource> ListMonitorSources() {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return {};
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Velora device list");
  Listing listing;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    // A server that takes the connection but never answers must not hang the device list.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool asked = false;
    while (std::chrono::steady_clock::now() < deadline) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
      if (state == PA_CONTEXT_READY && !asked) {
        pa_operation* op = pa_context_get_source_info_list(context, &OnSource, &listing);
        if (!op) break;
        pa_operation_unref(op);
        // Callbacks run only inside the dispatch below, so OnSource cannot count down before this
        // is set.
        listing.pending = 1;
        asked = true;
      }
      if (asked && listing.pending == 0) break;
      // Waits 100 ms at most (the timeout is in microseconds), so the deadline is looked at again
      // even when the server stays silent.
      if (pa_mainloop_prepare(loop, 100 * 1000) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0) {
        break;
      }
    }
    if (listing.pending != 0) listing.sources.clear();  // an answer cut short is no answer
    pa_context_disconnect(context);
  }
  // The context works through the loop's API, so it has to go before the loop.
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  return listing.sources;
}

}  // namespace velora::audio::detail
