#pragma once
// The round trips that tell whether a display server will take the program's window, made
// before the window system starts: a compositor or X server that has stopped, or hangs,
// still accepts connections, and the window system would wait for its first answer without
// end. Each check gives up after its bound. Any thread; no Qt.
#include <chrono>
#include <functional>
#include <string>

#include "app/CommandLine.h"

namespace lumi {

// How long a display server may take to answer before it counts as silent (a working one
// answers in milliseconds). Together they stay under the two seconds in which a user
// expects a window or a reason, when both servers are silent.
constexpr std::chrono::milliseconds kWaylandAnswerBound{500};
constexpr std::chrono::milliseconds kXAnswerBound{1000};

// Connects to the Wayland socket at `path` and asks the compositor for one round trip
// (wl_display.sync, answered by its callback's done event).
TDisplayAnswer WaylandAnswers(const std::string& path,
                              std::chrono::milliseconds bound = kWaylandAnswerBound);

// Opens and closes a connection to the X display `display` (its connection setup is the
// round trip), through AnswerWithin.
TDisplayAnswer XAnswers(const std::string& display,
                        std::chrono::milliseconds bound = kXAnswerBound);

// Runs `attempt` (true: the server answered) on a thread of its own and waits for it at most
// `bound`: Silent when it has not finished by then. An attempt that never finishes is left
// waiting on its thread, which the process no longer waits for; it owns what it uses.
TDisplayAnswer AnswerWithin(std::function<bool()> attempt, std::chrono::milliseconds bound);

// Opens and closes a connection to an X display, however long that takes (Xlib only, in a
// file of its own, away from Qt's headers).
bool CanOpenXDisplay(const std::string& display);

}  // namespace lumi
