#include "forms/lists.h"

#include <algorithm>

#include <QKeyEvent>

#include "folder_reader.h"
#include "forms/error_boundary.h"
#include "hostfs/listing.h"
#include "list_places.h"

namespace forms {

namespace {
constexpr int kIndentPixels = 12;
}

// Draws each row as a folder indented by its depth: open folders from the root down to the
// current directory, closed ones for its subdirectories one level further in. Icons and
// indents follow from the row, so that listing a large directory stores nothing per row.
class DirListBox::FolderDelegate : public detail::RowDelegate {
public:
    explicit FolderDelegate(DirListBox* box)
        : detail::RowDelegate(box),
          box_(box),
          open_(box->style()->standardIcon(QStyle::SP_DirOpenIcon)),
          closed_(box->style()->standardIcon(QStyle::SP_DirClosedIcon))
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented = option;
        indented.rect.setLeft(indented.rect.left() + indent(index));
        detail::RowDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return detail::RowDelegate::sizeHint(option, index) + QSize(indent(index), 0);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        detail::RowDelegate::initStyleOption(option, index);
        option->icon = index.row() <= box_->depth_ ? open_ : closed_;
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = box_->iconSize().isValid() ? box_->iconSize() : option->decorationSize;
    }

private:
    int indent(const QModelIndex& index) const { return kIndentPixels * std::min(index.row(), box_->depth_ + 1); }

    DirListBox* box_;
    QIcon open_;
    QIcon closed_;
};

DirListBox::DirListBox(QWidget* parent) : ListControl(parent)
{
    setAccessibleName(QStringLiteral("Directories"));
    setItemDelegate(new FolderDelegate(this));
    // Double-click opens whatever the style says about single-click activation.
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { openRow(row(item)); });

    reader_ = new detail::FolderReader(this, {
                                                 [this](std::vector<std::string> children, bool complete) {
                                                     const bool first = !shownReading_;
                                                     shownReading_ = true;
                                                     show(reading_, std::move(children), first, complete);
                                                     if (first) emit changed();
                                                 },
                                                 [this](const automation::RuntimeError& error) {
                                                     runEventProcedure(this, [&] { throw error; });
                                                     emit failed();
                                                 },
                                             });

    const hostfs::DriveTable& drives = hostfs::hostDrives();
    const hostfs::Drive& current = drives.currentDrive();
    // The list stands on its first directory at once, however long that takes to answer.
    shown_ = {current.letter, current.currentDirectory, drives.toDrivePath(current, current.currentDirectory)};
    showDirectory(current.letter, current.currentDirectory);
}

std::string DirListBox::path() const { return shown_.drivePath; }

void DirListBox::setPath(const std::string& path)
{
    const detail::Place place = detail::placeOf(hostfs::hostDrives(), path);
    showDirectory(place.drive, place.dir);
}

void DirListBox::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
        openRow(currentRow());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void DirListBox::showDirectory(char drive, const std::filesystem::path& dir)
{
    const hostfs::DriveTable& drives = hostfs::hostDrives();
    const hostfs::Drive& onDrive = detail::driveOf(drives, drive);
    const ListedDirectory place{drive, dir, drives.toDrivePath(onDrive, dir)};
    // A read of that very directory under way raises changed() when it arrives.
    if (reading() && reading_.drive == drive && reading_.host == dir) return;
    std::optional<detail::ReadOutcome> outcome = reader_->start(
        place.drivePath, [onDrive = hostfs::Drive(onDrive), place](const hostfs::ListingProgress& progress) {
            return detail::listOnDrive(onDrive, place.drivePath,
                                       [&] { return hostfs::listDirectories(place.host, progress); });
        });
    reading_ = place;
    shownReading_ = false;
    if (!outcome) return;
    if (outcome->error) throw *outcome->error;
    show(place, std::move(outcome->names), true, true);
    emit changed();
}

void DirListBox::show(const ListedDirectory& place, std::vector<std::string> children, bool first, bool whole)
{
    // The rows: the root, each directory down to dir, then dir's subdirectories. The names
    // down to dir are those of its drive path ("c:\home\ann").
    QStringList rows;
    rows.reserve(static_cast<qsizetype>(children.size()) + 8);
    rows << QString::fromUtf8(std::string{place.drive} + ":\\");
    if (place.drivePath.size() > 3)
        for (const QString& name : QString::fromUtf8(place.drivePath.substr(3)).split(QLatin1Char('\\'))) rows << name;
    const int depth = static_cast<int>(rows.size()) - 1;
    for (const std::string& child : children) rows << QString::fromUtf8(child);

    depth_ = depth;
    shown_ = place;
    children_ = std::move(children);
    // More of the same directory keeps the user's place in it.
    showRows(std::move(rows), !first);
    if (first) {
        setCurrentRow(depth_);
        scrollToItem(item(depth_));
    }
    if (whole) listedOnceIn(place.drivePath);
}

void DirListBox::openRow(int row)
{
    if (row < 0 || row >= count()) return;
    runEventProcedure(this, [&] {
        std::filesystem::path target;
        if (row > depth_) {
            target = shown_.host / hostfs::hostName(children_[static_cast<std::size_t>(row - depth_ - 1)]);
        } else {
            // The drive path cut after the row'th name; row 0 is the root.
            std::size_t end = 3;
            const std::string& path = shown_.drivePath;
            for (int level = 0; level < row; ++level) end = std::min(path.find('\\', end + 1), path.size());
            // The drive's volume may have gone since: the table then names it.
            target = detail::placeOf(hostfs::hostDrives(), shown_.drivePath.substr(0, end)).dir;
        }
        showDirectory(shown_.drive, target);
    });
}

}  // namespace forms
