#pragma once
// The one process-wide instance of a service: the backend's own (`Default`, made on first
// use) unless a test installed another. Not synchronised: installing happens before the
// service is used from more than one thread.
namespace lumi {

template <typename Interface, typename Default>
class TServiceSlot {
 public:
  Interface& Get() {
    if (FInstalled) return *FInstalled;
    static Default backend;
    return backend;
  }
  // nullptr goes back to the default.
  void Install(Interface* service) { FInstalled = service; }

 private:
  Interface* FInstalled = nullptr;
};

}  // namespace lumi
