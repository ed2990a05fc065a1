#include "automation/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <locale>

#include "automation/runtime_error.h"

namespace automation {

namespace {

std::string_view trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    // Blank text becomes an empty view, which parseNumber then refuses for want of a digit.
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Reads a decimal number written with the regional separator: optional sign, digits, an optional
// fraction and an optional exponent. Anything else, "inf" and "nan" included, is a type mismatch.
double parseNumber(std::string_view text, const Regional& regional)
{
    std::string_view s = trimmed(text);
    bool negative = false;
    // The sign is taken off here because from_chars accepts no leading plus. A second sign, as in
    // "--5", meets the loop before any digit and is refused.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::string plain;
    plain.reserve(s.size());
    bool digits = false;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        // The separator becomes the '.' that from_chars expects: with "," the text "1,5" turns
        // into "1.5", while "1.5" itself is a type mismatch.
        if (!regional.decimalSeparator.empty() && s.substr(i).starts_with(regional.decimalSeparator)) {
            plain += '.';
            i += regional.decimalSeparator.size();
            continue;
        }
        if (c >= '0' && c <= '9') {
            // Exponent letters and signs pass only after a digit, so "e5" and "inf" stop here.
            digits = digits || plain.find_first_of("eE") == std::string::npos;
        } else if (!((c == 'e' || c == 'E' || c == '+' || c == '-') && digits)) {
            throw RuntimeError(err::TypeMismatch);
        }
        plain += c;
        ++i;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // The loop checks characters, not their order: "1.2.3" and "1+2" get through it, but
    // from_chars stops early and the end test refuses them.
    if (!digits || ec != std::errc() || end != plain.data() + plain.size()) throw RuntimeError(err::TypeMismatch);
    return negative ? -value : value;
}

}  // namespace

const Regional& Regional::user()
{
    static const Regional regional = [] {
        Regional r;
        try {
            r.decimalSeparator = std::string(1, std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point());
        } catch (const std::runtime_error&) {
            // An unknown locale name in the environment: the C conventions apply.
        }
        return r;
    }();
    return regional;
}

double toDouble(const Variant& v, const Regional& regional)
{
    struct Visitor {
        const Regional& regional;
        double operator()(Variant::Empty) const { return 0; }
        double operator()(std::int32_t i) const { return i; }
        double operator()(double d) const { return d; }
        double operator()(bool b) const { return b ? -1 : 0; }
        double operator()(const std::string& s) const { return parseNumber(s, regional); }
    };
    return std::visit(Visitor{regional}, v.value());
}

std::int32_t toInt32(const Variant& v, const Regional& regional)
{
    if (const auto* i = std::get_if<std::int32_t>(&v.value())) return *i;
    // nearbyint rounds half to even in the default rounding mode, as the run time does.
    const double rounded = std::nearbyint(toDouble(v, regional));
    // Tested after rounding: 2147483647.4 fits, 2147483647.5 rounds to 2147483648 and overflows.
    // The negated form also catches NaN, for which both comparisons are false; casting such values
    // would be undefined.
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
        throw RuntimeError(err::Overflow);
    return static_cast<std::int32_t>(rounded);
}

std::string numberText(double value, const Regional& regional)
{
    if (value == 0) return "0";  // also turns -0 into 0
    char buf[32];
    // Fifteen digits hide binary noise: 0.1 + 0.2 gives "0.3". The longest result, with sign,
    // point and a three-digit exponent, fits the buffer.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (ec != std::errc()) throw RuntimeError(err::Overflow);
    std::string text;
    for (const char* p = buf; p != end; ++p) {
        if (*p == '.')
            text += regional.decimalSeparator;
        else if (*p == 'e')
            text += 'E';
        else
            text += *p;
    }
    return text;
}

std::string toText(const Variant& v, const Regional& regional)
{
    struct Visitor {
        const Regional& regional;
        std::string operator()(Variant::Empty) const { return {}; }
        std::string operator()(std::int32_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return numberText(d, regional); }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{regional}, v.value());
}

}  // namespace automation
