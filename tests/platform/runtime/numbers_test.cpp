// Integer conversions, text to number and number to text.
#include "locale_fixture.h"

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace runtime;
using runtime_test::errorNumberOf;

namespace {

// NaN and both infinities are fed to the integer conversions, which must report them as overflow.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
// Ok is 0, the same value errorNumberOf gives when nothing is thrown, so one column compares both
// outcomes.
constexpr int Ok = 0;

// The general number format writes the locale's separator and nothing else
// of the locale, so the German text is the English one with a comma.
QString withComma(const char* english)
{
    // Every point is replaced, so a text in exponent form such as "1.5E-07" becomes "1,5E-07".
    return QString::fromUtf8(english).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

TEST(Rounding, HalfGoesToTheEvenNeighbour)
{
    // 0.49999999999999994 is the largest double below 0.5, and it must round to 0.
    // 2.5000000000000004 lies just above 2.5 and goes to 3. 4503599627370497 is 2^52 + 1, where
    // doubles hold no fraction, so it stays unchanged.
    const struct {
        double value;
        double expected;
    } cases[] = {
        {0.5, 0},   {1.5, 2},       {2.5, 2},     {3.5, 4},      {-0.5, 0},      {-1.5, -2},
        {-2.5, -2}, {500.5, 500},   {501.5, 502}, {0.49999999999999994, 0},      {2.5000000000000004, 3},
        {-2.6, -3}, {7.0, 7},       {1e300, 1e300}, {4503599627370497.0, 4503599627370497.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundHalfEven(c.value), c.expected) << "value " << c.value;
}

TEST(IntegerConversion, Int16RoundsAndOverflowsAtItsEdges)
{
    // The range check applies to the rounded value. 32767.5 rounds to the even 32768, which does
    // not fit. -32768.5 rounds to the even -32768, which does.
    const struct {
        double value;
        int error;
        int16_t expected;
    } cases[] = {
        {0.5, Ok, 0},
        {1.5, Ok, 2},
        {2.5, Ok, 2},
        {-2.5, Ok, -2},
        {32767, Ok, 32767},
        {32767.4, Ok, 32767},
        {32767.5, err::Overflow, 0}, // rounds to 32768
        {32768, err::Overflow, 0},
        {-32768, Ok, -32768},
        {-32768.5, Ok, -32768}, // rounds to the even -32768
        {-32768.6, err::Overflow, 0},
        {-32769, err::Overflow, 0},
        {NaN, err::Overflow, 0},
        {Inf, err::Overflow, 0},
        {-Inf, err::Overflow, 0},
    };
    // got is compared only when no error is expected. On an error nothing is assigned to it.
    for (const auto& c : cases) {
        int16_t got = 0;
        EXPECT_EQ(errorNumberOf([&] { got = toInt16(c.value); }), c.error) << "value " << c.value;
        if (c.error == Ok) {
            EXPECT_EQ(got, c.expected) << "value " << c.value;
        }
    }
}

TEST(IntegerConversion, Int32RoundsAndOverflowsAtItsEdges)
{
    // The same edges apply one width up. -2147483648.5 rounds to the even INT32_MIN and fits,
    // while 2147483647.5 rounds to 2147483648 and overflows.
    const struct {
        double value;
        int error;
        int32_t expected;
    } cases[] = {
        {2.5, Ok, 2},
        {-3.5, Ok, -4},
        {32768, Ok, 32768},
        {2147483647, Ok, 2147483647},
        {2147483647.5, err::Overflow, 0}, // rounds to 2147483648
        {2147483648.0, err::Overflow, 0},
        {-2147483648.0, Ok, INT32_MIN},
        {-2147483648.5, Ok, INT32_MIN},
        {-2147483649.0, err::Overflow, 0},
        {1e300, err::Overflow, 0},
        {NaN, err::Overflow, 0},
    };
    for (const auto& c : cases) {
        int32_t got = 0;
        EXPECT_EQ(errorNumberOf([&] { got = toInt32(c.value); }), c.error) << "value " << c.value;
        if (c.error == Ok) {
            EXPECT_EQ(got, c.expected) << "value " << c.value;
        }
    }
}

TEST(IntegerConversion, CheckedArithmeticKeepsTheWidth)
{
    // Each row gives one whole number with its outcome at both widths. For example, 32768
    // overflows 16 bits but fits 32, and -2147483648 is INT32_MIN and fits 32.
    const struct {
        long long value;
        int error16;
        int error32;
    } cases[] = {
        {32767, Ok, Ok},
        {32768, err::Overflow, Ok},
        {-32768, Ok, Ok},
        {-32769, err::Overflow, Ok},
        {2147483647LL, err::Overflow, Ok},
        {2147483648LL, err::Overflow, err::Overflow},
        {-2147483648LL, err::Overflow, Ok},
        {-2147483649LL, err::Overflow, err::Overflow},
    };
    for (const auto& c : cases) {
        int16_t got16 = 0;
        int32_t got32 = 0;
        EXPECT_EQ(errorNumberOf([&] { got16 = checkedInt16(c.value); }), c.error16) << "value " << c.value;
        EXPECT_EQ(errorNumberOf([&] { got32 = checkedInt32(c.value); }), c.error32) << "value " << c.value;
        if (c.error16 == Ok) {
            // got16 is widened to long long for the comparison, so only a value stored exactly
            // passes.
            EXPECT_EQ(got16, c.value);
        }
        if (c.error32 == Ok) {
            EXPECT_EQ(got32, c.value);
        }
    }
}

class TextToNumber : public runtime_test::UserLocaleTest {};

TEST_F(TextToNumber, ReadsTheUserLocalesNumbers)
{
    enum Locale { En, De };
    // The group separator may stand anywhere after a digit. English "1,5" reads as 15, but a
    // leading ",5" is a mismatch. "1E-400" quietly becomes 0, while "1E400" overflows. The
    // hexadecimal prefix "&H" is not read.
    const struct {
        Locale locale;
        const char* text;
        int error;
        double expected;
    } cases[] = {
        {En, "1.5", Ok, 1.5},
        {En, "  -2.25 ", Ok, -2.25},
        {En, "\t7 ", Ok, 7},
        {En, "+3", Ok, 3},
        {En, ".5", Ok, 0.5},
        {En, "5.", Ok, 5},
        {En, "1,000.5", Ok, 1000.5},
        {En, "1,5", Ok, 15}, // a group separator, wherever it stands
        {En, "1E-20", Ok, 1e-20},
        {En, "1.5e3", Ok, 1500},
        {En, "-1.5E+3", Ok, -1500},
        {En, "1.23456789098765E+18", Ok, 1.23456789098765e18},
        {En, "1E-400", Ok, 0},
        {En, "1E400", err::Overflow, 0},
        {En, "", err::TypeMismatch, 0},
        {En, "   ", err::TypeMismatch, 0},
        {En, "abc", err::TypeMismatch, 0},
        {En, "12abc", err::TypeMismatch, 0},
        {En, "1.2.3", err::TypeMismatch, 0},
        {En, "1e", err::TypeMismatch, 0},
        {En, "1e+", err::TypeMismatch, 0},
        {En, "-", err::TypeMismatch, 0},
        {En, ".", err::TypeMismatch, 0},
        {En, ",5", err::TypeMismatch, 0},
        {En, "1 000", err::TypeMismatch, 0},
        {En, "- 5", err::TypeMismatch, 0},
        {En, "&H10", err::TypeMismatch, 0},
        {De, "1,5", Ok, 1.5},
        {De, " -0,25 ", Ok, -0.25},
        {De, "1.000,5", Ok, 1000.5},
        {De, "1.5", Ok, 15}, // the point groups digits under German
        {De, "1,5E3", Ok, 1500},
        {De, "1,000.5", err::TypeMismatch, 0},
        {De, "1,2,3", err::TypeMismatch, 0},
    };
    for (const auto& c : cases) {
        // Rows mix the two locales, so the locale is set anew for each row.
        runtime::setUserLocale(c.locale == En ? runtime_test::english() : runtime_test::german());
        const QString text = QString::fromUtf8(c.text);
        // The value -1 makes a call that never assigned got fail the value check.
        double got = -1;
        EXPECT_EQ(errorNumberOf([&] { got = textToDouble(text); }), c.error) << "text '" << c.text << "'";
        if (c.error == Ok) {
            EXPECT_EQ(got, c.expected) << "text '" << c.text << "'";
        }
        // isNumericText must agree with textToDouble. So "1E400", which overflows, also counts as
        // not numeric.
        EXPECT_EQ(isNumericText(text), c.error == Ok) << "text '" << c.text << "'";
    }
}

TEST_F(TextToNumber, IntegerTextsRoundHalfToEven)
{
    // Integer texts are read as numbers and rounded half to even, then checked against the width.
    // "32767.5" becomes 32768, which fits 32 bits but overflows 16. German "-32768,5" becomes
    // -32768.
    const struct {
        bool german;
        const char* text;
        int error16;
        int error32;
        int expected;
    } cases[] = {
        {false, "2.5", Ok, Ok, 2},
        {false, "3.5", Ok, Ok, 4},
        {true, "2,5", Ok, Ok, 2},
        {true, "-32768,5", Ok, Ok, -32768},
        {false, "32767.5", err::Overflow, Ok, 32768},
        {false, "2147483648", err::Overflow, err::Overflow, 0},
        {false, "x", err::TypeMismatch, err::TypeMismatch, 0},
        {false, "", err::TypeMismatch, err::TypeMismatch, 0},
    };
    for (const auto& c : cases) {
        runtime::setUserLocale(c.german ? runtime_test::german() : runtime_test::english());
        const QString text = QString::fromUtf8(c.text);
        int16_t got16 = 0;
        int32_t got32 = 0;
        EXPECT_EQ(errorNumberOf([&] { got16 = textToInt16(text); }), c.error16) << c.text;
        EXPECT_EQ(errorNumberOf([&] { got32 = textToInt32(text); }), c.error32) << c.text;
        if (c.error16 == Ok) {
            EXPECT_EQ(got16, c.expected) << c.text;
        }
        if (c.error32 == Ok) {
            EXPECT_EQ(got32, c.expected) << c.text;
        }
    }
}

TEST_F(TextToNumber, TruthValues)
{
    useEnglish();
    // True and False are read in any letter case, with spaces around them. Any other text must be
    // a number, and any nonzero number, such as "0.5", is true.
    const struct {
        const char* text;
        int error;
        bool expected;
    } cases[] = {
        {"True", Ok, true},   {"TRUE", Ok, true},   {" true ", Ok, true},
        {"false", Ok, false}, {"False", Ok, false}, {"0", Ok, false},
        {"-1", Ok, true},     {"2", Ok, true},      {"0.5", Ok, true},
        {"0.0", Ok, false},   {"yes", err::TypeMismatch, false},
        {"", err::TypeMismatch, false}, {"Truee", err::TypeMismatch, false},
    };
    for (const auto& c : cases) {
        // got starts as the opposite of the expected value, so a call that never assigned it
        // fails.
        bool got = !c.expected;
        EXPECT_EQ(errorNumberOf([&] { got = textToBool(QString::fromUtf8(c.text)); }), c.error)
            << "text '" << c.text << "'";
        if (c.error == Ok) {
            EXPECT_EQ(got, c.expected) << "text '" << c.text << "'";
        }
    }
    useGerman();
    // Under German a number text uses the comma, so "0,0" is zero and false.
    EXPECT_FALSE(textToBool(QStringLiteral("0,0")));
    EXPECT_TRUE(textToBool(QStringLiteral("0,5")));
}

class NumberText : public runtime_test::UserLocaleTest {};

TEST_F(NumberText, GeneralFormatUnderBothLocales)
{
    // The general format keeps 15 significant digits and switches to an exponent of at least two
    // digits below 0.0001 or at 15 integer digits after rounding. So 99999999999999.99 rounds to
    // 100000000000000, which still prints plainly. 999999999999999.9 rounds to a sixteenth digit
    // and prints as "1E+15". 0.1 + 0.2 shows as "0.3" because 15 digits hide the binary error.
    const struct {
        double value;
        const char* english;
    } cases[] = {
        {1.23456789098765E+18, "1.23456789098765E+18"},
        {0.1, "0.1"},
        {1e-20, "1E-20"},
        {-0.0, "0"},
        {0.0, "0"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {100, "100"},
        {1000000, "1000000"},
        {1234.5, "1234.5"},
        {-1.5, "-1.5"},
        {24.5, "24.5"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1E-05"},
        {-0.00001, "-1E-05"},
        {1.5e-7, "1.5E-07"},
        {123456789012345, "123456789012345"},
        {99999999999999.99, "100000000000000"},
        {999999999999999.9, "1E+15"},
        {1e15, "1E+15"},
        {1234567890123456, "1.23456789012346E+15"},
        {-1234567890123456, "-1.23456789012346E+15"},
        {1e100, "1E+100"},
        {1.7976931348623157e308, "1.79769313486232E+308"},
    };
    for (const auto& c : cases) {
        useEnglish();
        EXPECT_EQ(numberText(c.value), QString::fromUtf8(c.english)) << "value " << c.value;
        useGerman();
        EXPECT_EQ(numberText(c.value), withComma(c.english)) << "value " << c.value;
    }
}

TEST_F(NumberText, WholeNumbersAndTruthValuesHaveNoLocale)
{
    useGerman();
    // Whole numbers have no separator and no grouping even under German. INT64_MIN is written in
    // full.
    EXPECT_EQ(numberText(1234567LL), QStringLiteral("1234567"));
    EXPECT_EQ(numberText(-32768LL), QStringLiteral("-32768"));
    EXPECT_EQ(numberText(static_cast<long long>(INT64_MIN)), QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(boolText(true), QStringLiteral("True"));
    EXPECT_EQ(boolText(false), QStringLiteral("False"));
}

TEST_F(NumberText, TextAndNumberMakeTheRoundTrip)
{
    // Each value has at most 15 significant digits, so numberText writes it exactly and
    // textToDouble must give the same double back.
    const double values[] = {0.1, -24.5, 1.23456789098765E+18, 1e-20, 123456.789, 0.00012345};
    for (bool german : {false, true}) {
        german ? useGerman() : useEnglish();
        for (double v : values)
            EXPECT_EQ(textToDouble(numberText(v)), v) << "value " << v << (german ? " German" : " English");
    }
}

TEST_F(NumberText, UserLocaleFollowsTheOverride)
{
    useGerman();
    // decimalSeparator and userLocale follow the override set by setUserLocale.
    EXPECT_EQ(decimalSeparator(), QLatin1Char(','));
    EXPECT_EQ(userLocale().language(), QLocale::German);
    // Whoever formats with the user locale gets no digit grouping.
    EXPECT_EQ(userLocale().toString(1234567.5, 'f', 1), QStringLiteral("1234567,5"));
    useEnglish();
    EXPECT_EQ(decimalSeparator(), QLatin1Char('.'));
    // After the reset, userLocale is the system's locale again.
    resetUserLocale();
    EXPECT_EQ(userLocale().name(), QLocale::system().name());
}
