// The window platform a program asks Qt for, and the note it gives when its
// display could not be reached.
#include "platform/runtime/display.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cctype>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace runtime;

namespace {

// A row holds the environment given to windowPlatformFor, the expected platform list and the
// expected text naming the displays tried.
struct ChoiceCase {
    const char* name;
    DisplayEnvironment environment;
    const char* platforms;
    const char* displays;
};

// An empty expected list means the named platform is left alone. Every other list is separated by
// semicolons and ends with offscreen. When both variables are set, WAYLAND_DISPLAY is named before
// DISPLAY.
const ChoiceCase choiceCases[] = {
    {"a named platform stands", {"xcb", ":0", "wayland-0", "wayland"}, "", ""},
    {"a named platform stands without a display", {"minimal", "", "", ""}, "", ""},
    {"no display: offscreen", {"", "", "", ""}, "offscreen", ""},
    {"a Wayland session without a display: offscreen", {"", "", "", "wayland"}, "offscreen", ""},
    {"X", {"", ":99", "", ""}, "xcb;offscreen", "DISPLAY \":99\""},
    {"X named with its host and screen", {"", "localhost:10.0", "", "x11"}, "xcb;offscreen", "DISPLAY \"localhost:10.0\""},
    {"Wayland", {"", "", "wayland-1", ""}, "wayland;offscreen", "WAYLAND_DISPLAY \"wayland-1\""},
    {"Wayland before X", {"", ":0", "wayland-0", "x11"}, "wayland;xcb;offscreen",
     "WAYLAND_DISPLAY \"wayland-0\" and DISPLAY \":0\""},
    {"a Wayland session tries Wayland before its X server", {"", ":0", "", "wayland"}, "wayland;xcb;offscreen",
     "DISPLAY \":0\""},
};

// Failure messages show the case's name instead of the raw bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowPlatformChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

} // namespace

TEST_P(WindowPlatformChoiceTest, FollowsTheEnvironment)
{
    const ChoiceCase& c = GetParam();
    const WindowPlatformChoice choice = windowPlatformFor(c.environment);
    EXPECT_EQ(choice.platforms, QByteArray(c.platforms));
    EXPECT_EQ(choice.displays, QString::fromLatin1(c.displays));
}

INSTANTIATE_TEST_SUITE_P(Environments, WindowPlatformChoiceTest, ::testing::ValuesIn(choiceCases),
                         [](const auto& info) {
                             // Each character that is not a letter or digit becomes '_', so
                             // "Wayland before X" becomes "Wayland_before_X". That is a form gtest
                             // accepts as a test name.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

namespace {

// Sets or removes the variables for one case and puts them back afterwards.
class EnvironmentScope {
public:
    // Each variable's earlier state is recorded before it is changed. A null value removes the
    // variable instead of setting it.
    EnvironmentScope(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            // An unset variable is kept as nullopt and an empty one as an empty array. The restore
            // then brings back exactly what was there, which the case of an empty platform depends
            // on.
            kept_.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            if (value)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    ~EnvironmentScope()
    {
        // Every name in a scope is given once, so restoring in list order cannot overwrite one
        // restored value with another.
        for (const auto& [name, value] : kept_) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> kept_;
};

std::optional<QByteArray> platformVariable()
{
    // The result tells unset apart from set-but-empty, so the comparison after the note catches a
    // variable left empty where none was.
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? std::optional(qgetenv("QT_QPA_PLATFORM")) : std::nullopt;
}

} // namespace

// The tests run on the offscreen platform: to the note, a program whose
// display was tried and that ended there. The variable holds the choice
// only while the application object is made; the note comes once.
TEST(DisplayNoteTest, SaidOnceOnlyWhenATriedDisplayEndedOffscreenAndTheVariableIsPutBack)
{
    const struct {
        const char* name;
        const char* platform;
        const char* display;
        const char* waylandDisplay;
        const char* during; // QT_QPA_PLATFORM between the choice and the note
        const char* note;
    } cases[] = {
        {"X", nullptr, ":4711", nullptr, "xcb;offscreen",
         "Runs without a display: DISPLAY \":4711\" cannot be reached (windows are offscreen, message boxes answered "
         "at once)"},
        {"an empty platform counts as none", "", nullptr, "wayland-9", "wayland;offscreen",
         "Runs without a display: WAYLAND_DISPLAY \"wayland-9\" cannot be reached (windows are offscreen, message "
         "boxes answered at once)"},
        {"no display", nullptr, nullptr, nullptr, "offscreen", ""},
        {"a named platform", "offscreen", ":4711", nullptr, "offscreen", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // XDG_SESSION_TYPE is removed so that the session of the machine running the tests cannot
        // change the choice.
        EnvironmentScope scope{{"QT_QPA_PLATFORM", c.platform},
                               {"DISPLAY", c.display},
                               {"WAYLAND_DISPLAY", c.waylandDisplay},
                               {"XDG_SESSION_TYPE", nullptr}};
        const std::optional<QByteArray> before = platformVariable();
        chooseWindowPlatform();
        // Right after the choice, the variable holds the list that was chosen, the same list
        // windowPlatformFor gives for this environment.
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(c.during));
        EXPECT_EQ(takeDisplayNote(), QString::fromLatin1(c.note));
        // Once the note is taken, the variable is the same as before the choice, unset included.
        EXPECT_EQ(platformVariable(), before);
        // A second take gives an empty text, because taking the note clears it.
        EXPECT_EQ(takeDisplayNote(), QString());
    }
}
