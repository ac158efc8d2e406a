#pragma once
// Stand-in for the desktop's "open this address" service. Only web addresses are ever
// handed over: an address that the desktop could take for a file or a program is refused.
// One process-wide instance is picked by Desktop(): the Qt one unless a test installed
// another (the fake).
#include <string>
#include <string_view>

namespace lumi {

// An http or https address (the scheme in any case) with something after the "//", and
// no control characters.
bool IsWebAddress(std::string_view address);

class IDesktop {
 public:
  virtual ~IDesktop() = default;
  // Opens `address` in the user's browser. False when it is not a web address or the
  // desktop could not open it.
  virtual bool OpenWebAddress(const std::string& address) = 0;
};

// The service in use. Never null.
IDesktop& Desktop();
// Installs `desktop` for the rest of the process (nullptr restores the default).
void SetDesktop(IDesktop* desktop);

}  // namespace lumi
