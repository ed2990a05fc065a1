#pragma once
// What a label or a tooltip puts on the screen, as text: rich text is read as Qt reads it, so a
// name shown as markup ("<b>B.wav" drawn as a bold "B.wav") does not pass for the name.

#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

namespace testsupport {

inline QString shownText(const QString& text, Qt::TextFormat format)
{
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString shownBy(const QLabel& label) { return shownText(label.text(), label.textFormat()); }

// The tooltip shown now (Qt guesses whether a tip is rich text).
inline QString shownToolTip() { return shownText(QToolTip::text(), Qt::AutoText); }

}  // namespace testsupport
