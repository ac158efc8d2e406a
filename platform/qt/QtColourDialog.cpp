#include "platform/ColourDialog.h"

#include <QColorDialog>

#include "platform/Canvas.h"

namespace lumi {

namespace {

class QtColourDialog : public IColourDialog {
 public:
  explicit QtColourDialog(QWidget* parent) : FParent(parent) {}
  bool Execute() override {
    const QColor chosen = QColorDialog::getColor(QColor::fromRgb(ColorToPixel(Color)), FParent);
    if (!chosen.isValid()) return false;
    Color = PixelToColor(chosen.rgb());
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
