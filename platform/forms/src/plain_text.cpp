/*
 * Shows tooltip text character for character, where Qt would render text that looks like markup as
 * rich text. The text is escaped and wrapped as HTML, and an event filter does the same for a
 * widget's own tooltip.
 */
#include "forms/plain_text.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

namespace forms {

namespace {

// Shows the tooltip of each widget it watches through showPlainToolTip.
class PlainToolTips : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // An empty tooltip goes on to the widget's own event handler, which is how PathLabel gets
        // to show its cut path.
        if (!widget || widget->toolTip().isEmpty()) return false;
        showPlainToolTip(static_cast<QHelpEvent*>(event)->globalPos(), widget->toolTip(), widget);
        return true;
    }
};

}  // namespace

QString richTextShowing(const QString& text)
{
    // Once escaped, a<b> shows its brackets; pre keeps runs of spaces and prevents wrapping.
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void showPlainToolTip(const QPoint& globalPos, const QString& text, QWidget* widget, const QRect& rect)
{
    QToolTip::showText(globalPos, richTextShowing(text), widget, rect);
}

void showToolTipAsPlainText(QWidget* widget)
{
    // One filter per widget, owned by it; asking twice changes nothing.
    static const char* const kShownPlain = "forms_plainToolTip";
    if (widget->property(kShownPlain).toBool()) return;
    widget->setProperty(kShownPlain, true);
    widget->installEventFilter(new PlainToolTips(widget));
}

}  // namespace forms
