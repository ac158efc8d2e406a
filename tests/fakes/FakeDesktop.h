#pragma once
// A desktop that opens nothing, for tests.
#include <string>
#include <vector>

#include "platform/Desktop.h"

namespace lumi {

// Records every address it is asked to open, web address or not, and opens nothing.
class FakeDesktop : public IDesktop {
 public:
  std::vector<std::string> Opened;
  bool Result = true;  // what OpenWebAddress reports
  bool OpenWebAddress(const std::string& address) override;
};

// Installs a FakeDesktop for the lifetime of the object.
class ScopedFakeDesktop : public FakeDesktop {
 public:
  ScopedFakeDesktop() { SetDesktop(this); }
  ~ScopedFakeDesktop() override { SetDesktop(nullptr); }
};

}  // namespace lumi
