#include "forms/lists.h"

#include <QKeyEvent>

#include "hostfs/listing.h"
#include "list_places.h"

namespace forms {

FileListBox::FileListBox(QWidget* parent, std::shared_ptr<hostfs::DriveTable> drives)
    : ListControl(parent), drives_(detail::tableOrHost(std::move(drives)))
{
    setAccessibleName(QStringLiteral("Files"));
    // A click on an entry counts each time, on the entry already selected too.
    connect(this, &QListWidget::itemClicked, this, [this] { emit clicked(); });

    const hostfs::Drive& current = drives_->currentDrive();
    relist(current.letter, current.currentDirectory, pattern_);
}

std::string FileListBox::path() const { return shown_.drivePath; }

void FileListBox::setPath(const std::string& path)
{
    const detail::Place place = detail::placeOf(*drives_, path);
    relist(place.drive, place.dir, pattern_);
}

std::string FileListBox::pattern() const { return pattern_; }

void FileListBox::setPattern(const std::string& patterns) { relist(shown_.drive, shown_.host, patterns); }

std::string FileListBox::fileName() const
{
    const QListWidgetItem* selected = currentItem();
    if (!selected || !selected->isSelected()) return {};
    return names_[static_cast<std::size_t>(row(selected))];
}

void FileListBox::keyPressEvent(QKeyEvent* event)
{
    // Moving the selection by keyboard selects the entry the way a click does.
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && currentItem() && currentItem()->isSelected()) emit clicked();
}

void FileListBox::relist(char drive, const std::filesystem::path& dir, const std::string& patterns)
{
    const hostfs::Drive& onDrive = detail::driveOf(*drives_, drive);
    const std::string drivePath = drives_->toDrivePath(onDrive, dir);
    std::vector<std::string> names =
        detail::listOnDrive(onDrive, drivePath, [&] { return hostfs::listFiles(dir, patterns); });

    QStringList rows;
    rows.reserve(static_cast<qsizetype>(names.size()));
    // Bytes that are no UTF-8 show as replacement characters; names_ keeps them as they are.
    for (const std::string& name : names) rows << QString::fromUtf8(name);

    clear();
    shown_ = {drive, dir, drivePath};
    pattern_ = patterns;
    names_ = std::move(names);
    addItems(rows);
}

}  // namespace forms
