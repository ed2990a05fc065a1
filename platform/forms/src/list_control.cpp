#include "forms/lists.h"

#include <QKeyEvent>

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
    installEventFilter(this);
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

void ListControl::focusInEvent(QFocusEvent* event)
{
    QListWidget::focusInEvent(event);
    // After Qt's report of the list's own focus, which follows this: a reader speaks the row last.
    QMetaObject::invokeMethod(this, [this] { detail::announceCurrent(*this, currentIndex()); }, Qt::QueuedConnection);
}

bool ListControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool step = (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && key->modifiers() == Qt::NoModifier;
        // With no row current, the list's own step goes to the first row and chooses it.
        if (step && currentRow() == 0 && selectionModel()->selectedRows().isEmpty())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    return QListWidget::eventFilter(watched, event);
}

}  // namespace forms
