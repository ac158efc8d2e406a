#include "platform/PulseWaveIn.h"

namespace lumi {
struct PulseWaveIn::Impl {};
PulseWaveIn::PulseWaveIn() : d(std::make_unique<Impl>()) {}
PulseWaveIn::~PulseWaveIn() = default;
uint32_t PulseWaveIn::Open(WaveHandle&, uint32_t, const TWaveFormat&, TNoticeWindow*) { return MMSYSERR_NODRIVER; }
uint32_t PulseWaveIn::PrepareHeader(WaveHandle, TWaveHeader*) { return 0; }
uint32_t PulseWaveIn::UnprepareHeader(WaveHandle, TWaveHeader*) { return 0; }
uint32_t PulseWaveIn::AddBuffer(WaveHandle, TWaveHeader*) { return 0; }
uint32_t PulseWaveIn::Start(WaveHandle) { return 0; }
uint32_t PulseWaveIn::Stop(WaveHandle) { return 0; }
uint32_t PulseWaveIn::Reset(WaveHandle) { return 0; }
uint32_t PulseWaveIn::Close(WaveHandle) { return 0; }
std::string PulseWaveIn::ErrorText(uint32_t code) { return GenericWaveErrorText(code); }
uint64_t PulseWaveIn::DroppedFrames() const { return 0; }
}  // namespace lumi
