#include "platform/pulse/PulseWaveIn.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "platform/AppStreams.h"
#include "platform/pulse/HoldTime.h"
#include "platform/pulse/PipeWireCapture.h"

namespace lumi {

namespace {

constexpr uint32_t kHeaderPrepared = 0x2;  // dwFlags bit while a header is prepared
constexpr const char* kNoAnswer = "The sound server does not answer.";
constexpr const char* kLost = "The sound server connection was lost.";

struct Device {
  WaveHandle Handle = 0;
  pa_stream* Stream = nullptr;
  TNoticeWindow* Window = nullptr;
  std::deque<TWaveHeader*> Queue;  // buffers handed to us and not yet given back
  uint32_t Fill = 0;               // bytes already in the front buffer
  bool Lost = false;               // gone without being asked; the close notice is posted
  bool Closing = false;
  bool Ready = false;         // the open succeeded and the owner knows the handle
  bool Running = false;       // uncorked: data flows
  size_t BytesPerSecond = 0;  // of the stream's format
  std::string SourceLabel;
  std::shared_ptr<TFrameTap> Tap;  // fresh frames also go here, as they arrive
  bool Fast = false;               // the stream was asked for the tap's short fragments
  // Recording one application: its streams as the server lists them, the one the stream
  // records now, and the pace of the silence while it plays nothing.
  bool App = false;
  TAppFollower Follower;
  std::optional<TAppTarget> Bound;
  pa_time_event* Pacer = nullptr;
  std::chrono::steady_clock::time_point LastFeed{};
  TWaveFormat Format{};
  // On a PipeWire server: the application is recorded through PipeWire's graph instead.
  std::unique_ptr<PipeWireCapture> Pw;
  std::vector<PipeWireCapture::TChunk> PwChunks;  // reused between pacer steps
};

// While the application plays nothing, silence at the usual pace: a step each 50 ms once
// nothing came for 150 ms (a monitor stream delivers every 50 ms while it plays).
constexpr pa_usec_t kPacerUsec = 50000;
constexpr auto kSilenceAfter = std::chrono::milliseconds(150);
// Through PipeWire the frames wait in the capture's queue for the pacer: it looks that often.
constexpr pa_usec_t kPipeWirePacerUsec = 10000;

}  // namespace

struct PulseWaveIn::Impl : PulseConnection::Client {
  std::shared_ptr<PulseConnection> C;
  std::map<WaveHandle, Device> Devices;  // under the connection's lock
  WaveHandle Next = 1;
  std::atomic<uint64_t> Dropped{0};
  uint32_t LastErrorCode = 0;
  std::string LastErrorText;
  std::vector<THoldDevice> HoldScratch;  // loop thread

  explicit Impl(std::shared_ptr<PulseConnection> c) : C(std::move(c)) {
    PulseConnection::Guard lock(*C);
    C->Attach(this);
  }

  ~Impl() override {
    PulseConnection::Guard lock(*C);
    for (auto& [h, d] : Devices) {
      StopPacer(d);
      DropStream(d);
    }
    Devices.clear();
    C->Detach(this);
  }

  // Lock held, on the loop thread.
  int HoldMs() override {
    HoldScratch.clear();
    for (const auto& [h, d] : Devices) {
      THoldDevice hd;
      hd.Running = d.Stream && d.Running && !d.Lost && !d.Closing;
      hd.Queued = !d.Queue.empty();
      hd.Length = hd.Queued ? d.Queue.front()->dwBufferLength : 0;
      hd.Fill = d.Fill;
      hd.BytesPerSecond = d.BytesPerSecond;
      hd.Tapped = d.Tap != nullptr;
      hd.TapResting = d.Tap != nullptr && d.Tap->WakeArmed();
      HoldScratch.push_back(hd);
    }
    return lumi::HoldMs(HoldScratch);
  }

  void ServerLost(const std::string& cause) override {
    for (auto& [h, d] : Devices) LoseDevice(d, cause);
  }

  // Loop thread, lock held: each application device follows its application's streams.
  void Relisted() override {
    const std::vector<TAppStream> streams = C->Directory().Streams();
    for (auto& [h, d] : Devices) {
      if (!d.App || d.Lost || d.Closing) continue;
      d.Follower.Replace(streams);
      Bind(d);
    }
  }

  // Lock held. Records the stream the follower names, through the monitor of the output it
  // plays to; none while the application plays nothing. Never waits for the server: the
  // stream's state comes by its callback.
  void Bind(Device& d) {
    LUMI_ASSERT_HELD(C->Loop());
    const std::optional<TAppTarget> target = d.Follower.Target();
    if (d.Pw) {
      uint32_t node = kNoNode;
      if (target)
        for (const TAppStream& s : C->Directory().Streams())
          if (s.Index == target->Stream) node = s.Node;
      d.Bound = target;
      d.Pw->Follow(node);
      return;
    }
    if (target == d.Bound && (d.Stream || !target)) return;
    DropStream(d);
    d.Bound = target;
    d.Fast = false;
    if (!target) return;
    const std::string monitor = C->Directory().MonitorOf(target->Sink);
    pa_context* context = C->Context();
    if (monitor.empty() || !context) return;  // tried again at the next listing
    pa_stream* s = NewRecordStream(context, d.Format, "Lumivane application capture");
    if (!s) return;
    // Only that stream's sound, before the output mixes it with the others.
    if (pa_stream_set_monitor_stream(s, target->Stream) < 0) {
      pa_stream_unref(s);
      return;
    }
    d.Stream = s;
    pa_stream_set_state_callback(s, &Impl::OnStreamState, this);
    pa_stream_set_read_callback(s, &Impl::OnRead, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = FragmentBytes(d, false);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                PA_STREAM_AUTO_TIMING_UPDATE);
    if (!d.Running) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(s, monitor.c_str(), &attr, flags) < 0) DropStream(d);
  }

  // A record stream of ours in `format`: 16-bit samples at its rate and channel count, in the
  // server's default channel order. Lock held.
  static pa_stream* NewRecordStream(pa_context* context, const TWaveFormat& format,
                                    const char* name) {
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, format.nSamplesPerSec,
                                      static_cast<uint8_t>(format.nChannels)};
    pa_channel_map map;
    pa_channel_map_init_auto(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
    return pa_stream_new(context, name, &sampleFormat, &map);
  }

  // Loop thread: silence for an application device whose application plays nothing now.
  static void OnPacer(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* user) {
    auto* self = static_cast<Impl*>(user);
    const auto now = std::chrono::steady_clock::now();
    for (auto& [h, d] : self->Devices) {
      if (d.Pacer != e) continue;
      if (d.Pw) self->TakePipeWire(d, now);
      if (!d.Running || d.Lost || d.Closing) {
        d.LastFeed = now;
      } else if (now - d.LastFeed >= kSilenceAfter) {
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(now - d.LastFeed).count();
        const size_t frames = static_cast<size_t>(us) * d.Format.nSamplesPerSec / 1000000;
        self->Deliver(d, nullptr, frames * d.Format.nBlockAlign, now);
        d.LastFeed = now;
      }
    }
    timeval tv;
    pa_timeval_add(pa_gettimeofday(&tv), PacerUsec(*self, e));
    api->time_restart(e, &tv);
  }

  static pa_usec_t PacerUsec(const Impl& self, const pa_time_event* e) {
    for (const auto& [h, d] : self.Devices)
      if (d.Pacer == e && d.Pw) return kPipeWirePacerUsec;
    return kPacerUsec;
  }

  // Loop thread, lock held: what PipeWire delivered since the last step goes to the buffers
  // (and the tap) as a monitor stream's frames do; a PipeWire that went away loses the device.
  void TakePipeWire(Device& d, std::chrono::steady_clock::time_point now) {
    if (d.Pw->Broken()) return LoseDevice(d, kLost);
    d.Pw->Take(d.PwChunks);
    if (!d.Running || d.Lost || d.Closing) return;
    for (const PipeWireCapture::TChunk& c : d.PwChunks) {
      Deliver(d, c.Bytes.data(), c.Bytes.size(), c.Arrived);
      d.LastFeed = now;
    }
  }

  void StartPacer(Device& d) {
    timeval tv;
    pa_timeval_add(pa_gettimeofday(&tv), d.Pw ? kPipeWirePacerUsec : kPacerUsec);
    d.LastFeed = std::chrono::steady_clock::now();
    d.Pacer = C->Loop().Api()->time_new(C->Loop().Api(), &tv, &Impl::OnPacer, this);
  }

  void StopPacer(Device& d) {
    if (!d.Pacer) return;
    C->Loop().Api()->time_free(d.Pacer);
    d.Pacer = nullptr;
  }

  void DropStream(Device& d) {
    LUMI_ASSERT_HELD(C->Loop());
    if (!d.Stream) return;
    pa_stream* s = d.Stream;
    d.Stream = nullptr;
    pa_stream_set_read_callback(s, nullptr, nullptr);
    if (pa_stream_get_state(s) == PA_STREAM_CREATING) {
      // The server has not answered yet, and a stream cannot be disconnected before it has:
      // it would stay on the server, corked, for as long as the connection lasts. Kept until
      // the answer comes, then ended (OnAbandonedState).
      pa_stream_set_state_callback(s, &Impl::OnAbandonedState, nullptr);
      return;
    }
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
  }

  // Loop thread, lock held: a stream given up while the server was creating it. It holds
  // our reference until it has ended, or until the connection does.
  static void OnAbandonedState(pa_stream* s, void*) {
    switch (pa_stream_get_state(s)) {
      case PA_STREAM_READY:
        pa_stream_disconnect(s);  // terminated once the server confirms
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_unref(s);  // libpulse holds its own reference while it calls us
        break;
      default:
        break;
    }
  }

  // A device is gone: its buffers are no longer ours to fill and the owner hears of it once.
  void LoseDevice(Device& d, const std::string& cause) {
    if (d.Lost || d.Closing || !d.Ready) return;
    d.Lost = true;
    d.Queue.clear();
    d.Fill = 0;
    d.Window->Post({NoticeKind::Close, d.Handle, nullptr, cause});
  }

  static void OnStreamState(pa_stream* s, void* user) {
    auto* self = static_cast<Impl*>(user);
    const pa_stream_state_t st = pa_stream_get_state(s);
    self->C->Loop().Signal();  // an Open may wait for this stream
    if (st == PA_STREAM_READY) {
      // An application's stream made while the device paused or ran: corked as it is now
      // (a cork asked for before the server's answer is refused).
      for (auto& [h, d] : self->Devices)
        if (d.App && d.Stream == s) Forget(pa_stream_cork(s, d.Running ? 0 : 1, nullptr, nullptr));
    }
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
      const bool serverGone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(s)));
      for (auto& [h, d] : self->Devices) {
        if (d.Stream != s) continue;
        if (d.App && !serverGone) {
          // The application's stream ended (or was refused): wait for its next one, in
          // silence; the listing that follows binds it.
          self->DropStream(d);
          d.Bound.reset();
          continue;
        }
        self->LoseDevice(
            d, serverGone ? kLost
                          : "The capture input \"" + d.SourceLabel + "\" is no longer available.");
      }
    }
  }

  static void OnRead(pa_stream* s, size_t, void* user) {
    auto* self = static_cast<Impl*>(user);
    Device* dev = nullptr;
    for (auto& [h, d] : self->Devices)
      if (d.Stream == s) dev = &d;
    const void* data = nullptr;
    size_t n = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &n) >= 0) {
      if (n == 0) break;  // nothing more right now
      if (dev && !dev->Lost) {
        // The tap's chunks carry their capture time: the newest frame received left the
        // source its latency after it was captured, and the frames still to read came after
        // this chunk. The timing is the one the server last reported (kept up to date by
        // the stream); until it reports, the arrival counts.
        auto captured = TFrameTap::TClock::now();
        if (dev->Tap) {
          const pa_timing_info* t = pa_stream_get_timing_info(s);
          const size_t queued = pa_stream_readable_size(s);  // this chunk included
          const auto frameBytes = static_cast<size_t>(sizeof(TStereoFrame));
          captured =
              TFrameTap::CaptureTime(captured, t ? static_cast<double>(t->source_usec) / 1e6 : -1.0,
                                     queued > n ? (queued - n) / frameBytes : 0,
                                     static_cast<uint32_t>(dev->BytesPerSecond / frameBytes));
        }
        self->Deliver(*dev, static_cast<const char*>(data), n, captured);
        dev->LastFeed = std::chrono::steady_clock::now();
      }
      pa_stream_drop(s);
    }
    // A frame that woke a tap at rest brings the short fragments back.
    if (dev && !dev->Lost) Repace(*dev);
  }

  // Asks the server for the fragments the device needs now: short ones while a tap takes
  // frames as they come, the usual ones without a tap and while its reader rests waiting to
  // be woken (silence), which a longer fragment wakes only a little later. Lock held.
  static void Repace(Device& d) {
    const bool fast = d.Tap && !d.Tap->WakeArmed();
    if (fast == d.Fast || !d.Stream) return;
    d.Fast = fast;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = FragmentBytes(d, fast);
    Forget(pa_stream_set_buffer_attr(d.Stream, &attr, nullptr, nullptr));
  }

  // Copies captured bytes into the queued buffers in order; a hole (data == nullptr) counts
  // as silence. Bytes with no buffer to go to are dropped and counted.
  void Deliver(Device& d, const char* data, size_t n, TFrameTap::TClock::time_point captured) {
    if (d.Tap)
      d.Tap->Push(data ? reinterpret_cast<const TStereoFrame*>(data) : nullptr,
                  n / sizeof(TStereoFrame), captured);
    size_t offset = 0;
    while (offset < n) {
      if (d.Queue.empty()) {
        Dropped += (n - offset) / 4;
        return;
      }
      TWaveHeader* h = d.Queue.front();
      const size_t room = h->dwBufferLength - d.Fill;
      const size_t take = std::min(room, n - offset);
      if (data)
        std::memcpy(h->lpData + d.Fill, data + offset, take);
      else
        std::memset(h->lpData + d.Fill, 0, take);
      d.Fill += static_cast<uint32_t>(take);
      offset += take;
      if (d.Fill >= h->dwBufferLength) {
        h->dwBytesRecorded = h->dwBufferLength;
        d.Queue.pop_front();
        d.Fill = 0;
        d.Window->Post({NoticeKind::Data, d.Handle, h, {}});
      }
    }
  }

  // The server's delivery step: a sixtieth of a second while a tap wants frames as they
  // come, else half a buffer (a full buffer is handed over at most 50 ms after its last
  // frame was captured, with few wake-ups). Whole frames.
  static uint32_t FragmentBytes(const Device& d, bool tapped) {
    const size_t bytes = tapped ? d.BytesPerSecond / 60 : d.BytesPerSecond / 20;
    return static_cast<uint32_t>(bytes / sizeof(TStereoFrame) * sizeof(TStereoFrame));
  }

  // Operations whose completion nobody waits for.
  static void Forget(pa_operation* o) {
    if (o) pa_operation_unref(o);
  }

  // Pauses (true) or resumes (false) recording on a live device.
  uint32_t Cork(WaveHandle handle, bool pause) {
    PulseConnection::Guard lock(*C);
    auto it = Devices.find(handle);
    if (it == Devices.end() || it->second.Lost) return MMSYSERR_INVALHANDLE;
    Device& d = it->second;
    if (!d.Stream && !d.App) return MMSYSERR_INVALHANDLE;
    LUMI_ASSERT_HELD(C->Loop());
    if (d.Stream && pa_stream_get_state(d.Stream) == PA_STREAM_READY)
      Forget(pa_stream_cork(d.Stream, pause ? 1 : 0, nullptr, nullptr));
    if (!pause && !d.Running) d.LastFeed = std::chrono::steady_clock::now();
    d.Running = !pause;
    return 0;
  }

  uint32_t Fail(uint32_t code, std::string text) {
    LastErrorCode = code;
    LastErrorText = std::move(text);
    return code;
  }

  // Lock held. The error for a connection that is not ready: down, or not answering.
  uint32_t Unreachable() {
    if (C->GetState() == PulseConnection::State::Down)
      return Fail(MMSYSERR_NODRIVER, "No sound server is running (" + C->LastError() + ").");
    return Fail(MMSYSERR_NODRIVER, kNoAnswer);
  }

  // Lock held. The connection is ready, or the error why not.
  uint32_t Connected(PulseConnection::Clock::time_point deadline) {
    C->ConnectNow();
    C->WaitUntil([&] { return C->GetState() != PulseConnection::State::Connecting; }, deadline);
    return C->GetState() == PulseConnection::State::Ready ? 0 : Unreachable();
  }
};

PulseWaveIn::PulseWaveIn(std::shared_ptr<PulseConnection> connection)
    : d(std::make_unique<Impl>(connection ? std::move(connection) : ProgramConnection())) {}
PulseWaveIn::~PulseWaveIn() = default;

PulseConnection& PulseWaveIn::Connection() const {
  return *d->C;
}

uint64_t PulseWaveIn::DroppedFrames() const {
  return d->Dropped.load();
}

PulseWaveIn::Counts PulseWaveIn::Held() const {
  Counts c;
  PulseConnection::Guard lock(*d->C, false);
  c.Devices = d->Devices.size();
  for (auto& [h, dev] : d->Devices) c.Streams += dev.Stream ? 1 : 0;
  return c;
}

uint32_t PulseWaveIn::Open(WaveHandle& handle, uint32_t deviceId, const TWaveFormat& format,
                           TNoticeWindow* window) {
  handle = 0;
  PulseConnection& c = *d->C;
  if (!c.Usable())
    return d->Fail(MMSYSERR_NOMEM, "Cannot start the sound-server connection thread.");
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.wBitsPerSample != 16 || format.nChannels < 1 ||
      format.nChannels > 2 || format.nSamplesPerSec == 0)
    return d->Fail(WAVERR_BADFORMAT, "Only 16-bit PCM in one or two channels can be recorded.");

  const auto deadline = PulseConnection::Clock::now() + kAnswerTimeout;
  PulseConnection::Guard lock(c);
  if (uint32_t rc = d->Connected(deadline); rc != 0) return rc;

  if (IsApplicationDevice(deviceId))
    return OpenApplication(handle, deviceId, format, window, deadline);

  // A device number names one source for the life of the program (the source directory);
  // the stream connects to that source by name, so a number never records another input.
  std::string sourceName;
  std::string label = "default input";
  bool present = true;
  if (deviceId != WAVE_MAPPER) {
    // The list follows the server's events; right after connecting it may not be read yet.
    c.WaitUntil([&] { return c.Listed() || c.GetState() != PulseConnection::State::Ready; },
                deadline);
    if (!c.Listed()) return d->Unreachable();
    const std::optional<TSourceEntry> entry = c.Directory().Find(deviceId);
    if (!entry)
      return d->Fail(MMSYSERR_BADDEVICEID,
                     "There is no capture input number " + std::to_string(deviceId) +
                         "; the sound server has " +
                         std::to_string(c.Directory().Present().size()) + ".");
    sourceName = entry->Name;
    label = entry->Description;
    present = entry->Present;
  }
  const std::string gone = "The capture input \"" + label + "\" is no longer available.";
  if (!present) return d->Fail(MMSYSERR_BADDEVICEID, gone);

  pa_context* context = c.Context();
  if (!context) return d->Fail(MMSYSERR_NODRIVER, kLost);
  // The connection drops its context when the server goes or the loop's wait fails, which
  // can happen while this waits for the stream; our reference keeps it readable until the
  // end of this call (the lock is still held then).
  pa_context_ref(context);
  const std::unique_ptr<pa_context, void (*)(pa_context*)> held(context, &pa_context_unref);
  LUMI_ASSERT_HELD(c.Loop());
  pa_stream* s = Impl::NewRecordStream(context, format, "Lumivane capture");
  if (!s) return d->Fail(WAVERR_BADFORMAT, "The sound server refused 44,100 Hz 16-bit stereo.");

  const WaveHandle h = d->Next++;
  Device& dev = d->Devices[h];
  dev.Handle = h;
  dev.Stream = s;
  dev.Window = window;
  dev.SourceLabel = label;
  dev.BytesPerSecond = pa_bytes_per_second(pa_stream_get_sample_spec(s));
  pa_stream_set_state_callback(s, &Impl::OnStreamState, d.get());
  pa_stream_set_read_callback(s, &Impl::OnRead, d.get());

  // (A source that runs with a shorter latency for another client still delivers in its own
  // smaller blocks.)
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = Impl::FragmentBytes(dev, false);
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                     PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE);
  int rc =
      pa_stream_connect_record(s, sourceName.empty() ? nullptr : sourceName.c_str(), &attr, flags);
  bool ready = rc >= 0 && c.WaitUntil(
                              [&] {
                                const auto st = pa_stream_get_state(s);
                                return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
                              },
                              deadline);
  if (!ready || pa_stream_get_state(s) != PA_STREAM_READY) {
    const int err = pa_context_errno(context);
    // A connection that lost this context meanwhile no longer hands it out (it cannot be
    // a new one at the same address while we hold it).
    const bool serverGone =
        c.Context() != context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
    d->DropStream(dev);
    d->Devices.erase(h);
    if (!ready && rc >= 0) return d->Fail(MMSYSERR_NODRIVER, kNoAnswer);
    if (serverGone) return d->Fail(MMSYSERR_NODRIVER, kLost);
    if (err == PA_ERR_NOENTITY)
      return d->Fail(MMSYSERR_BADDEVICEID,
                     sourceName.empty() ? "The sound server has no default capture input." : gone);
    if (err == PA_ERR_NOTSUPPORTED || err == PA_ERR_INVALID)
      return d->Fail(WAVERR_BADFORMAT,
                     "The capture input \"" + label + "\" refused 44,100 Hz 16-bit stereo.");
    if (err == PA_ERR_ACCESS)
      return d->Fail(MMSYSERR_ALLOCATED,
                     "Access to the capture input \"" + label + "\" was denied.");
    return d->Fail(MMSYSERR_ERROR, std::string("The sound server could not open \"") + label +
                                       "\" (" + pa_strerror(err) + ").");
  }
  const char* connected = pa_stream_get_device_name(s);
  if (!sourceName.empty() && (!connected || sourceName != connected)) {
    // Connected, but not to the input asked for: never record another one in its place.
    d->DropStream(dev);
    d->Devices.erase(h);
    return d->Fail(MMSYSERR_BADDEVICEID, gone);
  }
  dev.Ready = true;
  handle = h;
  window->Post({NoticeKind::Open, h, nullptr, {}});
  return 0;
}

uint32_t PulseWaveIn::OpenApplication(WaveHandle& handle, uint32_t deviceId,
                                      const TWaveFormat& format, TNoticeWindow* window,
                                      std::chrono::steady_clock::time_point deadline) {
  PulseConnection& c = *d->C;
  c.WaitUntil([&] { return c.Listed() || c.GetState() != PulseConnection::State::Ready; },
              deadline);
  if (!c.Listed()) return d->Unreachable();
  const std::optional<TAppEntry> app = c.Directory().FindApp(deviceId - kApplicationDeviceBase);
  if (!app)
    return d->Fail(MMSYSERR_BADDEVICEID, "There is no application number " +
                                             std::to_string(deviceId - kApplicationDeviceBase) +
                                             ".");
  const WaveHandle h = d->Next++;
  Device& dev = d->Devices[h];
  dev.Handle = h;
  dev.Window = window;
  dev.App = true;
  dev.Follower = TAppFollower(app->Identity);
  dev.SourceLabel = app->Caption;
  dev.Format = format;
  dev.BytesPerSecond = static_cast<size_t>(format.nSamplesPerSec) * format.nBlockAlign;
  LUMI_ASSERT_HELD(c.Loop());
  if (c.Directory().OnPipeWire()) {
    // pipewire-pulse records a stream's sound only with its whole output: PipeWire's own
    // graph gives it alone.
    std::string why;
    dev.Pw = PipeWireCapture::Open(format.nSamplesPerSec, format.nChannels, why);
    if (!dev.Pw) {
      d->Devices.erase(h);
      return d->Fail(
          MMSYSERR_NODRIVER,
          "Recording one application is not available on this PipeWire server: " + why + ".");
    }
  }
  // An application that plays nothing now is waited for: the device opens all the same.
  dev.Follower.Replace(c.Directory().Streams());
  d->Bind(dev);
  d->StartPacer(dev);
  dev.Ready = true;
  handle = h;
  window->Post({NoticeKind::Open, h, nullptr, {}});
  return 0;
}

uint32_t PulseWaveIn::PrepareHeader(WaveHandle, TWaveHeader* header) {
  header->dwFlags |= kHeaderPrepared;
  return 0;
}

uint32_t PulseWaveIn::UnprepareHeader(WaveHandle, TWaveHeader* header) {
  header->dwFlags &= ~kHeaderPrepared;
  return 0;
}

uint32_t PulseWaveIn::AddBuffer(WaveHandle handle, TWaveHeader* header) {
  // A pause ends by itself before this buffer's turn comes.
  PulseConnection::Guard lock(*d->C, false);
  auto it = d->Devices.find(handle);
  if (it == d->Devices.end() || it->second.Lost || it->second.Closing) return MMSYSERR_INVALHANDLE;
  header->dwBytesRecorded = 0;
  it->second.Queue.push_back(header);
  return 0;
}

uint32_t PulseWaveIn::Start(WaveHandle handle) {
  return d->Cork(handle, false);
}

uint32_t PulseWaveIn::Stop(WaveHandle handle) {
  return d->Cork(handle, true);
}

uint32_t PulseWaveIn::Reset(WaveHandle handle) {
  PulseConnection::Guard lock(*d->C);
  auto it = d->Devices.find(handle);
  if (it == d->Devices.end()) return MMSYSERR_INVALHANDLE;
  Device& dev = it->second;
  if (dev.Stream && !dev.Lost) {
    LUMI_ASSERT_HELD(d->C->Loop());
    Impl::Forget(pa_stream_cork(dev.Stream, 1, nullptr, nullptr));
    Impl::Forget(pa_stream_flush(dev.Stream, nullptr, nullptr));
  }
  dev.Running = false;
  // Every queued buffer comes back, the partly filled one with what it holds.
  bool first = true;
  while (!dev.Queue.empty()) {
    TWaveHeader* h = dev.Queue.front();
    dev.Queue.pop_front();
    h->dwBytesRecorded = first ? dev.Fill : 0;
    first = false;
    dev.Window->Post({NoticeKind::Data, handle, h, {}});
  }
  dev.Fill = 0;
  return 0;
}

uint32_t PulseWaveIn::SetFrameTap(WaveHandle handle, std::shared_ptr<TFrameTap> tap) {
  PulseConnection::Guard lock(*d->C);
  auto it = d->Devices.find(handle);
  if (it == d->Devices.end() || it->second.Lost || it->second.Closing) return MMSYSERR_INVALHANDLE;
  Device& dev = it->second;
  dev.Tap = std::move(tap);
  LUMI_ASSERT_HELD(d->C->Loop());
  Impl::Repace(dev);
  return 0;
}

uint32_t PulseWaveIn::Close(WaveHandle handle) {
  PulseConnection::Guard lock(*d->C);
  auto it = d->Devices.find(handle);
  if (it == d->Devices.end()) return MMSYSERR_INVALHANDLE;
  Device& dev = it->second;
  const bool alreadyReported = dev.Lost;
  dev.Closing = true;
  d->StopPacer(dev);
  d->DropStream(dev);
  TNoticeWindow* window = dev.Window;
  d->Devices.erase(it);
  if (!alreadyReported) window->Post({NoticeKind::Close, handle, nullptr, {}});
  return 0;
}

std::string PulseWaveIn::ErrorText(uint32_t code) {
  if (code == d->LastErrorCode && !d->LastErrorText.empty()) return d->LastErrorText;
  return GenericWaveErrorText(code);
}

}  // namespace lumi
