#include "forms/lists.h"

#include <algorithm>
#include <utility>

#include <QScopedValueRollback>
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

bool ListControl::reading() const { return (reader_ && reader_->reading()) || !waitingRows_.isEmpty(); }

void ListControl::showRows(QStringList rows, bool keepPlace)
{
    placeToKeep_.reset();
    listedWhole_ = false;
    wholeListingOf_.reset();
    if (keepPlace && currentItem())
        placeToKeep_ = Place{currentItem()->text(), currentItem()->isSelected(), verticalScrollBar()->value()};
    {
        const QScopedValueRollback clearing(clearingRows_, true);
        clear();
    }
    waitingRows_ = std::move(rows);
    addWaitingRows();
}

void ListControl::addWaitingRows()
{
    const qsizetype now = std::min(kRowsAtOnce, waitingRows_.size());
    addItems(waitingRows_.first(now));
    waitingRows_.remove(0, now);
    if (!waitingRows_.isEmpty()) {
        // The rows shown so far stay what they are: rows replaced meanwhile end this.
        QMetaObject::invokeMethod(
            this,
            [this, left = waitingRows_.size()] {
                if (waitingRows_.size() == left) addWaitingRows();
            },
            Qt::QueuedConnection);
        return;
    }
    keepPlace();
    if (wholeListingOf_) listedOnceIn(*std::exchange(wholeListingOf_, std::nullopt));
}

void ListControl::listedOnceIn(const std::string& path)
{
    if (!waitingRows_.isEmpty()) {
        wholeListingOf_ = path;
        return;
    }
    listedWhole_ = true;
    emit listed(path);
}

void ListControl::keepPlace()
{
    if (!placeToKeep_) return;
    const Place place = *std::exchange(placeToKeep_, std::nullopt);
    const QList<QListWidgetItem*> found = findItems(place.current, Qt::MatchExactly);
    if (found.isEmpty()) return;
    setCurrentItem(found.front(), place.selected ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
    verticalScrollBar()->setValue(place.scrolled);
}

void ListControl::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    if (clearingRows_) return;
    // The row Qt makes current as focus comes is no choice; focusInEvent takes it back.
    if (gettingFocus_ && selectionModel()->selectedRows().isEmpty()) return;
    detail::announceCurrent(*this, current);
}

void ListControl::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!clearingRows_) detail::announceSelection(*this, selected, deselected);
}

void ListControl::focusInEvent(QFocusEvent* event)
{
    const bool hadCurrent = currentIndex().isValid();
    gettingFocus_ = true;
    QListWidget::focusInEvent(event);
    gettingFocus_ = false;
    // With no row current, the list's first step goes to the first row and chooses it.
    if (!hadCurrent && selectionModel()->selectedRows().isEmpty())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    // After Qt's report of the list's own focus, which follows this: a reader speaks the row last.
    QMetaObject::invokeMethod(
        this, [this] { detail::announceCurrent(*this, currentIndex()); }, Qt::QueuedConnection);
}

}  // namespace forms
