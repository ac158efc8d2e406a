#include "platform/WaveInService.h"

namespace lumi {

std::string GenericWaveErrorText(uint32_t code) {
  switch (code) {
    case MMSYSERR_NOERROR:
      return "The command completed successfully.";
    case MMSYSERR_ERROR:
      return "An unspecified error occurred in the sound system.";
    case MMSYSERR_BADDEVICEID:
      return "There is no capture device with that number.";
    case MMSYSERR_ALLOCATED:
      return "The capture device is already in use.";
    case MMSYSERR_INVALHANDLE:
      return "The capture device handle is not valid.";
    case MMSYSERR_NODRIVER:
      return "No sound server is running.";
    case MMSYSERR_NOMEM:
      return "Not enough memory for the capture device.";
    case WAVERR_BADFORMAT:
      return "The capture device refused 44,100 Hz 16-bit stereo.";
    default:
      return "Unknown sound system error.";
  }
}

}  // namespace lumi
