/*
 * Pins down how values turn into text, whole numbers and doubles, and which error number each
 * refused conversion gives. Most cases are tables run through one conversion. The regional
 * settings are passed in explicitly, one with a point and one with a comma, so the results do not
 * hang on the machine's locale.
 */
#include <gtest/gtest.h>

#include <limits>

#include "automation/runtime_error.h"
#include "automation/variant.h"
#include "error_of.h"

using automation::Regional;
using automation::RuntimeError;
using automation::Variant;

namespace {

const Regional dot{"."};
const Regional comma{","};

}  // namespace

TEST(NumberText, SecondsAsTheRunTimeWritesThem)
{
    struct Case {
        double value;
        const char* dotText;
        const char* commaText;
    };
    // Text carries at most fifteen significant digits: a third stops after fifteen threes, and
    // 123456789012345 is written out, while 1e15 would need sixteen digits and takes an exponent.
    // Negative zero loses its sign. The separator changes only the decimal point.
    const Case cases[] = {
        {500 / 1000.0, "0.5", "0,5"},
        {125 / 1000.0, "0.125", "0,125"},
        {250 / 1000.0, "0.25", "0,25"},
        {0 / 1000.0, "0", "0"},
        {-0.0, "0", "0"},
        {3000 / 1000.0, "3", "3"},
        {61000 / 1000.0, "61", "61"},
        {1.0 / 3.0, "0.333333333333333", "0,333333333333333"},
        {2147483647 / 1000.0, "2147483.647", "2147483,647"},
        {-2147483648 / 1000.0, "-2147483.648", "-2147483,648"},
        {1 / 1000.0, "0.001", "0,001"},
        {0.00001, "1E-05", "1E-05"},
        {1e15, "1E+15", "1E+15"},
        {123456789012345.0, "123456789012345", "123456789012345"},
        {1234.5, "1234.5", "1234,5"},  // no thousands separator
    };
    for (const auto& c : cases) {
        EXPECT_EQ(automation::toText(Variant(c.value), dot), c.dotText) << c.value;
        EXPECT_EQ(automation::toText(Variant(c.value), comma), c.commaText) << c.value;
    }
}

TEST(ToInt32, RoundsHalfToEvenAndChecksRange)
{
    struct Case {
        Variant value;
        std::int32_t expected;
    };
    // A tie goes to the even neighbour: 1.5 and 2.5 both give 2, and 2.5000001 is past the tie and
    // gives 3. The range applies after rounding, so -2147483648.5 lands on the minimum and fits.
    // True counts as -1, an empty Variant as 0.
    const Case cases[] = {
        {Variant(0.5), 0},
        {Variant(1.5), 2},
        {Variant(2.5), 2},
        {Variant(-2.5), -2},
        {Variant(2.5000001), 3},
        {Variant(2147483647.4), 2147483647},
        {Variant(-2147483648.5), std::numeric_limits<std::int32_t>::min()},
        {Variant(std::int32_t{42}), 42},
        {Variant("1234"), 1234},
        {Variant(" 12.5 "), 12},
        {Variant(true), -1},
        {Variant(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(automation::toInt32(c.value, dot), c.expected);

    // The tie rounds to the even 2147483648, one above the maximum, whereas 2147483647.4 in the
    // table rounds down and fits.
    EXPECT_EQ(errorOf([] { automation::toInt32(Variant(2147483647.5), dot); }), automation::err::Overflow);
    EXPECT_EQ(errorOf([] { automation::toInt32(Variant(-2147483649.0), dot); }), automation::err::Overflow);
    EXPECT_EQ(errorOf([] { automation::toInt32(Variant(1e300), dot); }), automation::err::Overflow);
    // Text that reads as a number but is too large is an overflow; text that is no number is a
    // type mismatch.
    EXPECT_EQ(errorOf([] { automation::toInt32(Variant("3000000000"), dot); }), automation::err::Overflow);
    EXPECT_EQ(errorOf([] { automation::toInt32(Variant("twelve"), dot); }), automation::err::TypeMismatch);
}

TEST(ToDouble, ReadsTextWithTheRegionalSeparator)
{
    EXPECT_DOUBLE_EQ(automation::toDouble(Variant("500"), dot), 500);
    EXPECT_DOUBLE_EQ(automation::toDouble(Variant("12.25"), dot), 12.25);
    EXPECT_DOUBLE_EQ(automation::toDouble(Variant("12,25"), comma), 12.25);
    EXPECT_DOUBLE_EQ(automation::toDouble(Variant("-1E3"), dot), -1000);
    EXPECT_DOUBLE_EQ(automation::toDouble(Variant("+7"), dot), 7);

    // The whole text must be a number: a valid start as in "12.5x" is not enough, and "12,5" fails
    // because the comma is not skipped as a thousands separator.
    for (const char* bad : {"", "  ", "abc", "12.5x", "inf", "nan", "1e", "--1", "12,5"})
        EXPECT_EQ(errorOf([&] { automation::toDouble(Variant(bad), dot); }), automation::err::TypeMismatch)
            << '"' << bad << '"';
    EXPECT_EQ(errorOf([] { automation::toDouble(Variant("12.5"), comma); }), automation::err::TypeMismatch);
}

TEST(ToText, OtherKinds)
{
    EXPECT_EQ(automation::toText(Variant(), dot), "");
    EXPECT_EQ(automation::toText(Variant(std::int32_t{-17}), dot), "-17");
    EXPECT_EQ(automation::toText(Variant(true), dot), "True");
    EXPECT_EQ(automation::toText(Variant("c:\\a.wav"), dot), "c:\\a.wav");
}

TEST(RuntimeError, CarriesNumberAndStandardDescription)
{
    const RuntimeError e(automation::err::FileNotFound);
    EXPECT_EQ(e.number(), 53);
    EXPECT_EQ(e.description(), "File not found");
    // The number alone selects the standard description; a text given with it, as in the next
    // line, replaces that.
    EXPECT_EQ(RuntimeError(429).description(), "ActiveX component can't create object");
    EXPECT_EQ(RuntimeError(68, "Drive d: is not ready").description(), "Drive d: is not ready");
}
