#pragma once
// Stand-in for the colour-choice dialog: preset a colour, run modally, learn whether the
// user confirmed and which colour. Colours are 0x00BBGGRR.
#include <cstdint>
#include <memory>

class QWidget;

namespace lumi {

class IColourDialog {
 public:
  virtual ~IColourDialog() = default;
  uint32_t Color = 0;
  // True when the user confirmed with OK; Color then holds the choice.
  virtual bool Execute() = 0;
};

// The desktop's colour dialog, parented to `parent`.
std::unique_ptr<IColourDialog> CreateColourDialog(QWidget* parent);

}  // namespace lumi
