// The control library's entry point: the host finds it in its controls folder by the factory
// interface id and asks it for mci::kClassName; plugin.json, which names the class to the
// host's registry, is made from the same name when the control is built.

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
        if (className != QLatin1String(mci::kClassName)) return nullptr;
        return new MciWindow(parent);
    }
};

}  // namespace mediactl

#include "plugin.moc"
