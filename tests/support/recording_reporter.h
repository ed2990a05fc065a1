#pragma once
// An error reporter that keeps the reports instead of showing message boxes, installed for as
// long as it lives.

#include <vector>

#include "forms/error_boundary.h"

class RecordingReporter : public forms::ErrorReporter {
public:
    RecordingReporter() : previous_(forms::setErrorReporter(this)) {}
    ~RecordingReporter() override { forms::setErrorReporter(previous_); }

    void report(const automation::RuntimeError& error) override { reports.push_back(error); }

    std::vector<int> numbers() const
    {
        std::vector<int> out;
        for (const auto& e : reports) out.push_back(e.number());
        return out;
    }

    std::vector<automation::RuntimeError> reports;

private:
    forms::ErrorReporter* previous_;
};
