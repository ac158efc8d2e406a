// In the address-sanitizer build, the context functions that the capture service calls after
// it has waited read the context here first, then go on to libpulse's own. libpulse is built
// without the sanitizer, so its reads of a context that the connection has freed would pass
// unseen; these reads are checked and reported with the caller's stack.
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <pulse/context.h>

namespace {

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void Touch(const pa_context* c) {
  if (!c) return;
  [[maybe_unused]] const char first = *reinterpret_cast<const volatile char*>(c);
}

}  // namespace

extern "C" int pa_context_errno(const pa_context* c) {
  static const auto real = Real<int (*)(const pa_context*)>("pa_context_errno");
  Touch(c);
  return real(c);
}

extern "C" pa_context_state_t pa_context_get_state(const pa_context* c) {
  static const auto real = Real<pa_context_state_t (*)(const pa_context*)>("pa_context_get_state");
  Touch(c);
  return real(c);
}

#endif
