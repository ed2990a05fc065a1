#pragma once
// The real media control, registered in-process before the window that hosts it is made: the
// fixtures derive from this ahead of their members. It plays through SDL (the dummy driver).

#include "forms/control_site.h"
#include "mci/contract.h"
#include "mediactl/mci_window.h"

struct WithRealControl {
    WithRealControl()
    {
        static const bool registered = [] {
            forms::ControlSite::registerClass(mci::kClassName,
                                              [](QWidget* parent) { return new mediactl::MciWindow(parent); });
            return true;
        }();
        (void)registered;
    }
};
