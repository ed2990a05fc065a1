#include "forms/lists.h"

#include <QScrollBar>

#include "folder_reader.h"
#include "list_accessibility.h"
#include "list_places.h"

namespace forms {

ListControl::ListControl(QWidget* parent) : QListWidget(parent)
{
    detail::useListAccessibility();
    // Every row is as high as the first, so that a large directory is laid out at once.
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
    setItemDelegate(new detail::RowDelegate(this));
}

int foldersBeingRead() { return detail::FolderReader::outstanding(); }

bool ListControl::reading() const { return reader_ && reader_->reading(); }

void ListControl::replaceRows(const QStringList& rows)
{
    const QString current = currentItem() ? currentItem()->text() : QString();
    const bool selected = currentItem() && currentItem()->isSelected();
    const int scrolled = verticalScrollBar()->value();
    clear();
    addItems(rows);
    if (current.isEmpty()) return;
    const int row = static_cast<int>(rows.indexOf(current));
    if (row < 0) return;
    setCurrentRow(row, selected ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
    verticalScrollBar()->setValue(scrolled);
}

void ListControl::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    detail::announceCurrent(*this, current);
}

void ListControl::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    detail::announceSelection(*this, selected, deselected);
}

}  // namespace forms
