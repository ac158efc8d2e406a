#include "platform/pulse/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <mutex>

#include "platform/Diagnostics.h"
#include "platform/pulse/HoldTime.h"

namespace lumi {

namespace {
constexpr pa_usec_t kRetryUsec = 1000000;  // between attempts to reach a server
}

struct PulseConnection::Impl {
  PulseConnection& Owner;
  std::string Server;
  pa_context* Context = nullptr;
  State Now = State::Down;
  std::string Error = "not connected yet";
  pa_time_event* Retry = nullptr;
  std::vector<Client*> Clients;
  std::function<void()> OnSourcesChanged;
  // The listing under way; a change seen while it runs asks for one more.
  bool Listing = false;
  bool ListAgain = false;
  int Pending = 0;
  PulseSourceList Next;

  explicit Impl(PulseConnection& owner, std::string server)
      : Owner(owner), Server(std::move(server)) {}

  pa_mainloop_api* Api() { return Owner.FLoop.Api(); }

  void Changed() {
    if (OnSourcesChanged) OnSourcesChanged();
  }

  void Connect() {
    LUMI_ASSERT_HELD(Owner.FLoop);
    CancelRetry();
    Context = pa_context_new(Api(), "Lumivane");
    if (!Context) return Lost("cannot create a sound-server connection");
    Now = State::Connecting;
    pa_context_set_state_callback(Context, &Impl::OnState, this);
    if (pa_context_connect(Context, Server.empty() ? nullptr : Server.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      Lost(pa_strerror(pa_context_errno(Context)));
  }

  void DropContext() {
    if (!Context) return;
    pa_context_set_state_callback(Context, nullptr, nullptr);
    pa_context_set_subscribe_callback(Context, nullptr, nullptr);
    pa_context_disconnect(Context);
    pa_context_unref(Context);
    Context = nullptr;
  }

  // The connection is gone or could not be made: every stream on it is dead, nothing is
  // present, and another attempt follows in a second.
  void Lost(const std::string& why, const std::string& cause = {}) {
    const bool wasReady = Now == State::Ready;
    Error = why;
    Now = State::Down;
    Owner.FListed = false;
    Listing = false;
    ListAgain = false;
    if (wasReady || !cause.empty()) {
      const std::string text =
          cause.empty() ? "The sound server connection was lost (" + why + ")." : cause;
      // A copy: a client may detach while it hears of the loss.
      for (Client* c : std::vector<Client*>(Clients)) c->ServerLost(text);
    }
    DropContext();
    if (Owner.FDirectory.ServerGone()) Changed();
    ScheduleRetry();
    Owner.FLoop.Signal();
  }

  void CancelRetry() {
    if (!Retry) return;
    Api()->time_free(Retry);
    Retry = nullptr;
  }

  void ScheduleRetry() {
    CancelRetry();
    timeval tv;
    pa_timeval_add(pa_gettimeofday(&tv), kRetryUsec);
    Retry = Api()->time_new(Api(), &tv, &Impl::OnRetry, this);
  }

  static void OnRetry(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* user) {
    auto* self = static_cast<Impl*>(user);
    api->time_free(e);
    self->Retry = nullptr;
    if (self->Now == State::Down) self->Connect();
  }

  static void OnState(pa_context* c, void* user) {
    auto* self = static_cast<Impl*>(user);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        self->Now = State::Ready;
        pa_context_set_subscribe_callback(c, &Impl::OnEvent, self);
        Forget(pa_context_subscribe(c,
                                    static_cast<pa_subscription_mask_t>(
                                        PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER |
                                        PA_SUBSCRIPTION_MASK_SINK_INPUT),
                                    nullptr, nullptr));
        self->StartListing();
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        self->Lost(pa_strerror(pa_context_errno(c)));
        break;
      default:
        break;
    }
    self->Owner.FLoop.Signal();
  }

  static void Forget(pa_operation* o) {
    if (o) pa_operation_unref(o);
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
    Pending = 3;
    pa_operation* o1 = pa_context_get_source_info_list(Context, &Impl::OnSource, this);
    pa_operation* o2 = pa_context_get_server_info(Context, &Impl::OnServer, this);
    pa_operation* o3 = pa_context_get_sink_input_info_list(Context, &Impl::OnSinkInput, this);
    Forget(o1);
    Forget(o2);
    Forget(o3);
    if (!o1 || !o2 || !o3) Listing = false;  // the connection is failing; its state change follows
  }

  static void OnSource(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (eol) return self->PartDone(eol > 0);
    self->Next.Sources.push_back(SourceInfoFrom(*info));
  }

  static void OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (eol) return self->PartDone(eol > 0);
    self->Next.Streams.push_back(StreamFrom(*info));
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
      Owner.FListed = true;
      if (Owner.FDirectory.Update(Next)) {
        Changed();
        for (Client* c : std::vector<Client*>(Clients)) c->Relisted();
      }
      Owner.FLoop.Signal();
    }
    if (ListAgain) StartListing();
  }

  int HoldMs() {
    int hold = 0;
    for (Client* c : Clients) {
      const int h = c->HoldMs();
      if (h == 0) return 0;
      hold = hold == 0 ? h : std::min(hold, h);
    }
    return hold;
  }
};

PulseConnection::PulseConnection(std::string server)
    : d(std::make_unique<Impl>(*this, std::move(server))) {
  FLoop.HoldMs = [this] { return d->HoldMs(); };
  FLoop.OnFailure = [this](const std::string& cause) { d->Lost(cause, cause); };
  FUsable = FLoop.Start();
}

PulseConnection::~PulseConnection() {
  if (FUsable) {
    Guard lock(*this);
    d->Clients.clear();
    d->OnSourcesChanged = nullptr;
    d->CancelRetry();
    d->DropContext();
  }
  FLoop.Stop();
  diag::ExitStep("sound-connection-closed");
}

PulseConnection::State PulseConnection::GetState() const {
  LUMI_ASSERT_HELD(FLoop);
  return d->Now;
}

pa_context* PulseConnection::Context() {
  LUMI_ASSERT_HELD(FLoop);
  return d->Now == State::Ready ? d->Context : nullptr;
}

std::string PulseConnection::LastError() const {
  LUMI_ASSERT_HELD(FLoop);
  return d->Error;
}

void PulseConnection::ConnectNow() {
  LUMI_ASSERT_HELD(FLoop);
  if (FUsable && d->Now == State::Down) d->Connect();
}

bool PulseConnection::WaitUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  LUMI_ASSERT_HELD(FLoop);
  while (!done()) {
    if (!FLoop.Wait(deadline)) return done();
  }
  return true;
}

void PulseConnection::Attach(Client* client) {
  LUMI_ASSERT_HELD(FLoop);
  d->Clients.push_back(client);
}

void PulseConnection::Detach(Client* client) {
  LUMI_ASSERT_HELD(FLoop);
  d->Clients.erase(std::remove(d->Clients.begin(), d->Clients.end(), client), d->Clients.end());
}

void PulseConnection::SetOnSourcesChanged(std::function<void()> onChange) {
  LUMI_ASSERT_HELD(FLoop);
  d->OnSourcesChanged = std::move(onChange);
}

std::shared_ptr<PulseConnection> ProgramConnection() {
  static std::mutex lock;
  static std::shared_ptr<PulseConnection> connection;
  std::lock_guard hold(lock);
  if (!connection) connection = std::make_shared<PulseConnection>();
  return connection;
}

std::optional<uint32_t> ResolveInput(PulseConnection& connection, const std::string& wanted,
                                     std::string& inputs,
                                     PulseConnection::Clock::time_point deadline) {
  {
    PulseConnection::Guard lock(connection);
    connection.ConnectNow();
    if (!connection.WaitUntil([&] { return connection.Listed(); }, deadline)) {
      const bool down = connection.GetState() == PulseConnection::State::Down;
      inputs = down ? "none (no sound server answers: " + connection.LastError() + ")"
                    : "none (the sound server does not answer)";
      return std::nullopt;
    }
  }
  inputs = ListOfInputs(connection.Directory());
  return FindInput(connection.Directory(), wanted);
}

}  // namespace lumi
