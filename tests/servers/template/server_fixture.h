#pragma once
// A polling server in the test process: a program folder of its own, an
// English locale, a log at level 4, process ends that throw instead of
// ending the test program, and helpers for tank definition rows, byte
// strings and the log.

#include "core/core.h"
#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"
#include "servers/template/bytes.h"
#include "servers/template/pollingserver.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include "tests/harness/errors.h"

using harness::errorOf;

namespace server_test {

// The continuation indent of a log message.
inline const QString Indent(23, QLatin1Char(' '));

// Bytes from hex text: "01 03 00 64".
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// The bytes with their CRC appended, low byte first.
inline QByteArray withCrc(const QByteArray& bytes)
{
    const uint16_t crc = servers::crc16(bytes);
    QByteArray out = bytes;
    out.append(static_cast<char>(crc & 0xFF));
    out.append(static_cast<char>(crc >> 8));
    return out;
}

// One tank definition row, as the reader keeps it.
struct Row {
    const char* tag;
    const char* code;
    const char* reg = "100";
    const char* function = "3";
    const char* slave = "1";
    double gain = 1.0;
    double offset = 0.0;
    int32_t compId = 0; // 0: 10000 + the row number
};

// A server whose own procedures only record what the template calls.
class StubServer : public servers::PollingServer {
public:
    StubServer()
        : PollingServer(core::gaugewayIdentity(QStringLiteral("REGPOLL")), servers::ServerProfile{})
    {
    }
    std::vector<std::pair<int32_t, int32_t>> startups; // (row, tank)
    // A server whose settings file has an 18th value known by its presence.
    bool SevenCharFields = false;

    void readServerSetting(int number, const QString& line) override
    {
        if (number == 18)
            SevenCharFields = true;
        else
            PollingServer::readServerSetting(number, line);
    }

    void CommunicationInitialize() override {}
    servers::StartPlan startPlan() const override { return {}; }
    void QueryCreate() override {}
    void Startup(int32_t row, int32_t tank) override { startups.emplace_back(row, tank); }
    void CommunicationOut() override {}
    void CommunicationSend() override {}
    void DecodeReceivedString(QByteArray&, bool) override {}
    void UpdateDebugScreen() override {}
};

template <class Server>
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        runtime::setProgramFolderOverride(folder.path());
        runtime::setUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        runtime::setProcessEndOverride([](int) {});
        server = std::make_unique<Server>();
        server->core.setProcessEnd([] { throw runtime::ProcessEnded{0}; });
        // What start-up sets before the settings are read.
        server->settings.AlternateComPort = -1;
        server->settings.ErrorsBeforeSwitch = 1;
        state().DebugLevel = 4;
        server->core.OpenLogFile();
    }

    void TearDown() override
    {
        server.reset();
        runtime::setProcessEndOverride({});
        runtime::setProgramFolderOverride({});
        runtime::resetUserLocale();
    }

    core::CoreState& state() { return server->core.state; }
    core::TankRecord& tank(int index) { return (*state().Tanks)[static_cast<std::size_t>(index)]; }

    QString path(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Puts the rows in place of a reading of the tank definition file.
    void setRows(const std::vector<Row>& rows)
    {
        state().SDRows.assign(1, core::SDRow{});
        for (const Row& r : rows) {
            core::SDRow row;
            row.Name = QStringLiteral("Tank ") + QString::fromLatin1(r.tag);
            row.Tag = QString::fromLatin1(r.tag);
            row.SystemName = QStringLiteral("REGPOLL");
            row.Link1 = QString::fromLatin1(r.function);
            row.Link2 = QString::fromLatin1(r.slave);
            row.Link3 = QString::fromLatin1(r.reg);
            row.Gain = r.gain;
            row.Offset = r.offset;
            row.DataCode = QString::fromLatin1(r.code);
            row.CompID = r.compId != 0 ? r.compId : 10000 + static_cast<int32_t>(state().SDRows.size());
            state().SDRows.push_back(row);
        }
        state().SDRowCount = static_cast<int32_t>(rows.size());
    }

    // The log's physical lines (CR LF), the date prefix taken off the first
    // line of each entry; continuation lines keep their indent.
    QStringList logLines() const
    {
        static const QRegularExpression prefix(QStringLiteral("^\\d{4}-\\S+-\\d{2} \\d{2}:\\d{2}:\\d{2} : "));
        QFile f(server->core.logFilePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QString& line : lines)
            line.remove(prefix);
        return lines;
    }

    // The log lines written since the mark.
    qsizetype logMark() const { return logLines().size(); }
    QStringList logSince(qsizetype mark) const { return logLines().mid(mark); }

    QTemporaryDir folder;
    std::unique_ptr<Server> server;
};

} // namespace server_test
