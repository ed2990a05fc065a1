#pragma once
// A "Lorrowin.MCIWnd" of the tests' own, registered in-process, so that Form1 can be loaded
// without the media control's library. It keeps every value put to it and counts the
// instances alive; it can be told to decline creation, which makes the class unavailable.

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "forms/control_site.h"

class TestMediaControl : public forms::HostedControl {
public:
    explicit TestMediaControl(QWidget* parent);
    ~TestMediaControl() override;

    automation::Variant get(automation::DispId id) override;
    void put(automation::DispId id, const automation::Variant& value) override;
    void advise(automation::EventSink* sink) override { sink_ = sink; }

    // What get returns for id from now on; a script of values is returned first, one a read.
    void set(automation::DispId id, const automation::Variant& value) { values_[id] = value; }
    void script(automation::DispId id, std::vector<automation::Variant> reads);
    // Runs before every put is stored; it may throw to refuse the value.
    std::function<void(automation::DispId, const automation::Variant&)> onPut;
    // Every id read, in order.
    std::vector<automation::DispId> reads;
    // Raises event index of the control's event set, as the control would.
    void raise(int index, const automation::Variant& argument);

    // Registers the class; call once per process.
    static void registerClass();
    // While false, the site cannot create the class (error 429).
    static inline bool available = true;
    static inline int alive = 0;

private:
    std::map<automation::DispId, automation::Variant> values_;
    std::map<automation::DispId, std::deque<automation::Variant>> scripts_;
    automation::EventSink* sink_ = nullptr;
};
