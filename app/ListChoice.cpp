#include "app/ListChoice.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace lumi {

TListChoice::TListChoice(QComboBox* Combo) : QObject(Combo), FCombo(Combo) {
  Combo->setInsertPolicy(QComboBox::NoInsert);
  Combo->setCompleter(nullptr);  // completing typed text would choose an item
  // view() builds the list's popup, which filters the list's events itself; filters
  // installed later run first, so ours sees each event before the popup acts on it.
  QAbstractItemView* list = Combo->view();
  FList = list;
  FListViewport = list->viewport();
  list->installEventFilter(this);
  list->viewport()->installEventFilter(this);
  Combo->installEventFilter(this);
  if (Combo->lineEdit()) Combo->lineEdit()->installEventFilter(this);
  connect(Combo, &QComboBox::activated, this, [this](int Index) {
    if (!FInList) return;
    FInList = false;
    if (QLineEdit* edit = FCombo->lineEdit()) edit->setCursorPosition(0);
    emit Chosen(Index);
  });
}

bool TListChoice::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type type = Event->type();
  if (Watched == FList || Watched == FListViewport) {
    // The open list chooses an item while it handles one of these, or not at all. (It may
    // run an event loop of its own meanwhile, to flash the item.)
    if (type == QEvent::MouseButtonRelease || type == QEvent::KeyPress ||
        type == QEvent::ShortcutOverride)
      FInList = true;
    return false;
  }
  // Input on the closed box: whatever it activates is no choice.
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::FocusOut:
    case QEvent::Wheel:
      FInList = false;
      break;
    default:
      return false;
  }
  if (type == QEvent::Wheel) return true;
  if (type == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(Event);
    const bool alt = key->modifiers() & Qt::AltModifier;  // Alt+Down opens the list
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        return !alt;
      default:
        break;
    }
  }
  return false;
}

}  // namespace lumi
