#pragma once
// Stand-in for finding, raising and starting the desktop's mixer program.
#include <string>
#include <vector>

namespace lumi {

class IMixerLauncher {
 public:
  virtual ~IMixerLauncher() = default;
  // Raises a top-level window whose window class is `windowClass`; false when none is open.
  virtual bool RaiseWindow(const std::string& windowClass) = 0;
  // Starts `program` with `args`, directly (no shell); false when it cannot be started.
  virtual bool Start(const std::string& program, const std::vector<std::string>& args) = 0;
  // The program this launcher started last is still running (where windows cannot be
  // found and raised, as on Wayland, this keeps a second one from being started).
  virtual bool StartedIsRunning() = 0;
};

// The launcher in use: X11 and a detached process unless a test installed another.
IMixerLauncher& MixerLauncher();
void SetMixerLauncher(IMixerLauncher* launcher);

}  // namespace lumi
