#include "app/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>

namespace lumi {

TRadioGroup::TRadioGroup(QWidget* parent, const QString& caption, const QStringList& items,
                         int columns)
    : QGroupBox(caption, parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 2, 4, 2);
  grid->setVerticalSpacing(0);
  grid->setHorizontalSpacing(4);
  auto* group = new QButtonGroup(this);
  const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    group->addButton(b, i);
    grid->addWidget(b, i % rows, i / rows);
    FButtons.push_back(b);
    // clicked() comes from the user (or click()), never from setChecked().
    connect(b, &QRadioButton::clicked, this, [this] {
      if (OnClick) OnClick(this);
    });
  }
}

int TRadioGroup::ItemIndex() const {
  for (size_t i = 0; i < FButtons.size(); ++i)
    if (FButtons[i]->isChecked()) return static_cast<int>(i);
  return -1;
}

void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < Count()) FButtons[static_cast<size_t>(index)]->setChecked(true);
}

}  // namespace lumi
