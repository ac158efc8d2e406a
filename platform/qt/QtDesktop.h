#pragma once
// The desktop's "open this address" service over Qt; Desktop() gives it unless a test
// installed another.
#include "platform/Desktop.h"

namespace lumi {

// The desktop's browser, through QDesktopServices.
class QtDesktop : public IDesktop {
 public:
  bool OpenWebAddress(const std::string& address) override;
};

}  // namespace lumi
