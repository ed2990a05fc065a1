/*
 * Shows a path on one line, shortened to the label's width by leaving out folders before the file
 * name. The label's text stays the whole path: shortening happens at each paint, so a resize needs
 * no update, and the tooltip can give the path in full.
 */
#include "forms/path_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "forms/plain_text.h"

namespace forms {

QString elidedPath(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width) return path;
    const QChar separator = QLatin1Char('\\');
    const QStringList names = path.split(separator);
    const QString ellipsis = QString(separator) + QChar(0x2026) + separator;
    // Drops folders from the right, at least one: c:\a\b\f.txt tries c:\a\…\f.txt with kept 2,
    // then c:\…\f.txt with kept 1.
    for (qsizetype kept = names.size() - 2; kept >= 1; --kept) {
        const QString candidate = names.mid(0, kept).join(separator) + ellipsis + names.last();
        if (metrics.horizontalAdvance(candidate) <= width) return candidate;
    }
    // Every folder goes before any of the name does.
    const QString nameOnly = QString(QChar(0x2026)) + separator + names.last();
    if (names.size() > 1 && metrics.horizontalAdvance(nameOnly) <= width) return nameOnly;
    return metrics.elidedText(names.last(), Qt::ElideMiddle, width);
}

PathLabel::PathLabel(QWidget* parent) : QLabel(parent)
{
    // A path is a name from outside: shown as it is, never read as markup.
    setTextFormat(Qt::PlainText);
    showToolTipAsPlainText(this);
}

QString PathLabel::shownText() const
{
    return elidedPath(text(), fontMetrics(), contentsRect().width() - 2 * margin());
}

bool PathLabel::event(QEvent* event)
{
    // A tooltip set on the label takes precedence over the path.
    if (event->type() != QEvent::ToolTip || !toolTip().isEmpty()) return QLabel::event(event);
    if (isCut())
        showPlainToolTip(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    else
        QToolTip::hideText();
    return true;
}

void PathLabel::paintEvent(QPaintEvent* event)
{
    // An uncut path is left to QLabel; a cut one is drawn here, since QLabel would paint the whole
    // text().
    if (!isCut()) return QLabel::paintEvent(event);
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

}  // namespace forms
