#include "platform/ColourDialog.h"

#include <QColorDialog>

namespace lumi {

uint32_t ColourToRgb(uint32_t c) {
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

uint32_t RgbToColour(uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

namespace {

class QtColourDialog : public IColourDialog {
 public:
  explicit QtColourDialog(QWidget* parent) : FParent(parent) {}
  bool Execute() override {
    const QColor chosen = QColorDialog::getColor(QColor::fromRgb(ColourToRgb(Color)), FParent);
    if (!chosen.isValid()) return false;
    Color = RgbToColour(chosen.rgb());
    return true;
  }

 private:
  QWidget* FParent;
};

}  // namespace

std::unique_ptr<IColourDialog> CreateColourDialog(QWidget* parent) {
  return std::make_unique<QtColourDialog>(parent);
}

}  // namespace lumi
