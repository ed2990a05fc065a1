// The control library's entry point: the host finds it in its controls folder by the factory
// interface id and asks it for Lorrowin.MCIWnd by class name.

#include <QObject>

#include "forms/control_site.h"
#include "mediactl/mci_window.h"

namespace mediactl {

class MciControlFactory : public QObject, public forms::ControlFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MELLORIN_CONTROL_FACTORY_IID FILE "plugin.json")
    Q_INTERFACES(forms::ControlFactory)
public:
    forms::HostedControl* create(const QString& className, QWidget* parent) override
    {
        // Class names compare as registered class names do: without regard to case.
        if (className.compare(QLatin1String(kClassName), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new MciWindow(parent);
    }
};

}  // namespace mediactl

#include "plugin.moc"
