#include "fakes/FakeDesktop.h"

namespace lumi {

bool FakeDesktop::OpenWebAddress(const std::string& address) {
  Opened.push_back(address);
  return Result;
}

}  // namespace lumi
