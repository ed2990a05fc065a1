#pragma once
// The value that crosses a dispatch interface, and the conversions the program applies to it.
// Conversions follow the classic Basic run time: numbers round half to even into integers,
// text is read and written with the decimal separator of the user's regional settings.

#include <cstdint>
#include <string>
#include <variant>

#include "platform_export.h"

namespace automation {

// The number format of the user's regional settings. Only the decimal separator matters here:
// the run time writes no thousands separators.
struct PLATFORM_EXPORT Regional {
    std::string decimalSeparator = ".";

    // Read once from the process's locale environment (LC_ALL, LC_NUMERIC, LANG).
    static const Regional& user();
};

class PLATFORM_EXPORT Variant {
public:
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    using Value = std::variant<Empty, std::int32_t, double, std::string, bool>;

    Variant() = default;
    Variant(std::int32_t v) : value_(v) {}
    Variant(double v) : value_(v) {}
    Variant(bool v) : value_(v) {}
    Variant(std::string v) : value_(std::move(v)) {}
    Variant(const char* v) : value_(std::string(v)) {}

    const Value& value() const { return value_; }
    bool isEmpty() const { return std::holds_alternative<Empty>(value_); }
    bool operator==(const Variant&) const = default;

private:
    Value value_;
};

// To a 32-bit signed integer. Doubles round half to even; out of range is error 6 "Overflow";
// text that is not a number is error 13 "Type mismatch"; empty is 0; true is -1.
PLATFORM_EXPORT std::int32_t toInt32(const Variant& v, const Regional& regional = Regional::user());

// To a double. Text is read with the regional decimal separator; not a number is error 13.
PLATFORM_EXPORT double toDouble(const Variant& v, const Regional& regional = Regional::user());

// To text. A double is written with up to 15 significant digits, trailing zeros and a bare
// decimal separator dropped, and switches to the "1E+15" form where 15 digits do not suffice.
PLATFORM_EXPORT std::string toText(const Variant& v, const Regional& regional = Regional::user());

// The text of a number as toText writes a double.
PLATFORM_EXPORT std::string numberText(double value, const Regional& regional = Regional::user());

}  // namespace automation
