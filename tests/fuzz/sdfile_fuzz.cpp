// The tank definition reader on any file: the reading either keeps rows or
// ends the process through its failure path with its log line, under the
// row counters of both widths and under locales with "." and "," as the
// decimal separator. The file goes through a folder of its own, as the
// servers read it.
#include "fuzz_input.h"

#include "core/core.h"
#include "platform/runtime/appinfo.h"
#include "platform/runtime/process.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

namespace {

struct Folder {
    Folder()
    {
        QDir(path()).mkdir(QStringLiteral("Logs"));
        runtime::setProgramFolderOverride(path());
        runtime::setProcessEndOverride([](int) {});
    }
    static QString path() { return fuzz::scratchFolder().path(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Folder folder;
    FuzzedDataProvider in(data, size);
    fuzz::pickLocale(in);
    const bool wide = in.ConsumeBool();
    const std::string content = in.ConsumeRemainingBytesAsString();

    QFile sd(Folder::path() + QStringLiteral("/Sdfile.1"));
    if (!sd.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    sd.write(content.data(), qint64(content.size()));
    sd.close();

    // Each reading starts afresh; the cores are kept, making one is dear.
    static core::Core narrowCore(core::gaugewayIdentity(QStringLiteral("REGPOLL")));
    static core::Core wideCore(core::gaugewayIdentity(QStringLiteral("SA"), true));
    core::Core& core = wide ? wideCore : narrowCore;
    try {
        core.ReadSDfile();
    } catch (const runtime::ProcessEnded&) {
        return 0; // the failure path: the file could not be read
    }
    // Kept rows: 1 to SDRowCount, row 0 unused.
    if (core.state.SDRows.size() != std::size_t(core.state.SDRowCount) + 1)
        std::abort();
    return 0;
}
