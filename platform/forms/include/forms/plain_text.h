#pragma once
// Texts that come from outside the program (names of files, folders and volumes, paths, what a
// control reports, error descriptions that hold them) are shown as they are, never read as
// markup: a name "<img src=ff>.wav" shows those characters and makes nothing open "ff".
// Labels and message boxes take Qt::PlainText; a tooltip has no such setting (Qt reads any text
// that looks like markup as rich text), so these show it through rich text that holds the text
// escaped, with its spaces and line breaks kept. UI thread only.

#include <QPoint>
#include <QRect>
#include <QString>

#include "platform_export.h"

class QWidget;

namespace forms {

// Rich text that shows text exactly as it is.
PLATFORM_EXPORT QString richTextShowing(const QString& text);

// QToolTip::showText for a text from outside.
PLATFORM_EXPORT void showPlainToolTip(const QPoint& globalPos, const QString& text, QWidget* widget,
                                      const QRect& rect = {});

// The widget's own toolTip() is shown as plain text from now on; toolTip() itself, and with it
// what a screen reader hears, stays the text as it is.
PLATFORM_EXPORT void showToolTipAsPlainText(QWidget* widget);

}  // namespace forms
