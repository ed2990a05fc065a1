/*
 * Serves a form's property reads and writes from maps in memory. A read uses up the values
 * scripted for its id before it falls back to the stored one, which a write replaces.
 */
#include "test_control.h"

#include "automation/runtime_error.h"
#include "mci/contract.h"

TestMediaControl::TestMediaControl(QWidget* parent) : forms::HostedControl(parent)
{
    // As the real control starts: no file open.
    values_[mci::dispid::Mode] = automation::Variant(std::int32_t(mci::Mode::NotOpen));
    ++alive;
}

TestMediaControl::~TestMediaControl() { --alive; }

automation::Variant TestMediaControl::get(automation::DispId id)
{
    reads.push_back(id);
    // Scripted 5, 6 over a stored 1 read as 5, 6, 1, 1.
    if (auto& queued = scripts_[id]; !queued.empty()) {
        automation::Variant next = queued.front();
        queued.pop_front();
        return next;
    }
    const auto found = values_.find(id);
    // An id neither stored nor scripted throws, so tests must set what the form reads.
    if (found == values_.end()) throw automation::RuntimeError(automation::err::NotSupported);
    return found->second;
}

void TestMediaControl::put(automation::DispId id, const automation::Variant& value)
{
    if (onPut) onPut(id, value);
    values_[id] = value;
}

void TestMediaControl::script(automation::DispId id, std::vector<automation::Variant> values)
{
    scripts_[id].assign(values.begin(), values.end());
}

void TestMediaControl::raise(int index, const automation::Variant& argument)
{
    if (sink_) sink_->onEvent(index, std::span<const automation::Variant>(&argument, 1));
}

void TestMediaControl::registerClass()
{
    // Availability is looked up at each creation, so tests can change it after registering.
    forms::ControlSite::registerClass(mci::kClassName, [](QWidget* parent) -> forms::HostedControl* {
        return available ? new TestMediaControl(parent) : nullptr;
    });
}
