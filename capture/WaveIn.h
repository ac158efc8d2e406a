#pragma once
// TWaveIn: records from a capture device in the fixed stereo format, keeps two buffers
// circulating and turns the service's notices into OnOpen / OnData / OnClose.
//
// Threading: everything, notices included, runs on the thread that created the component.
// Writing Enabled := false closes the device synchronously: the close notice has been
// handled (OnClose raised) by the time the write returns.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/FrameTap.h"
#include "platform/NoticeWindow.h"
#include "platform/WaveTypes.h"

namespace lumi {

class EWaveInError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first `count` characters of UTF-8 `text`, never cutting inside a character.
std::string CutToCharacters(const std::string& text, size_t count);

enum class TWaveInState : uint8_t { wsClosed = 0, wsOpen = 1, wsRunning = 2, wsClosing = 3 };

class TWaveIn;
using TNotifyEvent = std::function<void(TWaveIn* Sender)>;
using THaveDataEvent = std::function<void(TWaveHeader& Header)>;

class TWaveIn {
 public:
  TWaveIn();
  virtual ~TWaveIn();
  TWaveIn(const TWaveIn&) = delete;
  TWaveIn& operator=(const TWaveIn&) = delete;

  // Properties.
  uint32_t Status() const { return FStatus; }
  uint32_t DeviceID = WAVE_MAPPER;  // takes effect at the next open
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value);
  const TNotifyEvent& OnOpen() const { return FOnOpen; }
  const TNotifyEvent& OnClose() const { return FOnClose; }
  const THaveDataEvent& OnData() const { return FOnData; }
  void SetOnOpen(TNotifyEvent Value);
  void SetOnClose(TNotifyEvent Value);
  void SetOnData(THaveDataEvent Value);
  bool AutoStart() const { return FAutoStart; }
  void SetAutoStart(bool Value);
  int32_t BufferSamples() const { return FBufferSamples; }
  virtual void SetBufferSamples(int32_t Value);
  int32_t BufferNumber() const { return FBufferNumber; }
  bool IgnoreFileSampleRate = false;  // stored only

  TWaveInState State() const { return FState; }
  WaveHandle DeviceHandle() const { return FDeviceHandle; }
  const TWaveFormat& Format() const { return FFormat; }
  TWaveHeader* Header(int i) { return &FHeaders[i]; }
  char* Buffer(int i) { return FBuffers[i].get(); }

  // Why the device last closed without being asked to (vanished, server died); empty when
  // the last close was requested. Cleared at every open request.
  const std::string& LostCause() const { return FLostCause; }

  // Fresh frames, as they arrive and ahead of their buffer, for a live picture; nullptr (the
  // default) for none. Kept across reopens: every device opened from now on feeds it.
  void SetFrameTap(std::shared_ptr<TFrameTap> Tap);
  const std::shared_ptr<TFrameTap>& FrameTap() const { return FTap; }

  // The hidden notice window; tests without an event loop pump it by hand.
  TNoticeWindow& NoticeWindow() { return *FWindowHandle; }

  // How long ReopenDevice waits for a close notice before finishing the close itself.
  static constexpr int kCloseWaitMs = 2000;

  void StartDevice();

 protected:
  void ReopenDevice();
  // Drops the three event handlers without reopening, then closes the device; for
  // destructors, which must close while their own close handling still applies.
  void CloseForTeardown();
  virtual void DeviceOpened();
  virtual void DeviceClosed();
  virtual void BufferFilled();
  void WndProc(const WaveNotice& Message);

  TWaveHeader* FCurrentHeader = nullptr;
  int32_t FBufferNumber = 0;
  bool FEnabled = false;
  TWaveInState FState = TWaveInState::wsClosed;
  WaveHandle FDeviceHandle = 0;
  TWaveFormat FFormat;

 private:
  // The notice comes from a device other than the one held now.
  bool FromOtherDevice(const WaveNotice& Message) const;

  std::unique_ptr<TNoticeWindow> FWindowHandle;
  TWaveHeader FHeaders[2];
  std::unique_ptr<char[]> FBuffers[2];
  bool FAutoStart = false;
  uint32_t FStatus = 0;
  int32_t FBufferSamples = 0;
  TNotifyEvent FOnOpen;
  TNotifyEvent FOnClose;
  THaveDataEvent FOnData;
  std::string FLostCause;
  bool FHeadersQueued = false;  // the open notice of the current open request has acted
  std::shared_ptr<TFrameTap> FTap;
};

}  // namespace lumi
