#pragma once
// Delivers capture notices through the Qt event loop of the thread that created each
// notice window: one posted event per notice, so notices interleave with paints, timers
// and input in the order they were posted.
namespace lumi {

// Call once, after the QApplication exists and before any capture component is created.
void InstallQtNoticeDelivery();
// Back to manual dispatch (tests that pump by hand).
void RemoveQtNoticeDelivery();

}  // namespace lumi
