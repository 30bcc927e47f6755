// Number and date patterns of the Format function.
#include "locale_fixture.h"

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"

#include <gtest/gtest.h>

using namespace runtime;
using runtime_test::errorNumberOf;

namespace {

// The fixture puts the system locale back after each test, whatever locale the test switched to.
class FormatNumber : public runtime_test::UserLocaleTest {};

TEST_F(FormatNumber, PatternsUnderBothLocales)
{
    // Rounding works on the value's 15 significant digits. So 1.005, stored just below 1.005 in
    // binary, still reaches "1.01" with "0.00" instead of "1.00".
    const struct {
        double value;
        const char* pattern;
        const char* english;
    } cases[] = {
        // rounding half away from zero of the 15-digit value
        {2.5, "0", "3"},
        {-2.5, "0", "-3"},
        {3.5, "0", "4"},
        {0.5, "0", "1"},
        {1.005, "0.00", "1.01"},
        {0.125, "0.00", "0.13"},
        {-12.345, "#0.00", "-12.35"},
        {1.25, "0.0", "1.3"},
        {-1.25, "0.0", "-1.3"},
        {99.95, "#0.0", "100.0"},
        {9.9999, "0.000", "10.000"},
        {0.00005, "0.0000", "0.0001"},
        {0.000049, "0.0000", "0.0000"},
        // a negative value that rounds to zero keeps its sign; zero itself has none
        {-0.4, "0", "-0"},
        {-0.004, "0.00", "-0.00"},
        {-0.04, "0.0", "-0.0"},
        {-0.0, "0.0", "0.0"},
        // every pattern in use
        {1.0 / 3.0, "0.00000", "0.33333"},
        {2.0 / 3.0, "0.0000", "0.6667"},
        {123.456, "0.000", "123.456"},
        {-7.25, "0.00", "-7.25"},
        {1.26, "0.0", "1.3"},
        {2.7, "0.", "3."},
        {0, "0.", "0."},
        {7, "000", "007"},
        {-7, "000", "-007"},
        {1234, "000", "1234"},
        {0, "#", ""},
        {0.4, "#", ""},
        {12.7, "#", "13"},
        {-0.5, "#", "-1"},
        {0, "#0", "0"},
        {-1234.5, "#0", "-1235"},
        {0.5, "#0.00", "0.50"},
        {24.5, "#0.000", "24.500"},
        {0.0001, "#0.0000", "0.0001"},
        {1e-20, "0.00", "0.00"},
        // no digit grouping, all integer digits of huge values
        {1234567.891, "#0.00", "1234567.89"},
        {1.23456789098765E+18, "#0.00", "1234567890987650000.00"},
        {1.23456789098765E+18, "#0", "1234567890987650000"},
        {1e20, "0", "100000000000000000000"},
        // a '#' after the separator drops a trailing zero
        {1.5, "0.0#", "1.5"},
        {1.25, "0.0#", "1.25"},
        {1, "#.##", "1."},
        {0.5, "#.00", ".50"},
        // no pattern is the general number format
        {1.23456789098765E+18, "", "1.23456789098765E+18"},
    };
    // Each case runs under English and then under German. The German text is the English one with
    // every point turned into a comma, because no pattern groups digits. For example, "1234567.89"
    // becomes "1234567,89".
    for (const auto& c : cases) {
        useEnglish();
        const QString pattern = QString::fromLatin1(c.pattern);
        const QString english = QString::fromLatin1(c.english);
        // The same pattern is used under both locales, so the point in a pattern stands for the
        // locale's decimal separator and not for a literal point.
        EXPECT_EQ(formatNumber(c.value, pattern), english) << c.value << " with \"" << c.pattern << '"';
        useGerman();
        EXPECT_EQ(formatNumber(c.value, pattern), QString(english).replace(QLatin1Char('.'), QLatin1Char(',')))
            << c.value << " with \"" << c.pattern << "\" German";
    }
}

TEST_F(FormatNumber, UnknownPatternCharactersAreAnInvalidCall)
{
    useEnglish();
    // Each of these holds something outside the accepted set of 0, # and a single point: a second
    // point, a percent sign, a comma or an exponent. errorNumberOf gives 0 when nothing is thrown,
    // so an accepted pattern fails the check.
    for (const char* pattern : {"0.0.0", "0%", "#,##0", "0E+00"})
        EXPECT_EQ(errorNumberOf([&] { formatNumber(1.5, QString::fromLatin1(pattern)); }), err::InvalidCall)
            << pattern;
}

class FormatDate : public runtime_test::UserLocaleTest {};

TEST_F(FormatDate, TokensInAnyLetterCase)
{
    useEnglish();
    // Minute 05 and month 03 differ, so the results show whether mm was read as month or as
    // minutes.
    const QDateTime when(QDate(2011, 3, 7), QTime(14, 5, 9));
    const QDateTime midnight(QDate(2005, 12, 31), QTime(0, 0, 0));
    // The rows refer to the two QDateTime locals above, which live longer than the array.
    const struct {
        const QDateTime& when;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {when, "YYYY-mmm-DD hh:nn:ss", "2011-Mar-07 14:05:09"},
        {when, "yyyy-MMM-dd HH:NN:SS", "2011-Mar-07 14:05:09"},
        {when, "yy-mm-dd hh:nn", "11-03-07 14:05"},
        {when, "yy-mm-dd hh:mm", "11-03-07 14:05"}, // minutes after an hour
        {when, "yy-mm-dd hh:MM", "11-03-07 14:05"},
        {when, "hhmm", "1405"},
        {when, "mm/dd/yyyy", "03/07/2011"},
        {when, "Date: dd.mm.yy", "Date: 07.03.11"},
        {midnight, "yyyy-mmm-dd hh:nn:ss", "2005-Dec-31 00:00:00"},
        {midnight, "yy", "05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDate(c.when, QString::fromLatin1(c.pattern)), QString::fromLatin1(c.expected)) << c.pattern;
}

TEST_F(FormatDate, TimeSeparatorOfTheUserLocale)
{
    const struct {
        QLocale locale;
        const char* separator;
    } cases[] = {
        {runtime_test::english(), ":"},
        {runtime_test::german(), ":"},
        {QLocale(QLocale::Finnish, QLocale::Finland), "."},
    };
    for (const auto& c : cases) {
        // The user locale changes for each case. TearDown puts the system locale back only once,
        // after the last one.
        setUserLocale(c.locale);
        EXPECT_EQ(timeSeparator(), QString::fromLatin1(c.separator)) << c.locale.name().toStdString();
    }
}

TEST_F(FormatDate, MonthNameOfTheUserLocaleInThreeLetters)
{
    // The log prefix keeps its width: German "März" and "Sept." become "Mär" and "Sep".
    useGerman();
    // In the result, German "März" is cut to its first three letters, "Mär".
    EXPECT_EQ(formatDate(QDateTime(QDate(2011, 3, 7), QTime(14, 5, 9)), QStringLiteral("YYYY-mmm-DD hh:nn:ss")),
              QStringLiteral("2011-M\u00e4r-07 14:05:09"));
    EXPECT_EQ(formatDate(QDateTime(QDate(2011, 9, 17), QTime(4, 5, 9)), QStringLiteral("YYYY-mmm-DD hh:nn:ss")),
              QStringLiteral("2011-Sep-17 04:05:09"));
    // Every month yields 20 characters: 4 for the year, 3 for the month, 2 for the day, 8 for the
    // time and 3 separators. This holds only if every month name is cut to exactly three letters.
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(formatDate(QDateTime(QDate(2011, month, 1), QTime(0, 0)), QStringLiteral("YYYY-mmm-DD hh:nn:ss")).size(),
                  20);
}

} // namespace
