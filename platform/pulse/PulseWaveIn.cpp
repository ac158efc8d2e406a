#include "platform/pulse/PulseWaveIn.h"

#include <poll.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/pulse/PulseSources.h"
#include "platform/pulse/SourceDirectory.h"

namespace lumi {

namespace {

constexpr uint32_t kHeaderPrepared = 0x2;  // dwFlags bit while a header is prepared
constexpr int kConnectTimeoutMs = 3000;

// The capture thread: a libpulse main loop of our own, run under a lock that other threads
// take to use the connection (as pa_threaded_mainloop does), with one difference. A
// PulseAudio server hands a record stream every block its source produces as soon as it has
// it, whatever fragment size we ask for, so a neighbour that records or plays with 10 ms or
// less has us woken a hundred times a second or more for pieces of a buffer nobody can use
// yet. Before each wait the loop asks how long until the buffer being filled can be full
// (`HoldMs`); for that long it leaves the connection unread and the blocks queue up in the
// socket, then takes them all in one wake-up. Another thread that used the connection
// during such a pause ends it when it lets go of the lock, so requests are not delayed.
class CaptureLoop {
 public:
  CaptureLoop() = default;
  CaptureLoop(const CaptureLoop&) = delete;
  CaptureLoop& operator=(const CaptureLoop&) = delete;
  ~CaptureLoop() { Stop(); }

  // Under the lock, on the loop thread, before each wait: how long nothing is worth reading.
  std::function<int()> HoldMs;

  bool Start() {
    Loop = pa_mainloop_new();
    Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!Loop || Wake < 0) return false;
    pa_mainloop_set_poll_func(Loop, &CaptureLoop::Poll, this);
    Thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "lumi-capture");
      std::lock_guard<std::recursive_mutex> hold(Mutex);
      while (!Quit && pa_mainloop_iterate(Loop, 1, nullptr) >= 0) {
      }
    });
    return true;
  }

  void Stop() {
    if (Thread.joinable()) {
      Lock();
      Quit = true;
      pa_mainloop_wakeup(Loop);
      Unlock();
      Thread.join();
    }
    if (Loop) pa_mainloop_free(Loop);
    Loop = nullptr;
    if (Wake >= 0) close(Wake);
    Wake = -1;
  }

  pa_mainloop_api* Api() { return pa_mainloop_get_api(Loop); }

  void Lock() { Mutex.lock(); }
  // `wake` false: the caller only touched our own state, which the loop reads at its next
  // wake-up anyway, so a pause need not end.
  void Unlock(bool wake = true) {
    Mutex.unlock();
    if (wake && std::this_thread::get_id() != Thread.get_id()) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(Wake, &one, sizeof one);
    }
  }

 private:
  // Runs on the loop thread with the lock held; waits without it.
  static int Poll(pollfd* fds, unsigned long count, int timeoutMs, void* user) {
    auto* self = static_cast<CaptureLoop*>(user);
    // Work already queued (timeout 0) or a quit is never held back.
    int hold = timeoutMs != 0 && !self->Quit && self->HoldMs ? self->HoldMs() : 0;
    if (timeoutMs > 0) hold = std::min(hold, timeoutMs);
    // Whoever woke us before we took the lock has had their changes seen by now.
    uint64_t drained = 0;
    [[maybe_unused]] ssize_t n = read(self->Wake, &drained, sizeof drained);
    self->Mutex.unlock();
    if (hold > 0) {
      // What has already arrived is taken first: libpulse reads one message per turn.
      const int ready = poll(fds, count, 0);
      if (ready != 0) {
        self->Mutex.lock();
        return ready;
      }
      const auto start = std::chrono::steady_clock::now();
      pollfd wake{self->Wake, POLLIN, 0};
      if (poll(&wake, 1, hold) > 0) n = read(self->Wake, &drained, sizeof drained);
      if (timeoutMs > 0) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
        timeoutMs = static_cast<int>(std::max<int64_t>(0, timeoutMs - spent));
      }
    }
    const int r = poll(fds, count, timeoutMs);
    self->Mutex.lock();
    return r;
  }

  pa_mainloop* Loop = nullptr;
  int Wake = -1;  // an eventfd that ends a pause
  std::recursive_mutex Mutex;
  std::thread Thread;
  bool Quit = false;  // under the lock
};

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
};

}  // namespace

struct PulseWaveIn::Impl {
  std::unique_ptr<CaptureLoop> Loop;  // null when its thread could not be started
  pa_context* Context = nullptr;
  std::map<WaveHandle, Device> Devices;  // guarded by the mainloop lock
  WaveHandle Next = 1;
  std::atomic<uint64_t> Dropped{0};
  uint32_t LastErrorCode = 0;
  std::string LastErrorText;

  struct Lock {
    explicit Lock(const std::unique_ptr<CaptureLoop>& l, bool wake = true) : L(*l), Wake(wake) {
      L.Lock();
    }
    ~Lock() { L.Unlock(Wake); }
    CaptureLoop& L;
    bool Wake;
  };

  Impl() {
    Loop = std::make_unique<CaptureLoop>();
    Loop->HoldMs = [this] { return HoldMs(); };
    if (!Loop->Start()) Loop.reset();
  }

  // How long until the first running device's buffer can be full, from what it holds now.
  // Zero when a device has no buffer queued (its data is dropped and counted as it comes).
  // One queued buffer is enough to pause for: the pause ends when that buffer can be full,
  // so the next buffer is needed no sooner than if each block were taken as it came, and
  // the window thread has the whole pause to hand it back. Waiting for that buffer before
  // pausing would cost a wake-up per buffer and leave no more room for a late pause.
  int HoldMs() const {
    int hold = 0;
    for (const auto& [h, d] : Devices) {
      if (!d.Stream || !d.Running || d.Lost || d.Closing) continue;
      if (d.Queue.empty()) return 0;
      const uint32_t length = d.Queue.front()->dwBufferLength;
      if (d.BytesPerSecond == 0 || length <= d.Fill) return 0;
      const auto ms = static_cast<int>(
          std::min<uint64_t>(1000, uint64_t{length - d.Fill} * 1000 / d.BytesPerSecond));
      hold = hold == 0 ? ms : std::min(hold, ms);
      if (hold == 0) return 0;
    }
    return hold;
  }

  ~Impl() {
    if (!Loop) return;
    {
      Lock lock(Loop);
      for (auto& [h, d] : Devices) DropStream(d);
      Devices.clear();
      DropContext();
    }
    Loop->Stop();
  }

  void DropStream(Device& d) {
    if (!d.Stream) return;
    pa_stream_set_state_callback(d.Stream, nullptr, nullptr);
    pa_stream_set_read_callback(d.Stream, nullptr, nullptr);
    pa_stream_disconnect(d.Stream);
    pa_stream_unref(d.Stream);
    d.Stream = nullptr;
  }

  void DropContext() {
    if (!Context) return;
    pa_context_set_state_callback(Context, nullptr, nullptr);
    pa_context_disconnect(Context);
    pa_context_unref(Context);
    Context = nullptr;
  }

  // A device is gone: its buffers are no longer ours to fill and the owner hears of it once.
  void LoseDevice(Device& d, const std::string& cause) {
    if (d.Lost || d.Closing || !d.Ready) return;
    d.Lost = true;
    d.Queue.clear();
    d.Fill = 0;
    d.Window->Post({NoticeKind::Close, d.Handle, nullptr, cause});
  }

  static void OnContextState(pa_context* c, void* user) {
    auto* self = static_cast<Impl*>(user);
    const pa_context_state_t st = pa_context_get_state(c);
    if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) {
      const std::string cause = std::string("The sound server connection was lost (") +
                                pa_strerror(pa_context_errno(c)) + ").";
      for (auto& [h, d] : self->Devices) self->LoseDevice(d, cause);
    }
  }

  static void OnStreamState(pa_stream* s, void* user) {
    auto* self = static_cast<Impl*>(user);
    const pa_stream_state_t st = pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
      for (auto& [h, d] : self->Devices) {
        if (d.Stream != s) continue;
        const bool serverGone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(self->Context));
        self->LoseDevice(
            d, serverGone ? "The sound server connection was lost."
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
      if (dev && !dev->Lost) self->Deliver(*dev, static_cast<const char*>(data), n);
      pa_stream_drop(s);
    }
  }

  // Copies captured bytes into the queued buffers in order; a hole (data == nullptr) counts
  // as silence. Bytes with no buffer to go to are dropped and counted.
  void Deliver(Device& d, const char* data, size_t n) {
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

  // Waits, with the lock held, until `done` or the deadline, letting the loop thread run
  // between looks every 2 ms, so that a server that never answers cannot hang us.
  template <typename Pred>
  bool WaitFor(Pred done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Loop->Unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Loop->Lock();
    }
    return true;
  }

  // Operations whose completion nobody waits for.
  static void Forget(pa_operation* o) {
    if (o) pa_operation_unref(o);
  }

  // Pauses (true) or resumes (false) recording on a live device.
  uint32_t Cork(WaveHandle handle, bool pause) {
    Lock lock(Loop);
    auto it = Devices.find(handle);
    if (it == Devices.end() || !it->second.Stream || it->second.Lost) return MMSYSERR_INVALHANDLE;
    Forget(pa_stream_cork(it->second.Stream, pause ? 1 : 0, nullptr, nullptr));
    it->second.Running = !pause;
    return 0;
  }

  enum class Exists { Yes, No, Unknown };
  // Whether the server has a source of this name now. Lock held, context ready.
  Exists SourceExists(const std::string& name) {
    struct Ask {
      bool Done = false;
      bool Found = false;
    } ask;
    pa_operation* o = pa_context_get_source_info_by_name(
        Context, name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
          auto* a = static_cast<Ask*>(user);
          if (info) a->Found = true;
          if (eol) a->Done = true;
        },
        &ask);
    if (!o) return Exists::Unknown;
    const bool answered =
        WaitFor([&] { return ask.Done || !PA_CONTEXT_IS_GOOD(pa_context_get_state(Context)); },
                kConnectTimeoutMs) &&
        ask.Done;
    if (!answered) pa_operation_cancel(o);
    pa_operation_unref(o);
    if (!answered) return Exists::Unknown;
    return ask.Found ? Exists::Yes : Exists::No;
  }

  uint32_t Fail(uint32_t code, std::string text) {
    LastErrorCode = code;
    LastErrorText = std::move(text);
    return code;
  }

  uint32_t EnsureContext() {
    if (Context && pa_context_get_state(Context) == PA_CONTEXT_READY) return 0;
    DropContext();
    Context = pa_context_new(Loop->Api(), "Lumivane");
    if (!Context) return Fail(MMSYSERR_NOMEM, "Cannot create a sound-server connection.");
    pa_context_set_state_callback(Context, &Impl::OnContextState, this);
    if (pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      const std::string why = pa_strerror(pa_context_errno(Context));
      DropContext();
      return Fail(MMSYSERR_NODRIVER, "No sound server is running (" + why + ").");
    }
    bool ok = WaitFor(
        [&] {
          const auto st = pa_context_get_state(Context);
          return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
        },
        kConnectTimeoutMs);
    if (!ok || pa_context_get_state(Context) != PA_CONTEXT_READY) {
      const std::string why = ok ? pa_strerror(pa_context_errno(Context)) : "no answer in time";
      DropContext();
      return Fail(MMSYSERR_NODRIVER, "No sound server is running (" + why + ").");
    }
    return 0;
  }
};

PulseWaveIn::PulseWaveIn() : d(std::make_unique<Impl>()) {}
PulseWaveIn::~PulseWaveIn() = default;

uint64_t PulseWaveIn::DroppedFrames() const {
  return d->Dropped.load();
}

PulseWaveIn::Counts PulseWaveIn::Held() const {
  Counts c;
  if (!d->Loop) return c;
  Impl::Lock lock(d->Loop);
  c.Devices = d->Devices.size();
  for (auto& [h, dev] : d->Devices) c.Streams += dev.Stream ? 1 : 0;
  return c;
}

uint32_t PulseWaveIn::Open(WaveHandle& handle, uint32_t deviceId, const TWaveFormat& format,
                           TNoticeWindow* window) {
  handle = 0;
  if (!d->Loop) return d->Fail(MMSYSERR_NOMEM, "Cannot start the sound-server connection thread.");
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.wBitsPerSample != 16 || format.nChannels < 1 ||
      format.nChannels > 2 || format.nSamplesPerSec == 0)
    return d->Fail(WAVERR_BADFORMAT, "Only 16-bit PCM in one or two channels can be recorded.");

  // A device number names one source for the life of the program (the source directory);
  // the stream connects to that source by name, so a number never records another input.
  std::string sourceName;
  std::string label = "default input";
  if (deviceId != WAVE_MAPPER) {
    TSourceDirectory& directory = SourceDirectory();
    if (!directory.Find(deviceId)) {
      // A number not seen yet: read the server's list once more before calling it unknown.
      PulseSourceList list = ListPulseSources(kConnectTimeoutMs);
      if (!list.Ok)
        return d->Fail(MMSYSERR_NODRIVER, "No sound server is running (" + list.Error + ").");
      directory.Update(list);
      if (!directory.Find(deviceId))
        return d->Fail(MMSYSERR_BADDEVICEID,
                       "There is no capture input number " + std::to_string(deviceId) +
                           "; the sound server has " + std::to_string(list.Sources.size()) + ".");
    }
    const TSourceEntry entry = *directory.Find(deviceId);
    sourceName = entry.Name;
    label = entry.Description;
  }

  Impl::Lock lock(d->Loop);
  if (uint32_t rc = d->EnsureContext(); rc != 0) return rc;
  const std::string gone = "The capture input \"" + label + "\" is no longer available.";
  if (!sourceName.empty()) {
    // Ask the server first: some servers connect a stream whose source is missing to
    // another one instead of refusing it.
    switch (d->SourceExists(sourceName)) {
      case Impl::Exists::No:
        return d->Fail(MMSYSERR_BADDEVICEID, gone);
      case Impl::Exists::Unknown:
        return d->Fail(MMSYSERR_ERROR,
                       "The sound server did not answer about \"" + label + "\" in time.");
      case Impl::Exists::Yes:
        break;
    }
  }

  pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, format.nSamplesPerSec,
                              static_cast<uint8_t>(format.nChannels)};
  pa_channel_map map;
  pa_channel_map_init_auto(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
  pa_stream* s = pa_stream_new(d->Context, "Lumivane capture", &sampleFormat, &map);
  if (!s) return d->Fail(WAVERR_BADFORMAT, "The sound server refused 44,100 Hz 16-bit stereo.");

  const WaveHandle h = d->Next++;
  Device& dev = d->Devices[h];
  dev.Handle = h;
  dev.Stream = s;
  dev.Window = window;
  dev.SourceLabel = label;
  dev.BytesPerSecond = pa_bytes_per_second(&sampleFormat);
  pa_stream_set_state_callback(s, &Impl::OnStreamState, d.get());
  pa_stream_set_read_callback(s, &Impl::OnRead, d.get());

  // Fragments of half a buffer: a full buffer is handed over at most 50 ms after its last
  // frame was captured, with few wake-ups. (A source that runs with a shorter latency for
  // another client still delivers in its own smaller blocks.)
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(50000, &sampleFormat));
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED |
                                                    PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  int rc =
      pa_stream_connect_record(s, sourceName.empty() ? nullptr : sourceName.c_str(), &attr, flags);
  bool ready = rc >= 0 && d->WaitFor(
                              [&] {
                                const auto st = pa_stream_get_state(s);
                                return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
                              },
                              kConnectTimeoutMs);
  if (!ready || pa_stream_get_state(s) != PA_STREAM_READY) {
    const int err = pa_context_errno(d->Context);
    d->DropStream(dev);
    d->Devices.erase(h);
    if (!ready && rc >= 0)
      return d->Fail(MMSYSERR_ERROR, "The sound server did not open \"" + label + "\" in time.");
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
  Impl::Lock lock(d->Loop, false);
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
  Impl::Lock lock(d->Loop);
  auto it = d->Devices.find(handle);
  if (it == d->Devices.end()) return MMSYSERR_INVALHANDLE;
  Device& dev = it->second;
  if (dev.Stream && !dev.Lost) {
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

uint32_t PulseWaveIn::Close(WaveHandle handle) {
  Impl::Lock lock(d->Loop);
  auto it = d->Devices.find(handle);
  if (it == d->Devices.end()) return MMSYSERR_INVALHANDLE;
  Device& dev = it->second;
  const bool alreadyReported = dev.Lost;
  dev.Closing = true;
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
