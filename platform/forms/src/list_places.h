#pragma once
// What the three list controls share: where a path text leads in a drive table, how a
// failed listing is reported, and how their rows show a cut text whole.

#include <filesystem>
#include <string>
#include <utility>

#include <QStyledItemDelegate>

#include "automation/runtime_error.h"
#include "hostfs/drives.h"

namespace forms::detail {

struct Place {
    char drive;                 // its letter
    std::filesystem::path dir;  // host directory
};

// A directory path ("d:\music") or a drive designation ("d:", "d: [/media/x]"), which stands
// for that drive's current directory. Error 68 for a designation of no drive, 76 for a path that
// is malformed or on no drive; each names the text.
Place placeOf(const hostfs::DriveTable& table, const std::string& text);

// The drive of that letter; error 68 naming it when the table no longer has it.
const hostfs::Drive& driveOf(const hostfs::DriveTable& table, char letter);

// The error of a listing of drivePath, named: "Path/File access error: c:\home\ann\secret:
// permission denied". A directory that is not found because its whole drive went away is
// error 68 "Device unavailable: e: [/media/ann/USB]" rather than 76.
automation::RuntimeError listingFailure(const automation::RuntimeError& error, const hostfs::Drive& drive,
                                        const std::string& drivePath);

template <typename Listing>
auto listOnDrive(const hostfs::Drive& drive, const std::string& drivePath, Listing&& listing)
{
    try {
        return std::forward<Listing>(listing)();
    } catch (const automation::RuntimeError& e) {
        throw listingFailure(e, drive, drivePath);
    }
}

// Draws rows as the style does; a row whose text does not show whole, cut short or running
// past the list's edge, has it whole as its tooltip.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace forms::detail
