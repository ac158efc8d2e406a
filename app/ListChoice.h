#pragma once
// The colour list's rule for a drop-down combo box with an edit field: an item acts only
// when the user chooses it in the opened list (with the mouse, or with the keys inside the
// open list). Typed text is read by nothing: Enter adds no item and runs none, and neither
// does leaving the field; the wheel and the arrow keys over the closed box change nothing.
// After a choice the edit field shows the chosen item from its first letter.
#include <QObject>

class QComboBox;

namespace lumi {

class TListChoice : public QObject {
  Q_OBJECT

 public:
  // Sets `Combo` up for the rule and watches it; owned by the combo box.
  explicit TListChoice(QComboBox* Combo);

 signals:
  // The user chose the item at `Index` in the opened list.
  void Chosen(int Index);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QComboBox* FCombo;
  // The open list's view and its viewport, only compared with: while the box is destroyed
  // its children still send events, and the box may no longer be asked for them.
  const QObject* FList = nullptr;
  const QObject* FListViewport = nullptr;
  // Set by input in the open list, cleared by input on the closed box and by a choice:
  // only an activation that follows input in the list counts as a choice.
  bool FInList = false;
};

}  // namespace lumi
