#pragma once
// A "Lorrowin.MCIWnd" of the tests' own, registered in-process, so that Form1 can be loaded
// without the media control's library. It keeps every value put to it and counts the
// instances alive; it can be told to decline creation, which makes the class unavailable.

#include <map>

#include "forms/control_site.h"

class TestMediaControl : public forms::HostedControl {
public:
    explicit TestMediaControl(QWidget* parent);
    ~TestMediaControl() override;

    automation::Variant get(automation::DispId id) override;
    void put(automation::DispId id, const automation::Variant& value) override;
    void advise(automation::EventSink* sink) override { sink_ = sink; }

    // Registers the class; call once per process.
    static void registerClass();
    // While false, the site cannot create the class (error 429).
    static inline bool available = true;
    static inline int alive = 0;

private:
    std::map<automation::DispId, automation::Variant> values_;
    automation::EventSink* sink_ = nullptr;
};
