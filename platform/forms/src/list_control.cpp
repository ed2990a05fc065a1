#include "forms/lists.h"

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
