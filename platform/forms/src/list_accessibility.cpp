#include "list_accessibility.h"

#include <array>

#include <QAccessibleWidget>
#include <QHash>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPointer>

#include "accessible_factory.h"
#include "forms/lists.h"

namespace forms::detail {

namespace {

// One row of a list, as long as the row exists.
class RowAccessible : public QAccessibleInterface {
public:
    RowAccessible(QListWidget* list, const QModelIndex& index) : list_(list), index_(index) {}

    int row() const { return index_.row(); }
    const QListWidget* list() const { return list_; }

    bool isValid() const override { return list_ && index_.isValid(); }
    // No QObject stands behind a row, so Qt cannot find its interface by object: it has to be
    // registered explicitly, and events are built from the interface itself.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid() || kind != QAccessible::Name) return {};
        return index_.data(Qt::DisplayRole).toString();
    }

    QRect rect() const override
    {
        if (!isValid()) return {};
        // Clipped to the viewport: a row 20 pixels high with its top 8 scrolled away reports the
        // remaining 12, and a row out of view an empty rectangle.
        const QRect shown = list_->visualRect(index_) & list_->viewport()->rect();
        return QRect(list_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = list_->selectionModel()->isSelected(index_);
        // Focus follows the current row, selected or not, and only while the list itself has the
        // keyboard focus.
        state.focused = list_->hasFocus() && list_->currentIndex() == QModelIndex(index_);
        state.active = state.focused;
        // Scrolled out of view is offscreen; invisible is kept for a list that is itself not
        // visible.
        if (!list_->viewport()->rect().intersects(list_->visualRect(index_))) state.offscreen = true;
        if (!list_->isVisible()) state.invisible = true;
        return state;
    }

private:
    // Becomes null when the list is destroyed, so a row interface still held elsewhere turns
    // invalid instead of dangling.
    QPointer<QListWidget> list_;
    // Moves with its entry when rows are inserted or removed above it, and becomes invalid when
    // the entry is removed, as clear() does. A plain QModelIndex would do neither.
    QPersistentModelIndex index_;
};

// A list of one column to the table interface as well: the bridge then tells a reader that the
// list manages its descendants (it says which row is current and selected), so that a reader
// takes the count of rows without walking a hundred thousand of them.
class ListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ListAccessible(QListWidget* list) : QAccessibleWidget(list, QAccessible::List)
    {
        // Rows that go take their interfaces with them at once: one left in the cache would
        // answer a reader that asks about it, late, as an invalid object. (A row that only
        // moves keeps its interface, which follows it.)
        const QAbstractItemModel* model = list->model();
        modelWatch_ = {
            QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset,
                             [this] { forgetRows([](int) { return true; }); }),
            QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved,
                             [this](const QModelIndex&, int first, int last) {
                                 forgetRows([first, last](int row) { return row >= first && row <= last; });
                             }),
        };
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the table part lies at another address than the
        // object, and the caller gets only a void pointer.
        if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Cell (n, 0) is the same interface as child n, so both views of the list agree.
    QAccessibleInterface* cellAt(int row, int column) const override { return column == 0 ? child(row) : nullptr; }
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int columnCount() const override { return 1; }
    int rowCount() const override { return list()->count(); }
    int selectedCellCount() const override { return selectedRowCount(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(list()->selectionModel()->selectedRows().size()); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        for (const int row : selectedRows()) cells << rowInterface(row);
        return cells;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        for (const QModelIndex& index : list()->selectionModel()->selectedRows()) rows << index.row();
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return list()->selectionModel()->isRowSelected(row, {}); }
    // Choosing rows stays with the user's keys and clicks, which raise the list's events.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Nothing to update: the counts are read from the list each time, and rowInterface() checks a
    // kept row before handing it out.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    ~ListAccessible() override
    {
        for (const QMetaObject::Connection& c : modelWatch_) QObject::disconnect(c);
        for (const QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return list()->count(); }

    // A list with rows and none chosen says so, as focus comes to it with no row current.
    QString text(QAccessible::Text kind) const override
    {
        const QString own = QAccessibleWidget::text(kind);
        if (kind != QAccessible::Description || !own.isEmpty() || list()->count() == 0 ||
            list()->selectionModel()->hasSelection())
            return own;
        return QStringLiteral("Nothing selected");
    }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= list()->count()) return nullptr;
        return rowInterface(index);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The child may be an interface of any kind; one of another list, or whose entry is gone,
        // gives -1.
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        if (!row || row->list() != list() || !row->isValid()) return -1;
        return row->row();
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Readers give screen coordinates, while indexAt() expects those of the viewport. A point
        // below the last row hits no child.
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? rowInterface(index.row()) : nullptr;
    }

    // The interface of a row, made when first asked for and kept while the row shows the same
    // entry. Interfaces of rows long out of view are let go, so that scrolling through a large
    // list keeps no more of them than a few screens' worth.
    QAccessibleInterface* rowInterface(int row) const
    {
        if (const auto known = rows_.constFind(row); known != rows_.constEnd()) {
            auto* iface = static_cast<RowAccessible*>(QAccessible::accessibleInterface(*known));
            // The number must match as well: if an entry kept under 5 has a row inserted above it,
            // its index now says 6, so a request for row 5 drops it and makes a new interface.
            if (iface && iface->isValid() && iface->row() == row) return iface;
            QAccessible::deleteAccessibleInterface(*known);
            rows_.erase(known);
        }
        const QModelIndex index = list()->model()->index(row, 0);
        if (!index.isValid()) return nullptr;
        // Done before the new interface is made, so that one survives even if its own row is out
        // of view. The size may reach 513 before the next new row sets this off.
        if (rows_.size() > kKeptRows) forgetRowsOutOfView();
        auto* iface = new RowAccessible(list(), index);
        // Registering hands the object over to Qt's cache; only the id is kept here.
        rows_.insert(row, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }

private:
    static constexpr qsizetype kKeptRows = 512;

    QListWidget* list() const { return static_cast<QListWidget*>(widget()); }

    // The first and last rows at least partly in view; -1, -1 when none is.
    std::pair<int, int> rowsInView() const
    {
        const QRect area = list()->viewport()->rect();
        const QModelIndex top = list()->indexAt(area.topLeft());
        if (!top.isValid()) return {-1, -1};
        const QModelIndex bottom = list()->indexAt(QPoint(area.left(), area.bottom()));
        // No row at the bottom edge means that the list ends above it: three rows in a viewport
        // with room for ten give 0 and 2.
        return {top.row(), bottom.isValid() ? bottom.row() : list()->count() - 1};
    }

    void forgetRowsOutOfView() const
    {
        const auto [first, last] = rowsInView();
        forgetRows([first, last](int row) { return row < first || row > last; });
    }

    // Lets go of the interfaces of the rows for which gone(row) holds.
    template <typename Gone>
    void forgetRows(Gone gone) const
    {
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (!gone(it.key())) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(it.value());
            it = rows_.erase(it);
        }
    }

    mutable QHash<int, QAccessible::Id> rows_;
    std::array<QMetaObject::Connection, 2> modelWatch_;
};

QAccessibleInterface* listFactory(const QString& className, QObject* object)
{
    const auto* list = qobject_cast<ListControl*>(object);
    // Asked once per class from the object's own upwards: answer for its own class.
    if (!list || className != QLatin1String(object->metaObject()->className())) return nullptr;
    return new ListAccessible(static_cast<QListWidget*>(object));
}

RowAccessible* rowOf(QListWidget& list, const QModelIndex& index)
{
    // A list that is no ListControl has an interface of another type; the cast then gives null and
    // nothing is announced.
    auto* iface = dynamic_cast<ListAccessible*>(QAccessible::queryAccessibleInterface(&list));
    return iface && index.isValid() ? static_cast<RowAccessible*>(iface->rowInterface(index.row())) : nullptr;
}

}  // namespace

void useListAccessibility() { installAccessibleFactoryOnce<listFactory>(); }

void announceCurrent(QListWidget& list, const QModelIndex& current)
{
    // Returns before any interface is built when no assistive technology is listening. A change in
    // a list without focus is not lost: focusInEvent announces the current row later.
    if (!QAccessible::isActive() || !list.hasFocus()) return;
    if (RowAccessible* row = rowOf(list, current)) {
        QAccessibleEvent event(row, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void announceSelection(QListWidget& list, const QItemSelection& selected, const QItemSelection& deselected)
{
    if (!QAccessible::isActive()) return;
    const std::pair<QModelIndexList, QAccessible::Event> changes[] = {
        {selected.indexes(), QAccessible::SelectionAdd},
        {deselected.indexes(), QAccessible::SelectionRemove},
    };
    for (const auto& [indexes, kind] : changes) {
        // Only the first index of each change is announced, and an empty change yields an invalid
        // index and so no event. Moving the selection from row 3 to row 4 sends SelectionAdd for
        // 4, then SelectionRemove for 3.
        if (RowAccessible* row = rowOf(list, indexes.value(0))) {
            QAccessibleEvent event(row, kind);
            QAccessible::updateAccessibility(&event);
        }
    }
}

}  // namespace forms::detail
