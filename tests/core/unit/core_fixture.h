#pragma once
// A core in the test process: a fake server side that counts what the core
// calls, a program folder of its own, and helpers to read the log and to
// call objOnline members.

#include "core/core.h"
#include "platform/automation/object.h"
#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"
#include "platform/serial/serialport.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <vector>
#include "tests/harness/errors.h"

using harness::errorOf;

namespace automation {
// Readable failure messages for variants.
inline void PrintTo(const Variant& v, std::ostream* os)
{
    *os << "type " << v.typeCode();
    try {
        if (!v.isObject() && !v.isArray())
            *os << " \"" << v.toString().toStdString() << '"';
    } catch (const runtime::Error&) {
    }
}
} // namespace automation

namespace core_test {

// The continuation indent of a log message.
inline const QString Indent(23, QLatin1Char(' '));

// The server side of a test. `events` records the window unload and the
// process end in the order they happen.
class FakeSide : public core::ServerSide {
public:
    core::Core* core = nullptr;
    int initializeCalls = 0;
    int queryCreateCalls = 0;
    int stopCalls = 0;
    int unloadCalls = 0;
    std::vector<bool> triggerChanges;
    QStringList events;
    std::function<void()> onQueryCreate;
    serial::SerialPort port;

    void CommunicationInitialize() override
    {
        ++initializeCalls;
        core->state.OnlineStarted = true;
    }
    void QueryCreate() override
    {
        ++queryCreateCalls;
        if (onQueryCreate)
            onQueryCreate();
    }
    void HandleStopOnline() override { ++stopCalls; }
    void setTriggerEnabled(bool enabled) override { triggerChanges.push_back(enabled); }
    serial::SerialPort& msCom1() override { return port; }
    bool unloadWindow() override
    {
        ++unloadCalls;
        events << QStringLiteral("unload");
        return true;
    }
};

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        runtime::setProgramFolderOverride(folder.path());
        runtime::setUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // Anything that would end the process throws instead, so a test can
        // never end the test program (and pass) by accident.
        runtime::setProcessEndOverride([this](int code) { processExitCodes.push_back(code); });
        makeCore(core::gaugewayIdentity(QStringLiteral("REGPOLL")));
    }

    void TearDown() override
    {
        dropCore();
        runtime::setProcessEndOverride({});
        runtime::setProgramFolderOverride({});
        runtime::resetUserLocale();
    }

    void makeCore(core::Identity identity)
    {
        dropCore();
        core = std::make_unique<core::Core>(std::move(identity), &side);
        side.core = core.get();
        core->setProcessEnd([this] {
            ++processEnds;
            side.events << QStringLiteral("end");
        });
    }

    // The shared objOnline is let go while the core can still take its end.
    void dropCore()
    {
        if (!core)
            return;
        core->state.OnlineObject.reset();
        core.reset();
    }

    core::CoreState& state() { return core->state; }

    QString path(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    static QByteArray readAll(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void openLog(int16_t debugLevel = 4)
    {
        state().DebugLevel = debugLevel;
        core->OpenLogFile();
    }

    // The physical lines of a file written with CR LF line ends.
    static QStringList crlfLines(const QByteArray& bytes)
    {
        QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // The log's physical lines, the date prefix taken off the first line of
    // each entry; continuation lines keep their indent.
    QStringList logLines() const
    {
        static const QRegularExpression prefix(QStringLiteral("^\\d{4}-\\S+-\\d{2} \\d{2}:\\d{2}:\\d{2} : "));
        QStringList lines = crlfLines(readAll(core->logFilePath()));
        for (QString& line : lines)
            line.remove(prefix);
        return lines;
    }

    // A tank table of one tank per CompID (tags T1, T2, ...), and its index.
    void useTanks(const std::vector<int32_t>& compIds)
    {
        state().Tanks = std::vector<core::TankRecord>(1);
        for (std::size_t i = 0; i < compIds.size(); ++i) {
            core::TankRecord t;
            t.Tag = QStringLiteral("T%1").arg(i + 1);
            t.CompID = compIds[i];
            state().Tanks->push_back(t);
        }
        state().TankCount = static_cast<int16_t>(compIds.size());
        core->CreateCompIDToIndexArray();
    }

    core::TankRecord& tank(int index) { return (*state().Tanks)[static_cast<std::size_t>(index)]; }

    // An objOnline created directly (no client count); its release would end
    // the process, which the test's process end only counts.
    std::shared_ptr<automation::ServerObject> newOnline()
    {
        return core->library().classByName(QStringLiteral("objOnline"))->create();
    }

    QTemporaryDir folder;
    FakeSide side;
    std::unique_ptr<core::Core> core;
    int processEnds = 0;
    std::vector<int> processExitCodes;
};

// Calls a member by name; the arguments come back as the member left them.
inline automation::Variant call(automation::ServerObject& obj, const QString& name, uint16_t kind,
                                std::vector<automation::Variant> args = {})
{
    return obj.invoke(name, kind, args);
}

} // namespace core_test
