#pragma once
// Stand-in for the application's standard error box: errors that escape an event handler
// or a capture notice end here, and the program goes on. The Qt application installs a
// handler that shows a message box; tests install one that records.
#include <exception>
#include <functional>
#include <string>

namespace lumi {

using ErrorBox = std::function<void(const std::string& message)>;

// Installs the error box; returns the previous one.
ErrorBox SetErrorBox(ErrorBox box);
// Shows the message of `e` in the error box (stderr when none is installed).
void HandleException(const std::exception& e);
void ShowError(const std::string& message);
// Runs `handler`; an error that leaves it goes to the error box and goes no further.
void RunGuarded(const std::function<void()>& handler);

}  // namespace lumi
