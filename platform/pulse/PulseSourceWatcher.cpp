#include "platform/pulse/PulseSourceWatcher.h"

#include <pulse/pulseaudio.h>

#include <atomic>

namespace lumi {

namespace {
constexpr pa_usec_t kRetryUsec = 1000000;  // between attempts to reach a server
}

struct PulseSourceWatcher::Impl {
  TSourceDirectory& Directory;
  std::function<void()> OnChange;
  std::string Server;
  pa_threaded_mainloop* Loop = nullptr;
  pa_context* Context = nullptr;
  pa_time_event* Retry = nullptr;
  std::atomic<bool> LiveFlag{false};
  // The listing under way; a change seen while it runs asks for one more.
  bool Listing = false;
  bool ListAgain = false;
  int Pending = 0;
  PulseSourceList Next;

  Impl(TSourceDirectory& dir, std::function<void()> cb, std::string server)
      : Directory(dir), OnChange(std::move(cb)), Server(std::move(server)) {}

  void Changed() {
    // Called on the loop thread with its lock held; the receiver only posts onwards.
    if (OnChange) OnChange();
  }

  void Connect() {
    Context = pa_context_new(pa_threaded_mainloop_get_api(Loop), "Lumivane input list");
    if (!Context) return ScheduleRetry();
    pa_context_set_state_callback(Context, &Impl::OnState, this);
    if (pa_context_connect(Context, Server.empty() ? nullptr : Server.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      Lost();
  }

  void DropContext() {
    if (!Context) return;
    pa_context_set_state_callback(Context, nullptr, nullptr);
    pa_context_set_subscribe_callback(Context, nullptr, nullptr);
    pa_context_disconnect(Context);
    pa_context_unref(Context);
    Context = nullptr;
  }

  void Lost() {
    DropContext();
    LiveFlag = false;
    Listing = false;
    ListAgain = false;
    if (Directory.ServerGone()) Changed();
    ScheduleRetry();
  }

  void ScheduleRetry() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(Loop);
    if (Retry) api->time_free(Retry);
    timeval tv;
    pa_timeval_add(pa_gettimeofday(&tv), kRetryUsec);
    Retry = api->time_new(api, &tv, &Impl::OnRetry, this);
  }

  static void OnRetry(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* user) {
    auto* self = static_cast<Impl*>(user);
    api->time_free(e);
    self->Retry = nullptr;
    self->Connect();
  }

  static void OnState(pa_context* c, void* user) {
    auto* self = static_cast<Impl*>(user);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        pa_context_set_subscribe_callback(c, &Impl::OnEvent, self);
        pa_operation* o =
            pa_context_subscribe(c,
                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                     PA_SUBSCRIPTION_MASK_SERVER),
                                 nullptr, nullptr);
        if (o) pa_operation_unref(o);
        self->StartListing();
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        self->Lost();
        break;
      default:
        break;
    }
  }

  static void OnEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* user) {
    static_cast<Impl*>(user)->StartListing();
  }

  void StartListing() {
    if (Listing) {
      ListAgain = true;
      return;
    }
    Listing = true;
    ListAgain = false;
    Next = PulseSourceList{};
    Pending = 2;
    pa_operation* o1 = pa_context_get_source_info_list(Context, &Impl::OnSource, this);
    pa_operation* o2 = pa_context_get_server_info(Context, &Impl::OnServer, this);
    if (o1) pa_operation_unref(o1);
    if (o2) pa_operation_unref(o2);
    if (!o1 || !o2) Listing = false;  // the connection is failing; its state change follows
  }

  static void OnSource(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (eol) return self->PartDone(eol > 0);
    self->Next.Sources.push_back(SourceInfoFrom(*info));
  }

  static void OnServer(pa_context*, const pa_server_info* info, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (info) DefaultsFrom(*info, self->Next);
    self->PartDone(info != nullptr);
  }

  void PartDone(bool ok) {
    if (!ok) Next.Error = "listing failed";
    if (--Pending > 0) return;
    Listing = false;
    if (Next.Error.empty()) {
      Next.Ok = true;
      LiveFlag = true;
      if (Directory.Update(Next)) Changed();
    }
    if (ListAgain) StartListing();
  }
};

PulseSourceWatcher::PulseSourceWatcher(TSourceDirectory& directory, std::function<void()> onChange,
                                       std::string server)
    : d(std::make_unique<Impl>(directory, std::move(onChange), std::move(server))) {
  d->Loop = pa_threaded_mainloop_new();
  if (!d->Loop) return;
  pa_threaded_mainloop_lock(d->Loop);
  d->Connect();
  pa_threaded_mainloop_unlock(d->Loop);
  if (pa_threaded_mainloop_start(d->Loop) < 0) {
    pa_threaded_mainloop_lock(d->Loop);
    d->DropContext();
    pa_threaded_mainloop_unlock(d->Loop);
    pa_threaded_mainloop_free(d->Loop);
    d->Loop = nullptr;
  }
}

PulseSourceWatcher::~PulseSourceWatcher() {
  if (!d->Loop) return;
  pa_threaded_mainloop_lock(d->Loop);
  d->OnChange = nullptr;
  d->DropContext();
  if (d->Retry) {
    pa_threaded_mainloop_get_api(d->Loop)->time_free(d->Retry);
    d->Retry = nullptr;
  }
  pa_threaded_mainloop_unlock(d->Loop);
  pa_threaded_mainloop_stop(d->Loop);
  pa_threaded_mainloop_free(d->Loop);
}

bool PulseSourceWatcher::Live() const {
  return d->LiveFlag;
}

}  // namespace lumi
