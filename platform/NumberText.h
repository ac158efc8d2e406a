#pragma once
// Numbers written for programs (JSON lines, diagnostics): always a point before the decimals,
// whatever locale the user runs. Qt applies the user's locale to the C library at start, and
// printf's "%.3f" then writes "0,100" under German or French settings; std::to_chars does
// not look at the locale at all. Any thread.
#include <string>

namespace lumi {

// `Value` with exactly `Decimals` digits after the point ("-12.346"); never "-0.000" (a value
// that rounds to zero is written "0.000"). Not for NaN or infinities: the caller decides how
// those are written (JSON has no word for them).
std::string FixedText(double Value, int Decimals);

}  // namespace lumi
