#include "shell/look.h"

#include <QApplication>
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
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Window, back);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void usePlatformLook(QWidget* widget)
{
    const QPalette platform = QApplication::palette(widget);
    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            if (role != QPalette::NoRole) {
                const auto colorRole = static_cast<QPalette::ColorRole>(role);
                palette.setBrush(group, colorRole, platform.brush(group, colorRole));
            }
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}
