#include "forms/lists.h"

#include <algorithm>
#include <cctype>

#include <QAbstractItemView>
#include <QAccessible>
#include <QSocketNotifier>
#include <QTimer>

#include "automation/runtime_error.h"
#include "forms/error_boundary.h"
#include "list_places.h"

namespace forms {

namespace {

bool sameDrive(const hostfs::Drive& a, const hostfs::Drive& b)
{
    return a.letter == b.letter && a.mountPoint == b.mountPoint;
}

// A reader hears the drive chosen in the closed box as the focus on its row of the box's list,
// as it hears a row it moves to in an open one. Qt's own report, a new name of the box, is one
// that readers pass over for a combo box (it is redundant where the box offers its selection,
// which Qt 6.4's bridge does not).
void announceChosen(QComboBox& box)
{
    if (!QAccessible::isActive() || !box.hasFocus() || box.view()->isVisible()) return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(box.view());
    QAccessibleTableInterface* rows = list ? list->tableInterface() : nullptr;
    QAccessibleInterface* row = rows ? rows->cellAt(box.currentIndex(), 0) : nullptr;
    if (!row) return;
    QAccessibleEvent event(row, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

DriveListBox::DriveListBox(QWidget* parent) : QComboBox(parent), watch_(std::make_unique<hostfs::MountWatch>())
{
    setAccessibleName(QStringLiteral("Drives"));
    rows_ = hostfs::hostDrives().drives();
    showRows();
    setDrive(hostfs::hostDrives().currentDrive().designation());

    if (watch_->descriptor() >= 0) {
        mountsChanged_ = new QSocketNotifier(watch_->descriptor(), QSocketNotifier::Exception, this);
        // Inside the error boundary, as event procedures run: a reread that fails is reported
        // and never reaches Qt's event loop.
        connect(mountsChanged_, &QSocketNotifier::activated, this, [this] {
            static const char procedure = 0;
            runEventProcedure(&procedure, [this] { mountsChanged(); });
        });
        rereadDue_ = new QTimer(this);
        rereadDue_->setObjectName(QStringLiteral("mountRereadDue"));
        rereadDue_->setSingleShot(true);
        connect(rereadDue_, &QTimer::timeout, this, [this] {
            static const char procedure = 0;
            runEventProcedure(&procedure, [this] { refresh(); });
        });
    }
    // activated comes only from the user's choice, by mouse or keyboard, never from setDrive.
    connect(this, &QComboBox::activated, this, [this](int row) {
        announceChosen(*this);
        const hostfs::Drive& drive = rows_[static_cast<std::size_t>(row)];
        if (sameDrive(drive, chosen_)) return;
        chosen_ = drive;
        setPlaceholderText(QString());
        emit changed();
    });
}

DriveListBox::~DriveListBox()
{
    // The notifier goes before the watch closes the descriptor it listens on.
    delete mountsChanged_;
}

std::string DriveListBox::drive() const { return chosen_.designation(); }

void DriveListBox::setDrive(const std::string& designation)
{
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const hostfs::Drive& d) {
        return designation.size() >= 2 && designation[1] == ':' && d.letter == std::tolower(designation[0]);
    });
    if (row == rows_.end())
        throw automation::RuntimeError::withDetail(automation::err::DeviceUnavailable,
                                                   hostfs::driveNamedBy(designation));
    chosen_ = *row;
    setPlaceholderText(QString());
    setCurrentIndex(static_cast<int>(row - rows_.begin()));
}

void DriveListBox::mountsChanged()
{
    // A read is due: it will see this change too.
    if (rereadDue_->isActive()) return;
    // Bursts of mount changes cost at most one read per kMountRereadMs. The first change, with no
    // read before it, is read at once; one that comes 200 ms after a read waits for the remaining
    // kMountRereadMs - 200.
    const qint64 since = lastRead_.isValid() ? lastRead_.elapsed() : kMountRereadMs;
    if (since >= kMountRereadMs)
        refresh();
    else
        rereadDue_->start(int(kMountRereadMs - since));
}

void DriveListBox::refresh()
{
    lastRead_.start();
    if (rereadDue_) rereadDue_->stop();
    hostfs::DriveTable& drives = hostfs::hostDrives();
    drives.reread();
    std::vector<hostfs::Drive> rows = drives.drives();
    if (std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(), sameDrive)) return;
    rows_ = std::move(rows);
    showRows();
    const auto row =
        std::find_if(rows_.begin(), rows_.end(), [&](const hostfs::Drive& d) { return sameDrive(d, chosen_); });
    if (row != rows_.end()) {
        setCurrentIndex(static_cast<int>(row - rows_.begin()));
        return;
    }
    // Gone: the box still names it (a placeholder is no row), whatever took its letter.
    setPlaceholderText(QString::fromUtf8(chosen_.designation()));
    setCurrentIndex(-1);
}

void DriveListBox::showPopup()
{
    refresh();
    QComboBox::showPopup();
}

void DriveListBox::showRows()
{
    // Clearing also drops the current row, so callers set it again afterwards.
    clear();
    for (const hostfs::Drive& drive : rows_) addItem(QString::fromUtf8(drive.designation()));
}

}  // namespace forms
