// "settings.ini" of the draught forwarder: values at fixed lines, factors
// after them.
#include "clients/draftfeed/settings.h"
#include "tests/harness/errors.h"
#include "tests/platform/runtime/locale_fixture.h"

#include <gtest/gtest.h>

using namespace draftfeed;

namespace {

// Builds the lines of a settings file. Label and value pairs fill the first twelve lines: baud
// rate, port, data bits, stop bits, parity and send interval. The factors label and an empty line
// make fourteen, and the factors text follows, split at its line ends.
QStringList settingsLines(const QString& factors, const QString& port = QStringLiteral("3"),
                          const QString& interval = QStringLiteral("3000"))
{
    QStringList lines{QStringLiteral("Baud rate"), QStringLiteral("9600"), QStringLiteral("COM port"), port,
                      QStringLiteral("Data bits"), QStringLiteral("8"), QStringLiteral("Stop bits"),
                      QStringLiteral("1"), QStringLiteral("Parity"), QStringLiteral("N"),
                      QStringLiteral("Send interval (ms)"), interval, QStringLiteral("Factors: aft, fore, stb, port, trim, list"),
                      QString()};
    // Only a null string leaves the factor lines out, as the "no factors" case needs. An empty
    // string would still split into one empty line.
    if (!factors.isNull())
        lines += factors.split(QLatin1Char('\n'));
    return lines;
}

// The locale fixture supplies useEnglish and useGerman, which each test calls before parsing so
// that number reading is checked under a known user locale.
class DraftfeedSettings : public runtime_test::UserLocaleTest {};

} // namespace

TEST_F(DraftfeedSettings, ValuesComeFromTheirLinesAndFactorsInTheOrderAftFore)
{
    useEnglish();
    // The six factors map in order to aft, fore, stb, port, trim and list, so the 100.5 and the
    // -100 show which position feeds which slot.
    const Settings s = parseSettings(settingsLines(QStringLiteral("100,10,100.5,100,100,-100")));
    EXPECT_EQ(s.baudRate, QStringLiteral("9600"));
    EXPECT_EQ(s.commPort, 3);
    EXPECT_EQ(s.interval, 3000);
    // The port text puts baud, parity, data bits and stop bits in that order, joined by commas:
    // 9600, N, 8 and 1 give "9600,N,8,1".
    EXPECT_EQ(portSettingsText(s), QStringLiteral("9600,N,8,1"));
    EXPECT_EQ(s.factors[DraftAft], 100);
    EXPECT_EQ(s.factors[DraftFore], 10);
    EXPECT_EQ(s.factors[DraftStb], 100.5);
    EXPECT_EQ(s.factors[DraftPort], 100);
    EXPECT_EQ(s.factors[Trim], 100);
    EXPECT_EQ(s.factors[List], -100);
}

TEST_F(DraftfeedSettings, FactorsTakeAPointInEveryLocaleAndLineEndsSeparateThem)
{
    for (bool german : {false, true}) {
        SCOPED_TRACE(german ? "German" : "English");
        german ? useGerman() : useEnglish();
        // Items split at commas and at line ends, spaces around them are dropped, and an empty
        // line adds none. So 0.5, 1e2, -2.25, 3, 4 and 5 fill the six slots, and 6 and 7 are left
        // over. Under German the point is still the decimal mark.
        const Settings s = parseSettings(settingsLines(QStringLiteral(" 0.5 , 1e2\n\n-2.25\n3,4\n5,6,7")));
        EXPECT_EQ(s.factors[DraftAft], 0.5);
        EXPECT_EQ(s.factors[DraftFore], 100);
        EXPECT_EQ(s.factors[DraftStb], -2.25);
        EXPECT_EQ(s.factors[DraftPort], 3);
        EXPECT_EQ(s.factors[Trim], 4);
        EXPECT_EQ(s.factors[List], 5); // items after the sixth are not read
        // An empty item between two commas is a type mismatch rather than a skipped factor, unlike
        // the empty line above.
        EXPECT_EQ(harness::errorOf([&] { parseSettings(settingsLines(QStringLiteral("1,2,3,4,,6"))); }),
                  runtime::err::TypeMismatch);
    }
}

TEST_F(DraftfeedSettings, ABadFileRaisesItsError)
{
    useEnglish();
    struct Case {
        const char* what;
        QStringList lines;
        int error;
    };
    // Too few factors, or a file cut after the interval line, run past the end of input.
    // Semicolons leave the whole line as one item that is no number. A port of 40000 gives
    // Overflow rather than TypeMismatch.
    const Case cases[] = {
        {"no factors", settingsLines(QString()), runtime::err::InputPastEnd},
        {"five factors", settingsLines(QStringLiteral("1,2,3\n4,5")), runtime::err::InputPastEnd},
        {"twelve lines", settingsLines(QString()).mid(0, 12), runtime::err::InputPastEnd},
        {"factor no number", settingsLines(QStringLiteral("1,2,x,4,5,6")), runtime::err::TypeMismatch},
        {"decimal comma", settingsLines(QStringLiteral("1;2;3;4;5;6")), runtime::err::TypeMismatch},
        {"port no number", settingsLines(QStringLiteral("1,2,3,4,5,6"), QStringLiteral("COM1")), runtime::err::TypeMismatch},
        {"port too big", settingsLines(QStringLiteral("1,2,3,4,5,6"), QStringLiteral("40000")), runtime::err::Overflow},
        {"interval no number", settingsLines(QStringLiteral("1,2,3,4,5,6"), QStringLiteral("3"), QStringLiteral("fast")),
         runtime::err::TypeMismatch},
        // A send timer that never ticks, or ticks less than once a day.
        {"interval 0", settingsLines(QStringLiteral("1,2,3,4,5,6"), QStringLiteral("3"), QStringLiteral("0")),
         runtime::err::InvalidPropertyValue},
        {"interval -1", settingsLines(QStringLiteral("1,2,3,4,5,6"), QStringLiteral("3"), QStringLiteral("-1")),
         runtime::err::InvalidPropertyValue},
        {"interval over a day", settingsLines(QStringLiteral("1,2,3,4,5,6"), QStringLiteral("3"), QStringLiteral("86400001")),
         runtime::err::InvalidPropertyValue},
    };
    // errorOf gives the number of the runtime error the call raised, and the case label marks
    // which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(harness::errorOf([&] { parseSettings(c.lines); }), c.error) << c.what;
}

TEST_F(DraftfeedSettings, TheSendIntervalRunsFromAMillisecondToADay)
{
    useEnglish();
    // Both ends of the range are taken and read back unchanged: 1 ms, and 86400000 ms, which is 24
    // × 60 × 60 × 1000.
    for (const char* interval : {"1", "86400000"})
        EXPECT_EQ(parseSettings(settingsLines(QStringLiteral("1,2,3,4,5,6"), QStringLiteral("3"), QString::fromLatin1(interval)))
                      .interval,
                  QString::fromLatin1(interval).toInt());
    try {
        parseSettings(settingsLines(QStringLiteral("1,2,3,4,5,6"), QStringLiteral("3"), QStringLiteral("0")));
        FAIL() << "an interval of 0 was taken";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.description(), QStringLiteral("Send interval 0 ms is outside 1 ms to 24 hours"));
    }
}
