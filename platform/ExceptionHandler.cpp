#include "platform/ExceptionHandler.h"

#include <cstdio>

namespace lumi {

namespace {
ErrorBox& Box() {
  static ErrorBox box;
  return box;
}
}  // namespace

ErrorBox SetErrorBox(ErrorBox box) {
  ErrorBox old = std::move(Box());
  Box() = std::move(box);
  return old;
}

void ShowError(const std::string& message) {
  if (Box())
    Box()(message);
  else
    std::fprintf(stderr, "lumivane: %s\n", message.c_str());
}

void HandleException(const std::exception& e) {
  ShowError(e.what());
}

void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    ShowError("An unexpected error occurred.");
  }
}

}  // namespace lumi
