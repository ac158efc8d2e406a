#pragma once
// A captioned group of radio buttons laid out in columns, filled top to bottom, with an
// item index (-1 when none is chosen) and a click event raised only by the user's choice.
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>
#include <functional>
#include <vector>

namespace lumi {

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  TRadioGroup(QWidget* parent, const QString& caption, const QStringList& items, int columns);

  int ItemIndex() const;
  // Selects without raising the click event, as a design value does.
  void SetItemIndex(int index);
  QRadioButton* Item(int index) const { return FButtons.at(static_cast<size_t>(index)); }
  int Count() const { return static_cast<int>(FButtons.size()); }

  std::function<void(QObject* Sender)> OnClick;

 private:
  std::vector<QRadioButton*> FButtons;
};

}  // namespace lumi
