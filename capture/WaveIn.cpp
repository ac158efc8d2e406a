#include "capture/WaveIn.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/Diagnostics.h"
#include "platform/ExceptionHandler.h"
#include "platform/WaveInService.h"

namespace lumi {

std::string CutToCharacters(const std::string& text, size_t count) {
  // UTF-8: a character starts at every byte that is not a continuation byte (10xxxxxx).
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == count) return text.substr(0, i);
    ++chars;
  }
  return text;
}

TWaveIn::TWaveIn() {
  FEnabled = false;
  FDeviceHandle = 0;
  DeviceID = WAVE_MAPPER;
  FWindowHandle = std::make_unique<TNoticeWindow>([this](const WaveNotice& n) { WndProc(n); });
  FFormat = kCaptureFormat;
  SetBufferSamples(4410);
  FAutoStart = false;
  FState = TWaveInState::wsClosed;
}

TWaveIn::~TWaveIn() {
  CloseForTeardown();
  FWindowHandle.reset();
}

void TWaveIn::CloseForTeardown() {
  // No event may reach the owner while the component is torn down.
  FOnOpen = nullptr;
  FOnClose = nullptr;
  FOnData = nullptr;
  FEnabled = false;
  try {
    ReopenDevice();
  } catch (...) {
    // Closing never raises; nothing may leave a destructor.
  }
}

void TWaveIn::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  ReopenDevice();
}

void TWaveIn::SetOnOpen(TNotifyEvent Value) {
  FOnOpen = std::move(Value);
  ReopenDevice();
}

void TWaveIn::SetOnClose(TNotifyEvent Value) {
  FOnClose = std::move(Value);
  ReopenDevice();
}

void TWaveIn::SetOnData(THaveDataEvent Value) {
  FOnData = std::move(Value);
  ReopenDevice();
}

void TWaveIn::SetAutoStart(bool Value) {
  FAutoStart = Value;
  FEnabled = false;
  ReopenDevice();
}

void TWaveIn::SetBufferSamples(int32_t Value) {
  // Negative sizes are taken as empty buffers rather than huge allocations.
  if (Value < 0) Value = 0;
  if (Value == FBufferSamples) return;
  const bool wasEnabled = FEnabled;
  FEnabled = false;
  ReopenDevice();
  FBuffers[0].reset();
  FBuffers[1].reset();
  FBufferSamples = Value;
  // Four bytes a frame whatever the format says; value-initialised, so zero-filled.
  FBuffers[0].reset(new char[static_cast<size_t>(Value) * 4]());
  FBuffers[1].reset(new char[static_cast<size_t>(Value) * 4]());
  if (wasEnabled) {
    FEnabled = true;
    ReopenDevice();
  }
}

void TWaveIn::ReopenDevice() {
  IWaveInService& svc = WaveInService();
  if (FDeviceHandle != 0) {
    const WaveHandle closing = FDeviceHandle;
    FState = TWaveInState::wsClosing;
    svc.Stop(closing);
    svc.Reset(closing);
    svc.Close(closing);
    // Wait for this device's close notice alone; data and open notices stay queued. Close
    // notices of devices closed earlier are dropped on the way.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    std::optional<WaveNotice> notice;
    do {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      notice = FWindowHandle->Take(NoticeKind::Close, std::max(left, std::chrono::milliseconds(0)));
    } while (notice && FromOtherDevice(*notice));
    if (notice)
      WndProc(*notice);
    else if (FDeviceHandle == closing)
      // The device never reported its close: finish it as if it had. A late close notice
      // names a device no longer held and is ignored.
      RunGuarded([this] { DeviceClosed(); });
  }
  if (!FEnabled) return;
  FState = TWaveInState::wsOpen;
  FHeadersQueued = false;
  FLostCause.clear();
  WaveHandle handle = 0;
  FStatus = svc.Open(handle, DeviceID, FFormat, FWindowHandle.get());
  if (FStatus != 0) {
    FDeviceHandle = 0;
    // Nothing is open: the next Enabled := true tries again, so one click on Start retries.
    FEnabled = false;
    FState = TWaveInState::wsClosed;
    const std::string text = CutToCharacters(svc.ErrorText(FStatus), 100);
    throw EWaveInError("Error " + std::to_string(FStatus) + " opening wave input - " + text);
  }
  FDeviceHandle = handle;
  if (FTap) svc.SetFrameTap(FDeviceHandle, FTap);
}

void TWaveIn::SetFrameTap(std::shared_ptr<TFrameTap> Tap) {
  FTap = std::move(Tap);
  if (FDeviceHandle != 0 && (FState == TWaveInState::wsOpen || FState == TWaveInState::wsRunning))
    WaveInService().SetFrameTap(FDeviceHandle, FTap);
}

void TWaveIn::StartDevice() {
  if (FState != TWaveInState::wsOpen) return;
  FState = TWaveInState::wsRunning;
  WaveInService().Start(FDeviceHandle);
}

bool TWaveIn::FromOtherDevice(const WaveNotice& Message) const {
  return Message.Device != 0 && Message.Device != FDeviceHandle;
}

void TWaveIn::WndProc(const WaveNotice& Message) {
  switch (Message.Kind) {
    case NoticeKind::Open:
      RunGuarded([this] { DeviceOpened(); });
      break;
    case NoticeKind::Close:
      // A close of a device we no longer hold (one given up on after a close that never
      // reported) must not close the current one.
      if (FromOtherDevice(Message)) break;
      if (FState != TWaveInState::wsClosing && !Message.Cause.empty()) {
        // Lost without being asked: nothing is to be open until the user starts again, and
        // the service may free what it still keeps of the dead device.
        FLostCause = Message.Cause;
        FEnabled = false;
        const WaveHandle lost = FDeviceHandle;
        RunGuarded([this] { DeviceClosed(); });
        if (lost != 0) WaveInService().Close(lost);
        break;
      }
      RunGuarded([this] { DeviceClosed(); });
      break;
    case NoticeKind::Data:
      // A buffer handed back by a device we no longer hold is already queued on the current
      // one (a stale open notice queued it there); acting on it would queue it twice.
      if (FromOtherDevice(Message)) break;
      diag::BufferTaken();
      FCurrentHeader = Message.Header;
      RunGuarded([this] { BufferFilled(); });
      break;
  }
}

void TWaveIn::DeviceOpened() {
  // Only once per open request, and only with a device to queue on: a second open notice
  // (the superseded request's and the device's own) or one after a failed open does nothing.
  if (FState != TWaveInState::wsOpen || FDeviceHandle == 0 || FHeadersQueued) return;
  FHeadersQueued = true;
  IWaveInService& svc = WaveInService();
  TWaveHeader& h1 = FHeaders[0];
  h1.lpData = FBuffers[0].get();
  h1.dwBufferLength =
      static_cast<uint32_t>(FFormat.nBlockAlign) * static_cast<uint32_t>(FBufferSamples);
  h1.dwBytesRecorded = 0;
  h1.dwUser = 0;
  h1.dwFlags = 0;
  h1.dwLoops = 1;
  h1.lpNext = nullptr;
  h1.reserved = 0;
  std::memcpy(&FHeaders[1], &FHeaders[0], sizeof(TWaveHeader));
  FHeaders[1].lpData = FBuffers[1].get();
  svc.PrepareHeader(FDeviceHandle, &FHeaders[0]);
  svc.AddBuffer(FDeviceHandle, &FHeaders[0]);
  svc.PrepareHeader(FDeviceHandle, &FHeaders[1]);
  svc.AddBuffer(FDeviceHandle, &FHeaders[1]);
  FBufferNumber = 0;
  if (FOnOpen) FOnOpen(this);
  if (FAutoStart) StartDevice();
}

void TWaveIn::DeviceClosed() {
  IWaveInService& svc = WaveInService();
  svc.UnprepareHeader(FDeviceHandle, &FHeaders[0]);
  svc.UnprepareHeader(FDeviceHandle, &FHeaders[1]);
  FDeviceHandle = 0;
  FHeadersQueued = false;
  FState = TWaveInState::wsClosed;
  if (FOnClose) FOnClose(this);
}

void TWaveIn::BufferFilled() {
  if (FState != TWaveInState::wsRunning) return;
  if (FCurrentHeader->dwBufferLength / FFormat.nBlockAlign ==
          static_cast<uint32_t>(FBufferSamples) &&
      FOnData)
    FOnData(*FCurrentHeader);
  ++FBufferNumber;
  WaveInService().AddBuffer(FDeviceHandle, FCurrentHeader);
}

}  // namespace lumi
