#pragma once
// What a screen reader meets of the directory and file lists. A list of a hundred thousand
// names would otherwise be a hundred thousand accessible objects, and a reader that walks the
// tree would wait minutes for the program to answer. As GTK's list views do, a list offers as
// its children only the rows in view; each row is an item named by its text, selected and
// focused as the list shows it. The current row, wherever it is, is announced as it changes.

class QItemSelection;
class QListWidget;
class QModelIndex;

namespace forms::detail {

// Makes every ListControl present itself this way; idempotent.
void useListAccessibility();

// For ListControl's currentChanged and selectionChanged.
void announceCurrent(QListWidget& list, const QModelIndex& current);
void announceSelection(QListWidget& list, const QItemSelection& selected, const QItemSelection& deselected);

}  // namespace forms::detail
