/*
 * Small helpers that set up a font and a widget's colours.
 */
#include "shell/look.h"

#include <QPalette>
#include <QWidget>

QFont designFont(const QString& family, double points, bool bold, bool italic)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void setColours(QWidget* widget, const QColor& text, const QColor& back)
{
    // Changing a copy of the widget's palette keeps its other roles.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Window, back);
    widget->setPalette(palette);
    // Without this a child widget would not fill its area with back.
    widget->setAutoFillBackground(true);
}
