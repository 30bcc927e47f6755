// The positional settings reader of the servers on any file, under locales
// with "." and "," as the decimal separator: the reading either keeps every
// value or fails with a type mismatch or an overflow, and the text values
// (the serial line's) are the file's lines by position in either case.
#include "fuzz_input.h"

#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"
#include "platform/runtime/process.h"
#include "platform/runtime/textfile.h"
#include "servers/regpoll/regpoll.h"

#include <QApplication>
#include <QFile>
#include <cstdlib>
#include <memory>

namespace {

// A server in its own program folder; made once, it is dear to make.
struct Rig {
    Rig()
    {
        static int argc = 1;
        static char name[] = "fuzz_settings";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        runtime::setProgramFolderOverride(fuzz::scratchFolder().path());
        runtime::setProcessEndOverride([](int) {});
        server = std::make_unique<regpoll::RegpollServer>();
    }
    std::unique_ptr<QApplication> app;
    std::unique_ptr<regpoll::RegpollServer> server;
};

const QString FileName = QStringLiteral("fuzz.ini");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    servers::OnlineServer& server = *rig.server;
    FuzzedDataProvider in(data, size);
    fuzz::pickLocale(in);
    const int valueCount = in.ConsumeIntegralInRange(0, 18);
    const std::string content = in.ConsumeRemainingBytesAsString();

    const QString path = fuzz::scratchFolder().path() + QLatin1Char('/') + FileName;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(content.data(), qint64(content.size()));
    }

    // Values that no reading gives, to see what a reading left.
    const QString unset = QStringLiteral("\x01unset");
    server.settings = servers::Settings{};
    server.settings.BaudRate = server.settings.ComPort = server.settings.DataBits = server.settings.StopBits =
        server.settings.Parity = unset;

    bool failed = false;
    try {
        server.ReadOnlineIni(FileName, valueCount);
    } catch (const runtime::Error& e) {
        fuzz::expect(e.number() == runtime::err::TypeMismatch || e.number() == runtime::err::Overflow,
               "a reading fails only on a value that is no number of its kind");
        failed = true;
    }

    // The lines that count, as the reader sees them.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        std::abort();
    QStringList values;
    for (const QString& line : runtime::readTextLines(f))
        if (!line.startsWith(QLatin1Char('#')))
            values.push_back(line);

    // The text values come first and cannot fail: a failure later leaves them.
    const QString* texts[] = {&server.settings.BaudRate, &server.settings.ComPort, &server.settings.DataBits,
                              &server.settings.StopBits, &server.settings.Parity};
    for (int i = 0; i < 5; ++i) {
        const bool read = i < valueCount && i < values.size();
        fuzz::expect(*texts[i] == (read ? values[i] : unset), "a text value is its line by position");
    }
    fuzz::expect(!failed || std::min<qsizetype>(valueCount, values.size()) > 5, "only a number value fails a reading");
    if (!failed && valueCount >= 17 && values.size() >= 17)
        fuzz::expect(server.settings.ErrorsBeforeSwitch >= 1, "at least one error before a port switch");
    return 0;
}
