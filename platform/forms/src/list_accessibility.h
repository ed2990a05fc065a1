#pragma once
// What a screen reader meets of the directory and file lists. A list has every row as a child
// ("Files, list, 30 items"), each an item named by its text, selected and focused as the list
// shows it, made only when a reader asks for it. As GTK's tree views do, a list says that it
// manages its descendants (a one-column table), so that a reader does not walk a hundred
// thousand rows; the current row, wherever it is, is announced as it changes, and again when
// the list gets focus; a list with rows and none chosen is described as "Nothing selected".

class QItemSelection;
class QListWidget;
class QModelIndex;

namespace forms::detail {

// Makes every ListControl present itself this way; idempotent.
void useListAccessibility();

// For ListControl's currentChanged, focusInEvent and selectionChanged.
void announceCurrent(QListWidget& list, const QModelIndex& current);
void announceSelection(QListWidget& list, const QItemSelection& selected, const QItemSelection& deselected);

}  // namespace forms::detail
