#include "platform/NumberText.h"

#include <algorithm>
#include <charconv>

namespace lumi {

std::string FixedText(double Value, int Decimals) {
  char text[400];  // the longest double in fixed notation, with room for the decimals
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, Value, std::chars_format::fixed, Decimals);
  if (error != std::errc()) return "0";
  std::string out(text, end);
  // A value that rounds to zero loses its sign.
  if (out.front() == '-' &&
      std::all_of(out.begin() + 1, out.end(), [](char c) { return c == '0' || c == '.'; }))
    out.erase(0, 1);
  return out;
}

}  // namespace lumi
