#pragma once
// Shared capture types: the stereo frame, the buffer header and the capture format.
#include <cstdint>

namespace lumi {

// One captured frame: left then right, signed 16-bit little-endian.
struct TStereoFrame {
  int16_t Left;
  int16_t Right;
};
static_assert(sizeof(TStereoFrame) == 4);

// Describes one capture buffer to the wave-input service. Field order follows the
// classic record; on a 64-bit build it is 48 bytes instead of 32.
struct TWaveHeader {
  char* lpData = nullptr;        // the buffer's frames
  uint32_t dwBufferLength = 0;   // bytes
  uint32_t dwBytesRecorded = 0;  // bytes, written by the service
  uintptr_t dwUser = 0;
  uint32_t dwFlags = 0;  // the service's own flags
  uint32_t dwLoops = 0;
  TWaveHeader* lpNext = nullptr;
  uintptr_t reserved = 0;
};

#pragma pack(push, 1)
struct TWaveFormat {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormat) == 18);

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;

// The one format this program records in: 44,100 frames/s, stereo, signed 16-bit.
constexpr TWaveFormat kCaptureFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

}  // namespace lumi

namespace lumi {

// Device numbers from here up record one application's sound (the number of the application
// in the application list added to it) instead of an input.
constexpr uint32_t kApplicationDeviceBase = 0x40000000u;
constexpr bool IsApplicationDevice(uint32_t id) {
  return id != WAVE_MAPPER && id >= kApplicationDeviceBase;
}
constexpr uint32_t ApplicationDevice(uint32_t app) {
  return kApplicationDeviceBase + app;
}
}  // namespace lumi
