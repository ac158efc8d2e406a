// The program's capture and mixer services: the PulseAudio backend, unless a test installed
// another. Linking this library is what makes PulseAudio (or PipeWire through its PulseAudio
// server) the program's sound system.
#include "platform/MixerService.h"
#include "platform/WaveInService.h"
#include "platform/pulse/PulseMixer.h"
#include "platform/pulse/PulseWaveIn.h"

namespace lumi {

namespace {
IWaveInService* gWaveInOverride = nullptr;
IMixerService* gMixerOverride = nullptr;
}  // namespace

IWaveInService& WaveInService() {
  if (gWaveInOverride) return *gWaveInOverride;
  static PulseWaveIn pulse;
  return pulse;
}

void SetWaveInService(IWaveInService* service) {
  gWaveInOverride = service;
}

IMixerService& MixerService() {
  if (gMixerOverride) return *gMixerOverride;
  static PulseMixer pulse;
  return pulse;
}

void SetMixerService(IMixerService* service) {
  gMixerOverride = service;
}

}  // namespace lumi
