#include "platform/MixerService.h"

#include "platform/pulse/PulseMixer.h"

namespace lumi {

namespace {
IMixerService* gOverride = nullptr;
}

IMixerService& MixerService() {
  if (gOverride) return *gOverride;
  static PulseMixer pulse;
  return pulse;
}

void SetMixerService(IMixerService* service) {
  gOverride = service;
}

}  // namespace lumi
