// The program's capture and mixer services: the PulseAudio backend, unless a test installed
// another. Linking this library is what makes PulseAudio (or PipeWire through its PulseAudio
// server) the program's sound system.
#include "platform/MixerService.h"
#include "platform/ServiceSlot.h"
#include "platform/WaveInService.h"
#include "platform/pulse/PulseMixer.h"
#include "platform/pulse/PulseWaveIn.h"

namespace lumi {

namespace {
TServiceSlot<IWaveInService, PulseWaveIn> gWaveIn;
TServiceSlot<IMixerService, PulseMixer> gMixer;
}  // namespace

IWaveInService& WaveInService() {
  return gWaveIn.Get();
}

void SetWaveInService(IWaveInService* service) {
  gWaveIn.Install(service);
}

IMixerService& MixerService() {
  return gMixer.Get();
}

void SetMixerService(IMixerService* service) {
  gMixer.Install(service);
}

}  // namespace lumi
