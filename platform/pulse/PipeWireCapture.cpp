#include "platform/pulse/PipeWireCapture.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "platform/AppStreams.h"

namespace lumi {

namespace {

struct Port {
  uint32_t Node = 0;
  bool Output = false;
  std::string Channel;  // audio.channel: FL, FR, MONO, ...
};

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

struct PipeWireCapture::Impl {
  pw_thread_loop* Loop = nullptr;
  pw_context* Context = nullptr;
  pw_core* Core = nullptr;
  pw_registry* Registry = nullptr;
  pw_stream* Stream = nullptr;
  spa_hook CoreHook{};
  spa_hook RegistryHook{};
  spa_hook StreamHook{};
  pw_core_events CoreEvents{};
  pw_registry_events RegistryEvents{};
  pw_stream_events StreamEvents{};

  // PipeWire thread, or under its loop's lock.
  std::map<uint32_t, Port> Ports;
  std::map<std::pair<uint32_t, uint32_t>, pw_proxy*> Links;  // (output port, input port)
  uint32_t Target = kNoNode;
  uint32_t Own = kNoNode;  // our stream's node, once the graph has it
  uint32_t Format = SPA_AUDIO_FORMAT_S16_LE;
  uint32_t Channels = 2;     // of what PipeWire hands us
  uint32_t OutChannels = 2;  // of the frames we hand on

  std::atomic<bool> Broken{false};
  std::mutex PendingLock;  // the frames between the PipeWire thread and Take()
  std::vector<TChunk> Pending;
  std::vector<TChunk> Spare;  // given back by Take(), reused
  std::vector<int16_t> Convert;

  ~Impl() {
    if (Loop) pw_thread_loop_lock(Loop);
    for (auto& [ports, proxy] : Links) pw_proxy_destroy(proxy);
    Links.clear();
    if (Stream) pw_stream_destroy(Stream);
    if (Registry) {
      spa_hook_remove(&RegistryHook);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(Registry));
    }
    if (Core) {
      spa_hook_remove(&CoreHook);
      pw_core_disconnect(Core);
    }
    if (Loop) {
      pw_thread_loop_unlock(Loop);
      pw_thread_loop_stop(Loop);
    }
    if (Context) pw_context_destroy(Context);
    if (Loop) pw_thread_loop_destroy(Loop);
  }

  static void OnCoreError(void* user, uint32_t id, int, int res, const char*) {
    auto* self = static_cast<Impl*>(user);
    // Only the connection itself failing ends the recording; a link refused is retried.
    if (id == PW_ID_CORE && res == -EPIPE) self->Broken = true;
  }

  static void OnGlobal(void* user, uint32_t id, uint32_t, const char* type, uint32_t,
                       const spa_dict* props) {
    auto* self = static_cast<Impl*>(user);
    if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Port) != 0) return;
    const char* node = spa_dict_lookup(props, PW_KEY_NODE_ID);
    const char* dir = spa_dict_lookup(props, PW_KEY_PORT_DIRECTION);
    const char* channel = spa_dict_lookup(props, PW_KEY_AUDIO_CHANNEL);
    const char* monitor = spa_dict_lookup(props, PW_KEY_PORT_MONITOR);
    if (!node || !dir || (monitor && std::strcmp(monitor, "true") == 0)) return;
    Port p;
    p.Node = static_cast<uint32_t>(std::strtoul(node, nullptr, 10));
    p.Output = std::strcmp(dir, "out") == 0;
    p.Channel = channel ? channel : "";
    self->Ports[id] = p;
    self->Reconcile();
  }

  static void OnGlobalRemove(void* user, uint32_t id) {
    auto* self = static_cast<Impl*>(user);
    if (self->Ports.erase(id)) self->Reconcile();
  }

  static void OnStreamState(void* user, pw_stream_state, pw_stream_state state, const char*) {
    auto* self = static_cast<Impl*>(user);
    if (state == PW_STREAM_STATE_ERROR) self->Broken = true;
    const uint32_t own = pw_stream_get_node_id(self->Stream);
    if (own != SPA_ID_INVALID && own != self->Own) {
      self->Own = own;
      self->Reconcile();
    }
  }

  static void OnParamChanged(void* user, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<Impl*>(user);
    if (id != SPA_PARAM_Format || !param) return;
    spa_audio_info_raw raw{};
    if (spa_format_audio_raw_parse(param, &raw) < 0) return;
    self->Format = raw.format;
    self->Channels = std::max<uint32_t>(1, raw.channels);
  }

  // PipeWire thread: the frames of one graph cycle, as 16-bit stereo whatever the stream
  // was given (we ask for that, so PipeWire normally converts already).
  static void OnProcess(void* user) {
    auto* self = static_cast<Impl*>(user);
    pw_buffer* b = pw_stream_dequeue_buffer(self->Stream);
    if (!b) return;
    const spa_data& data = b->buffer->datas[0];
    if (data.data && data.chunk) {
      const uint32_t offset = std::min(data.chunk->offset, data.maxsize);
      const uint32_t size = std::min(data.chunk->size, data.maxsize - offset);
      self->Push(static_cast<const char*>(data.data) + offset, size);
    }
    pw_stream_queue_buffer(self->Stream, b);
  }

  void Push(const char* bytes, uint32_t size) {
    const bool f32 = Format == SPA_AUDIO_FORMAT_F32_LE;
    const uint32_t sampleBytes = f32 ? 4 : 2;
    if (!f32 && Format != SPA_AUDIO_FORMAT_S16_LE) return;  // not a format we asked for
    const size_t frames = size / (sampleBytes * Channels);
    if (frames == 0) return;
    auto sample = [&](size_t frame, uint32_t c) -> int {
      const size_t at = (frame * Channels + std::min(c, Channels - 1)) * sampleBytes;
      if (f32) {
        float f;
        std::memcpy(&f, bytes + at, 4);
        return static_cast<int>(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
      }
      int16_t v;
      std::memcpy(&v, bytes + at, 2);
      return v;
    };
    Convert.resize(frames * OutChannels);
    for (size_t i = 0; i < frames; ++i) {
      if (OutChannels == 1)  // a mono device hears both channels
        Convert[i] = static_cast<int16_t>((sample(i, 0) + sample(i, 1)) / 2);
      else
        for (uint32_t c = 0; c < 2; ++c) Convert[i * 2 + c] = static_cast<int16_t>(sample(i, c));
    }
    std::lock_guard lock(PendingLock);
    TChunk chunk;
    if (!Spare.empty()) {
      chunk = std::move(Spare.back());
      Spare.pop_back();
    }
    chunk.Bytes.assign(reinterpret_cast<const char*>(Convert.data()),
                       reinterpret_cast<const char*>(Convert.data() + Convert.size()));
    chunk.Arrived = TClock::now();
    Pending.push_back(std::move(chunk));
  }

  // Under the loop's lock: the links there should be, from the target's output ports to
  // ours, channel to channel (a one-port stream to each of ours); every other link of ours
  // goes.
  void Reconcile() {
    std::map<std::pair<uint32_t, uint32_t>, bool> wanted;
    if (Target != kNoNode && Own != kNoNode) {
      std::vector<std::pair<uint32_t, const Port*>> outs;
      for (const auto& [id, p] : Ports)
        if (p.Node == Target && p.Output) outs.push_back({id, &p});
      for (const auto& [id, p] : Ports) {
        if (p.Node != Own || p.Output) continue;
        for (const auto& [out, op] : outs)
          if (outs.size() == 1 || op->Channel == p.Channel) wanted[{out, id}] = true;
      }
    }
    for (auto it = Links.begin(); it != Links.end();) {
      if (wanted.count(it->first)) {
        ++it;
        continue;
      }
      pw_proxy_destroy(it->second);
      it = Links.erase(it);
    }
    for (const auto& [ports, yes] : wanted) {
      if (Links.count(ports)) continue;
      const std::string outNode = std::to_string(Target), inNode = std::to_string(Own);
      const std::string outPort = std::to_string(ports.first),
                        inPort = std::to_string(ports.second);
      pw_properties* props = pw_properties_new(
          PW_KEY_LINK_OUTPUT_NODE, outNode.c_str(), PW_KEY_LINK_OUTPUT_PORT, outPort.c_str(),
          PW_KEY_LINK_INPUT_NODE, inNode.c_str(), PW_KEY_LINK_INPUT_PORT, inPort.c_str(),
          // Gone with our connection, also when the program dies.
          PW_KEY_OBJECT_LINGER, "false", nullptr);
      auto* proxy = static_cast<pw_proxy*>(pw_core_create_object(
          Core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
      pw_properties_free(props);
      if (proxy) Links[ports] = proxy;
    }
  }
};

std::unique_ptr<PipeWireCapture> PipeWireCapture::Open(uint32_t rate, uint32_t channels,
                                                       std::string& error) {
  InitOnce();
  std::unique_ptr<PipeWireCapture> self(new PipeWireCapture);
  self->d = std::make_unique<Impl>();
  Impl& d = *self->d;
  d.OutChannels = channels == 1 ? 1 : 2;
  d.Loop = pw_thread_loop_new("lumivane-pw", nullptr);
  if (!d.Loop) {
    error = "cannot make a PipeWire loop";
    return nullptr;
  }
  d.Context = pw_context_new(pw_thread_loop_get_loop(d.Loop), nullptr, 0);
  if (!d.Context || pw_thread_loop_start(d.Loop) < 0) {
    error = "cannot start a PipeWire loop";
    return nullptr;
  }
  pw_thread_loop_lock(d.Loop);
  struct Unlock {
    pw_thread_loop* L;
    ~Unlock() { pw_thread_loop_unlock(L); }
  } unlock{d.Loop};
  d.Core = pw_context_connect(d.Context, nullptr, 0);
  if (!d.Core) {
    error = std::string("PipeWire's own socket does not answer (") + std::strerror(errno) + ")";
    return nullptr;
  }
  d.CoreEvents.version = PW_VERSION_CORE_EVENTS;
  d.CoreEvents.error = &Impl::OnCoreError;
  pw_core_add_listener(d.Core, &d.CoreHook, &d.CoreEvents, &d);
  d.Registry = pw_core_get_registry(d.Core, PW_VERSION_REGISTRY, 0);
  if (!d.Registry) {
    error = "PipeWire lists no objects";
    return nullptr;
  }
  d.RegistryEvents.version = PW_VERSION_REGISTRY_EVENTS;
  d.RegistryEvents.global = &Impl::OnGlobal;
  d.RegistryEvents.global_remove = &Impl::OnGlobalRemove;
  pw_registry_add_listener(d.Registry, &d.RegistryHook, &d.RegistryEvents, &d);

  // Ours alone to link: the session manager neither links nor moves it.
  pw_properties* props = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_DONT_RECONNECT,
      "true", PW_KEY_NODE_AUTOCONNECT, "false", PW_KEY_NODE_NAME, "lumivane-app-capture",
      PW_KEY_NODE_DESCRIPTION, "Lumivane application capture", nullptr);
  d.Stream = pw_stream_new(d.Core, "Lumivane application capture", props);
  if (!d.Stream) {
    error = "PipeWire refuses a capture stream";
    return nullptr;
  }
  d.StreamEvents.version = PW_VERSION_STREAM_EVENTS;
  d.StreamEvents.state_changed = &Impl::OnStreamState;
  d.StreamEvents.param_changed = &Impl::OnParamChanged;
  d.StreamEvents.process = &Impl::OnProcess;
  pw_stream_add_listener(d.Stream, &d.StreamHook, &d.StreamEvents, &d);
  uint8_t buffer[512];
  spa_pod_builder b{};
  spa_pod_builder_init(&b, buffer, sizeof(buffer));
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_S16_LE;
  info.rate = rate;
  info.channels = 2;
  info.position[0] = SPA_AUDIO_CHANNEL_FL;
  info.position[1] = SPA_AUDIO_CHANNEL_FR;
  const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
  const int rc =
      pw_stream_connect(d.Stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                        static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  if (rc < 0) {
    error = std::string("PipeWire refuses a capture stream (") + spa_strerror(rc) + ")";
    return nullptr;
  }
  return self;
}

PipeWireCapture::~PipeWireCapture() = default;

void PipeWireCapture::Follow(uint32_t node) {
  pw_thread_loop_lock(d->Loop);
  if (node != d->Target) {
    d->Target = node;
    d->Reconcile();
  }
  pw_thread_loop_unlock(d->Loop);
}

void PipeWireCapture::Take(std::vector<TChunk>& out) {
  std::lock_guard lock(d->PendingLock);
  for (TChunk& c : out) d->Spare.push_back(std::move(c));
  out.clear();
  out.swap(d->Pending);
}

bool PipeWireCapture::Broken() const {
  return d->Broken;
}

}  // namespace lumi
