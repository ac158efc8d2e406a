#pragma once
// How long the capture thread may leave the server connection unread: until the buffer being
// filled can be full. Pure arithmetic, no libpulse.
#include <cstddef>
#include <cstdint>
#include <span>

namespace lumi {

// One recording device as the pause sees it.
struct THoldDevice {
  bool Running = false;       // open, uncorked and neither lost nor closing
  bool Queued = false;        // a buffer is waiting to be filled
  uint32_t Length = 0;        // bytes of the front buffer
  uint32_t Fill = 0;          // bytes already in it
  size_t BytesPerSecond = 0;  // of the stream's format
  bool Tapped = false;        // a live picture takes its frames as they arrive
  bool TapResting = false;    // ... but rests, waiting for a frame unlike those it settled on
};

// Milliseconds, 0 ..1000, for which nothing any running device receives can complete a
// buffer: the smallest wait over the running devices, capped at one second. Zero when a
// running device has no buffer queued (its data is dropped and counted as it comes), has a
// full buffer, or an unknown rate; zero too when nothing runs (there is nothing to hold for).
// Zero too when a running device is tapped: its frames are read as the server sends them
// (a sixtieth of a second at a time), one wake-up each. A tap whose reader rests (silence, a
// picture that has settled) is held like any device, but for kRestingTapMs at most: a sound
// still wakes the picture within the server's usual delivery, while the thread no longer
// wakes for every block that a neighbour asking for short ones makes the server send.
int HoldMs(std::span<const THoldDevice> devices);

// The server's usual delivery step without a tap (half a buffer), in milliseconds.
constexpr int kRestingTapMs = 50;

}  // namespace lumi
