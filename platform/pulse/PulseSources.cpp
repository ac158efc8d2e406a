#include "platform/pulse/PulseSources.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>

namespace lumi {

namespace {

struct ListJob {
  PulseSourceList* Out;
  int Pending = 0;
};

void OnSource(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* job = static_cast<ListJob*>(user);
  if (eol) {
    --job->Pending;
    return;
  }
  job->Out->Sources.push_back(SourceInfoFrom(*info));
}

void OnServer(pa_context*, const pa_server_info* info, void* user) {
  auto* job = static_cast<ListJob*>(user);
  if (info) DefaultsFrom(*info, *job->Out);
  --job->Pending;
}

}  // namespace

PulseSourceInfo SourceInfoFrom(const pa_source_info& info) {
  PulseSourceInfo s;
  s.Index = info.index;
  s.Name = info.name ? info.name : "";
  s.Description = info.description && *info.description ? info.description : s.Name;
  s.Monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  if (s.Monitor && info.monitor_of_sink_name) s.MonitorOfSink = info.monitor_of_sink_name;
  return s;
}

void DefaultsFrom(const pa_server_info& info, PulseSourceList& list) {
  list.DefaultSource = info.default_source_name ? info.default_source_name : "";
  list.DefaultSink = info.default_sink_name ? info.default_sink_name : "";
}

PulseSourceList ListPulseSources(int timeoutMs) {
  PulseSourceList out;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) {
    out.Error = "cannot create a sound-server connection";
    return out;
  }
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "Lumivane");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto timedOut = [&] { return std::chrono::steady_clock::now() > deadline; };
  ListJob job{&out};
  bool ok = ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  // One bounded step of the loop: waits at most 20 ms for something to happen.
  auto step = [&] {
    pa_mainloop_prepare(loop, 20000);
    pa_mainloop_poll(loop);
    pa_mainloop_dispatch(loop);
  };
  while (ok) {
    pa_context_state_t st = pa_context_get_state(ctx);
    if (st == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(st) || timedOut())
      ok = false;
    else
      step();
  }
  if (!ok) {
    out.Error =
        ctx ? std::string("no sound server answers (") + pa_strerror(pa_context_errno(ctx)) + ")"
            : "cannot create a sound-server connection";
  } else {
    job.Pending = 2;
    pa_operation* o1 = pa_context_get_source_info_list(ctx, OnSource, &job);
    pa_operation* o2 = pa_context_get_server_info(ctx, OnServer, &job);
    while (job.Pending > 0 && !timedOut() && PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx))) step();
    if (o1) pa_operation_unref(o1);
    if (o2) pa_operation_unref(o2);
    if (job.Pending > 0) {
      out.Error = "the sound server did not list its inputs in time";
    } else {
      out.Ok = true;
      std::sort(
          out.Sources.begin(), out.Sources.end(),
          [](const PulseSourceInfo& a, const PulseSourceInfo& b) { return a.Index < b.Index; });
    }
  }
  if (ctx) {
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
  }
  pa_mainloop_free(loop);
  return out;
}

}  // namespace lumi
