/*
 * Gives a widget the application's palette and a filled background of its own, whatever colours
 * its parents carry.
 */
#include "forms/look.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace forms {

void usePlatformLook(QWidget* widget)
{
    const QPalette platform = QApplication::palette(widget);
    // Setting each brush marks its role as explicitly set; roles left unmarked would take the
    // parent's colours in setPalette.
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

}  // namespace forms
