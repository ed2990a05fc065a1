#pragma once
// The number of the RuntimeError that f throws, 0 when it throws none.

#include "automation/runtime_error.h"

template <typename F>
int errorOf(F&& f)
{
    try {
        f();
    } catch (const automation::RuntimeError& e) {
        return e.number();
    }
    return 0;
}
