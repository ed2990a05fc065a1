#include "test_control.h"

#include "automation/runtime_error.h"

TestMediaControl::TestMediaControl(QWidget* parent) : forms::HostedControl(parent) { ++alive; }

TestMediaControl::~TestMediaControl() { --alive; }

automation::Variant TestMediaControl::get(automation::DispId id)
{
    const auto found = values_.find(id);
    if (found == values_.end()) throw automation::RuntimeError(automation::err::NotSupported);
    return found->second;
}

void TestMediaControl::put(automation::DispId id, const automation::Variant& value) { values_[id] = value; }

void TestMediaControl::registerClass()
{
    forms::ControlSite::registerClass("Lorrowin.MCIWnd", [](QWidget* parent) -> forms::HostedControl* {
        return available ? new TestMediaControl(parent) : nullptr;
    });
}
