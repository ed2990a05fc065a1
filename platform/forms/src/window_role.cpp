#include "forms/window_role.h"

#include <QAccessibleWidget>
#include <QWidget>

#include "accessible_factory.h"

namespace forms {

namespace {

QAccessibleInterface* windowFactory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->isWindow()) return nullptr;
    const QMetaObject* own = widget->metaObject();
    // Asked once per class from the object's own upwards: answer for its own class only.
    if (className != QLatin1String(own->className()) || own->superClass() != &QWidget::staticMetaObject) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

void presentWindowsAsWindows() { detail::installAccessibleFactoryOnce<windowFactory>(); }

}  // namespace forms
