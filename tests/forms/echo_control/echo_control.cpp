// A control library with one class, Test.Echo: every property reads back what was last put,
// and each put raises event 0 with the id and the value.

#include <map>

#include <QObject>

#include "automation/runtime_error.h"
#include "forms/control_site.h"

namespace {

class EchoControl : public forms::HostedControl {
public:
    using HostedControl::HostedControl;

    automation::Variant get(automation::DispId id) override
    {
        const auto found = values_.find(id);
        if (found == values_.end()) throw automation::RuntimeError(automation::err::NotSupported);
        return found->second;
    }

    void put(automation::DispId id, const automation::Variant& value) override
    {
        values_[id] = value;
        if (sink_) {
            const automation::Variant args[] = {static_cast<std::int32_t>(id), value};
            sink_->onEvent(0, args);
        }
    }

    void advise(automation::EventSink* sink) override { sink_ = sink; }

private:
    std::map<automation::DispId, automation::Variant> values_;
    automation::EventSink* sink_ = nullptr;
};

}  // namespace

class EchoFactory : public QObject, public forms::ControlFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MELLORIN_CONTROL_FACTORY_IID FILE "echo_control.json")
    Q_INTERFACES(forms::ControlFactory)
public:
    forms::HostedControl* create(const QString& className, QWidget* parent) override
    {
        return className == QStringLiteral("Test.Echo") ? new EchoControl(parent) : nullptr;
    }
};

#include "echo_control.moc"
