#include "fakes/FakeWaveIn.h"

#include <algorithm>
#include <cstring>

namespace lumi {

uint32_t FakeWaveIn::Open(WaveHandle& handle, uint32_t deviceId, const TWaveFormat& format,
                          TNoticeWindow* window) {
  Calls.push_back("Open");
  FLastFormat = format;
  if (FailOpenCode != 0) return FailOpenCode;
  if (deviceId != WAVE_MAPPER && deviceId >= DeviceCount) return MMSYSERR_BADDEVICEID;
  Device d;
  d.Handle = FNext++;
  d.DeviceId = deviceId;
  d.Window = window;
  FDevices[d.Handle] = d;
  handle = d.Handle;
  if (PostOpenNotice) window->Post({NoticeKind::Open, d.Handle, nullptr, {}});
  return 0;
}

uint32_t FakeWaveIn::PrepareHeader(WaveHandle, TWaveHeader*) {
  Calls.push_back("Prepare");
  return 0;
}

uint32_t FakeWaveIn::UnprepareHeader(WaveHandle, TWaveHeader*) {
  Calls.push_back("Unprepare");
  return 0;
}

uint32_t FakeWaveIn::AddBuffer(WaveHandle handle, TWaveHeader* header) {
  Calls.push_back("Add");
  Device* d = Find(handle);
  if (!d || d->Closed || d->Lost) return MMSYSERR_INVALHANDLE;
  d->Queue.push_back(header);
  return 0;
}

uint32_t FakeWaveIn::Start(WaveHandle handle) {
  Calls.push_back("Start");
  if (Device* d = Find(handle)) d->Started = true;
  return 0;
}

uint32_t FakeWaveIn::Stop(WaveHandle handle) {
  Calls.push_back("Stop");
  if (Device* d = Find(handle)) d->Started = false;
  return 0;
}

uint32_t FakeWaveIn::Reset(WaveHandle handle) {
  Calls.push_back("Reset");
  Device* d = Find(handle);
  if (!d) return MMSYSERR_INVALHANDLE;
  d->Started = false;
  while (!d->Queue.empty()) {
    TWaveHeader* h = d->Queue.front();
    d->Queue.pop_front();
    d->Window->Post({NoticeKind::Data, handle, h, {}});
  }
  return 0;
}

uint32_t FakeWaveIn::Close(WaveHandle handle) {
  Calls.push_back("Close");
  Device* d = Find(handle);
  if (!d || d->Closed) return MMSYSERR_INVALHANDLE;
  d->Closed = true;
  if (!CloseNeverReports && !d->Lost) d->Window->Post({NoticeKind::Close, handle, nullptr, {}});
  return 0;
}

std::string FakeWaveIn::ErrorText(uint32_t code) {
  if (code == FailOpenCode && !FailOpenText.empty()) return FailOpenText;
  return GenericWaveErrorText(code);
}

FakeWaveIn::Device* FakeWaveIn::Find(WaveHandle handle) {
  auto it = FDevices.find(handle);
  return it == FDevices.end() ? nullptr : &it->second;
}

FakeWaveIn::Device* FakeWaveIn::Current() {
  for (auto it = FDevices.rbegin(); it != FDevices.rend(); ++it)
    if (!it->second.Closed && !it->second.Lost) return &it->second;
  return nullptr;
}

int FakeWaveIn::Count(const std::string& call) const {
  return static_cast<int>(std::count(Calls.begin(), Calls.end(), call));
}

bool FakeWaveIn::Fill(const std::vector<TStereoFrame>& frames, bool fullLength) {
  Device* d = Current();
  if (!d || d->Queue.empty() || frames.empty()) return false;
  TWaveHeader* h = d->Queue.front();
  d->Queue.pop_front();
  auto* out = reinterpret_cast<TStereoFrame*>(h->lpData);
  const size_t capacity = h->dwBufferLength / 4;
  const size_t n = fullLength ? capacity : std::min(capacity, frames.size());
  for (size_t i = 0; i < n; ++i) out[i] = frames[i % frames.size()];
  h->dwBytesRecorded = static_cast<uint32_t>(n * 4);
  if (d->Tap) d->Tap->Push(out, n, Clock ? Clock() : TFrameTap::TClock::now());
  d->Window->Post({NoticeKind::Data, d->Handle, h, {}});
  return true;
}

bool FakeWaveIn::Arrive(const std::vector<TStereoFrame>& frames) {
  Device* d = Current();
  if (!d || !d->Tap) return false;
  d->Tap->Push(frames.data(), frames.size(), Clock ? Clock() : TFrameTap::TClock::now());
  return true;
}

uint32_t FakeWaveIn::SetFrameTap(WaveHandle handle, std::shared_ptr<TFrameTap> tap) {
  Device* d = Find(handle);
  if (!d || d->Closed || d->Lost) return MMSYSERR_INVALHANDLE;
  Calls.push_back(tap ? "Tap" : "Untap");
  d->Tap = std::move(tap);
  return 0;
}

bool FakeWaveIn::FillConstant(int16_t left, int16_t right) {
  return Fill({TStereoFrame{left, right}}, true);
}

void FakeWaveIn::PostOpen(WaveHandle handle) {
  if (Device* d = Find(handle)) d->Window->Post({NoticeKind::Open, handle, nullptr, {}});
}

void FakeWaveIn::Lose(const std::string& cause) {
  Device* d = Current();
  if (!d) return;
  d->Lost = true;
  d->Queue.clear();
  d->Window->Post({NoticeKind::Close, d->Handle, nullptr, cause});
}

}  // namespace lumi
