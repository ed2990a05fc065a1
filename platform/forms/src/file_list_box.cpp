#include "forms/lists.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QKeyEvent>

#include "automation/runtime_error.h"
#include "folder_reader.h"
#include "forms/error_boundary.h"
#include "hostfs/listing.h"
#include "list_places.h"

namespace forms {

namespace {

// A file the user chose must be the one the list shows: its volume may have gone since it was
// listed (the mount table is read now, so no notice of it is waited for), and another may
// have taken its letter, a file of the same name under the old mount point too. Error 76
// names the path that is gone.
void checkShownVolume(hostfs::DriveTable& table, const ListedDirectory& shown, const std::string& name)
{
    table.reread();
    const auto& drives = table.drives();
    const bool there = std::any_of(drives.begin(), drives.end(), [&](const hostfs::Drive& d) {
        return d.letter == shown.drive && d.holds(shown.host);
    });
    if (there) return;
    const std::string path = shown.drivePath + (shown.drivePath.ends_with('\\') ? "" : "\\") + name;
    throw automation::RuntimeError::withDetail(automation::err::PathNotFound, path);
}

}  // namespace

FileListBox::FileListBox(QWidget* parent) : ListControl(parent)
{
    setAccessibleName(QStringLiteral("Files"));
    // A click on an entry counts each time, on the entry already selected too.
    connect(this, &QListWidget::itemClicked, this, &FileListBox::chose);
    // Qt raises it for the second press on the entry the first one pressed, which selected it.
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (item->isSelected()) emit playRequested();
    });

    reader_ =
        new detail::FolderReader(this, {
                                           [this](std::vector<std::string> names, bool complete) {
                                               show(wanted_, wantedPattern_, std::move(names), shownReading_, complete);
                                               shownReading_ = true;
                                           },
                                           [this](const automation::RuntimeError& error) {
                                               wanted_ = shown_;
                                               wantedPattern_ = pattern_;
                                               runEventProcedure(this, [&] { throw error; });
                                           },
                                       });

    const hostfs::DriveTable& drives = hostfs::hostDrives();
    const hostfs::Drive& current = drives.currentDrive();
    // The list stands on its first directory at once, however long that takes to answer.
    shown_ =
        wanted_ = {current.letter, current.currentDirectory, drives.toDrivePath(current, current.currentDirectory)};
    relist(current.letter, current.currentDirectory, pattern_);
}

std::string FileListBox::path() const { return shown_.drivePath; }

void FileListBox::setPath(const std::string& path)
{
    const detail::Place place = detail::placeOf(hostfs::hostDrives(), path);
    relist(place.drive, place.dir, wantedPattern_);
}

std::string FileListBox::pattern() const { return pattern_; }

void FileListBox::setPattern(const std::string& patterns) { relist(wanted_.drive, wanted_.host, patterns); }

std::string FileListBox::fileName() const
{
    const QListWidgetItem* selected = currentItem();
    if (!selected || !selected->isSelected()) return {};
    return names_[static_cast<std::size_t>(row(selected))];
}

bool FileListBox::selectName(const std::string& name)
{
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found == names_.end()) return false;
    setCurrentRow(static_cast<int>(found - names_.begin()), QItemSelectionModel::ClearAndSelect);
    return true;
}

void FileListBox::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool typing = typedAt_.isValid() && typedAt_.elapsed() < QApplication::keyboardInputInterval();
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (currentItem() && currentItem()->isSelected()) emit playRequested();
        event->accept();
        return;
    }
    if (plain && event->key() == Qt::Key_Space && !typing) {
        emit playPauseRequested();
        event->accept();
        return;
    }
    // What Qt's type-ahead takes as part of a name: printable text without a command modifier.
    const QString text = event->text();
    if (!text.isEmpty() && text.front().isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        typedAt_.start();
    // Moving the selection by keyboard selects the entry the way a click does.
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && currentItem() && currentItem()->isSelected()) chose();
}

void FileListBox::chose()
{
    if (runEventProcedure(this, [this] { checkShownVolume(hostfs::hostDrives(), shown_, fileName()); })) emit clicked();
}

void FileListBox::relist(char drive, const std::filesystem::path& dir, const std::string& patterns)
{
    const hostfs::DriveTable& drives = hostfs::hostDrives();
    const hostfs::Drive& onDrive = detail::driveOf(drives, drive);
    const ListedDirectory place{drive, dir, drives.toDrivePath(onDrive, dir)};
    // A read of that very listing under way shows it when it arrives.
    if (reading() && wanted_.drive == drive && wanted_.host == dir && wantedPattern_ == patterns) return;
    std::optional<detail::ReadOutcome> outcome = reader_->start(
        place.drivePath, [onDrive = hostfs::Drive(onDrive), place, patterns](const hostfs::ListingProgress& progress) {
            return detail::listOnDrive(onDrive, place.drivePath,
                                       [&] { return hostfs::listFiles(place.host, patterns, progress); });
        });
    if (outcome && outcome->error) {
        wanted_ = shown_;
        wantedPattern_ = pattern_;
        throw *outcome->error;
    }
    wanted_ = place;
    wantedPattern_ = patterns;
    shownReading_ = false;
    if (!outcome) return;
    show(place, patterns, std::move(outcome->names), false, true);
}

void FileListBox::show(const ListedDirectory& place, const std::string& patterns, std::vector<std::string> names,
                       bool more, bool whole)
{
    QStringList rows;
    rows.reserve(static_cast<qsizetype>(names.size()));
    // Bytes that are no UTF-8 show as replacement characters; names_ keeps them as they are.
    for (const std::string& name : names) rows << QString::fromUtf8(name);

    shown_ = place;
    pattern_ = patterns;
    names_ = std::move(names);
    // More of the same listing keeps the user's place in it.
    showRows(std::move(rows), more);
    if (whole) listedOnceIn(place.drivePath);
}

}  // namespace forms
