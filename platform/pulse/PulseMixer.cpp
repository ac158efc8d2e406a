#include "platform/pulse/PulseMixer.h"

#include "platform/WaveInService.h"
#include "platform/pulse/PulseWaveIn.h"

namespace lumi {

PulseMixer::PulseMixer(std::shared_ptr<PulseConnection> connection)
    : FConnection(connection ? std::move(connection) : ProgramConnection()),
      FDirectory(FConnection->Directory()) {
  PulseConnection::Guard lock(*FConnection, false);
  FConnection->SetOnSourcesChanged([this] {
    std::lock_guard hold(FLock);
    if (FOnChange) FOnChange();
  });
}

PulseMixer::PulseMixer(TSourceDirectory& directory) : FDirectory(directory) {}

PulseMixer::~PulseMixer() {
  if (!FConnection) return;
  PulseConnection::Guard lock(*FConnection, false);
  FConnection->SetOnSourcesChanged(nullptr);  // before the members its thread calls into
}

uint32_t PulseMixer::GetNumDevs() {
  if (FConnection) {
    PulseConnection::Guard lock(*FConnection);
    FConnection->ConnectNow();  // the list fills when the server answers
  }
  FSeen = FDirectory.Generation();
  FSources = FDirectory.Present();
  return static_cast<uint32_t>(FSources.size());
}

void PulseMixer::SetOnChange(std::function<void()> onChange) {
  std::function<void()> now;
  {
    std::lock_guard lock(FLock);
    FOnChange = std::move(onChange);
    // A change that came before anyone listened is not lost.
    if (FOnChange && FDirectory.Generation() != FSeen) now = FOnChange;
  }
  if (now) now();
}

uint32_t PulseMixer::GetDevCaps(uint32_t device, TMixerCaps& caps) {
  if (device >= FSources.size()) return MMSYSERR_BADDEVICEID;
  caps.szPname = FSources[device].Description;
  caps.cDestinations = 1;
  return MMSYSERR_NOERROR;
}

uint32_t PulseMixer::Open(MixerHandle& handle, uint32_t device) {
  if (device >= FSources.size()) return MMSYSERR_BADDEVICEID;
  handle = MixerHandle(device) + 1;  // nothing is held open: the list is already read
  return MMSYSERR_NOERROR;
}

uint32_t PulseMixer::GetLineInfo(MixerHandle handle, TMixerLine& line) {
  if (handle == 0 || handle > FSources.size()) return MMSYSERR_INVALHANDLE;
  if (line.dwDestination != 0) return MMSYSERR_ERROR;
  const auto device = static_cast<uint32_t>(handle - 1);
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  line.Target.dwDeviceID = FSources[device].Number;
  line.Target.szPname = FSources[device].Description;
  return MMSYSERR_NOERROR;
}

uint32_t PulseMixer::Close(MixerHandle) {
  return MMSYSERR_NOERROR;
}

std::optional<uint32_t> PulseMixer::FindInput(const std::string& wanted, std::string& inputs) {
  if (!FConnection) {  // a directory that nothing connects: as it is
    inputs = ListOfInputs(FDirectory);
    return lumi::FindInput(FDirectory, wanted);
  }
  return ResolveInput(*FConnection, wanted, inputs,
                      PulseConnection::Clock::now() + PulseWaveIn::kAnswerTimeout);
}

std::vector<TPlayingApp> PulseMixer::Applications() {
  std::vector<TPlayingApp> out;
  for (const TAppEntry& a : FDirectory.Applications())
    out.push_back({ApplicationDevice(a.Number), a.Caption, a.Identity.Name, a.Identity.Binary});
  return out;
}

std::optional<uint32_t> PulseMixer::FindApplication(const std::string& wanted,
                                                    std::string& playing) {
  if (FConnection) {
    PulseConnection::Guard lock(*FConnection);
    FConnection->ConnectNow();
    if (!FConnection->WaitUntil([&] { return FConnection->Listed(); },
                                PulseConnection::Clock::now() + PulseWaveIn::kAnswerTimeout)) {
      const bool down = FConnection->GetState() == PulseConnection::State::Down;
      playing = down ? "none (no sound server answers: " + FConnection->LastError() + ")"
                     : "none (the sound server does not answer)";
      return std::nullopt;
    }
  }
  const std::optional<uint32_t> n = lumi::FindApplication(FDirectory, wanted, playing);
  if (!n) return std::nullopt;
  return ApplicationDevice(*n);
}

}  // namespace lumi
