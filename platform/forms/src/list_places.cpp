#include "list_places.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

#include "forms/plain_text.h"

namespace forms::detail {

using automation::RuntimeError;
using automation::standardDescription;
namespace err = automation::err;

Place placeOf(const hostfs::DriveTable& table, const std::string& text)
{
    const bool designation = text.size() >= 2 && text[1] == ':' && (text.size() == 2 || text[2] == ' ');
    std::filesystem::path host;
    if (!designation) {
        // toHostPath first, so that a malformed path is 76 rather than an unknown drive.
        try {
            host = table.toHostPath(text);
        } catch (const RuntimeError& e) {
            throw RuntimeError::withDetail(e.number(), text);
        }
    }
    const hostfs::Drive& drive = table.driveOf(text);
    // A designation of a volume that went away names it, even where another took its letter.
    if (designation && text.size() > 2 && text != drive.designation())
        throw RuntimeError::withDetail(err::DeviceUnavailable, text);
    return {drive.letter, designation ? drive.currentDirectory : std::move(host)};
}

const hostfs::Drive& driveOf(const hostfs::DriveTable& table, char letter)
{
    return table.driveOf(std::string{letter, ':'});
}

RuntimeError listingFailure(const RuntimeError& error, const hostfs::Drive& drive, const std::string& drivePath)
{
    if (error.number() == err::PathNotFound && !drive.available())
        return RuntimeError::withDetail(err::DeviceUnavailable, drive.designation());
    // The listing's own description is the standard one, then the host's reason.
    const std::string standard = standardDescription(error.number());
    const std::string& given = error.description();
    const std::string reason = given.rfind(standard, 0) == 0 ? given.substr(standard.size()) : ": " + given;
    return RuntimeError::withDetail(error.number(), drivePath + reason);
}

bool RowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                            const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    const QWidget* widget = shown.widget ? shown.widget : view;
    const QRect textArea =
        widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &shown, widget) & view->viewport()->rect();
    // The style keeps a margin on either side of the text.
    const int margin = widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &shown, widget) + 1;
    const bool cut = shown.fontMetrics.horizontalAdvance(shown.text) > textArea.width() - 2 * margin;
    if (cut)
        showPlainToolTip(event->globalPos(), shown.text, view->viewport(), option.rect);
    else
        QToolTip::hideText();
    return true;
}

}  // namespace forms::detail
