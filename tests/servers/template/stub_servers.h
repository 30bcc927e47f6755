#pragma once
// Three small servers on the template, one per variant, so that the
// template's exchange is tested apart from any real server:
// - ModbusStub: polls with binary frames and a CRC; a reply is complete when
//   the line has gone quiet; the pause is the core's wait.
// - LineStub: polls with text frames; a reply is complete at its line feed;
//   the pause is the window's pause timer with the step box; the time-out
//   names the port by its setting.
// - SlaveStub: a slave loop that answers the questions of an outside master.
// Each supplies only what a server must (its start plan, tank set-up,
// question list, decoding, write data and debug refresh); the decoder
// records what it was handed and marks or stores the row of its question.
//
// The line's far end is a pseudo-terminal that the test drives from a
// helper thread (FarEnd), linked into the program folder as ports/COM<n>.

#include "server_fixture.h"
#include "platform/runtime/arrays.h"
#include "platform/runtime/msgbox.h"
#include "servers/template/modbus_frames.h"
#include "servers/template/slaveserver.h"
#include "tests/harness/pty.h"

#include <QRegularExpression>

#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>
#include <ostream>
#include <thread>

#include <poll.h>

namespace stub_test {

using namespace server_test;

// What a decoder was handed.
struct Decoded {
    QByteArray reply;
    bool timedOut = false;
    int16_t query = 0;
    bool operator==(const Decoded&) const = default;
};

inline void PrintTo(const Decoded& d, std::ostream* os)
{
    *os << "{query " << d.query << ", " << (d.timedOut ? "timed out" : "in time") << ", \""
        << QString::fromLatin1(d.reply.size() > 40 ? d.reply.left(40) + "..." : d.reply).toStdString() << "\" ("
        << d.reply.size() << " bytes)}";
}

// A start as a polling server makes it, the trigger enabled last.
inline std::vector<servers::StartStep> stubPlan()
{
    using S = servers::StartStep;
    return {S::MarkStarted,        S::ClosePortIfOpen,      S::OpenLog,           S::LogInitializing,
            S::ResetTimeoutCount,  S::ResetSwitchCount,     S::ResetAlternatePort, S::ResetErrorsBeforeSwitch,
            S::ReadSettings,       S::ReadSDfile,           S::CreateTanks,        S::CreateCompIDIndex,
            S::SaveDebugLevel,     S::ForceDebugLevel3,     S::TakeStartTime,      S::ClearDebugRestored,
            S::SetTriggerInterval, S::SetTimeoutInterval,   S::SetPortNumber,      S::SetPortSettings,
            S::SetInputLen,        S::LogTimeoutInterval,   S::LogTriggerInterval, S::OpenPort,
            S::LogOpeningPort,     S::ShowPortUsed,         S::VerifyReady,        S::EnableTrigger};
}

inline servers::ServerProfile stubProfile(servers::FrameText text, servers::ReplyEnd end, servers::PauseKind pause)
{
    servers::ServerProfile p;
    p.settingsFile = QStringLiteral("stub.ini");
    p.settingsCount = 17;
    p.frameText = text;
    p.trailer = text == servers::FrameText::Hex ? servers::FrameTrailer::Crc16 : servers::FrameTrailer::CharSumCrLf;
    p.replyEnd = end;
    p.pause = pause;
    p.portNamedBySetting = text == servers::FrameText::Plain;
    return p;
}

// What every stub shares: the plan, the set-up of a row's slot or ship
// value, the recording decoder and the debug refresh.
template <class Base>
class Stub : public Base {
public:
    explicit Stub(servers::ServerProfile profile)
        : Base(core::gaugewayIdentity(QStringLiteral("STUB")), std::move(profile))
    {
    }

    std::vector<servers::StartStep> plan = stubPlan();
    std::vector<Decoded> decoded;
    // For the far end's thread: how many replies the decoder has seen.
    std::atomic<int> decodedCount{0};
    // Runs at the end of every decoding, with the record just made.
    std::function<void(const Decoded&)> onDecode;
    int debugScreens = 0;
    std::function<void()> onDebugScreen;

    core::TankRecord& rowTank(int32_t row) { return this->core.tankAt(runtime::element(this->questions.RowTankIndex, row)); }
    using Base::closingLines;

protected:
    servers::StartPlan startPlan() const override { return plan; }

    // UN/un: the tank's ullage, read or written; GM/gm: the ship's GM, shown
    // through the tank's innage.
    void Startup(int32_t row, int32_t tank) override
    {
        runtime::element(this->questions.RowTankIndex, row) = tank;
        const QString code = runtime::element(this->core.state.SDRows, row).DataCode;
        core::TankRecord& t = this->core.tankAt(tank);
        const bool written = code.front().isLower();
        if (code.compare(QLatin1String("UN"), Qt::CaseInsensitive) == 0) {
            t.Ullage.Exist = true;
            t.Ullage.Writable = written;
        } else if (code.compare(QLatin1String("GM"), Qt::CaseInsensitive) == 0) {
            t.Innage.Exist = true;
            core::ShipValue& v = (written ? this->core.state.ShipValuesOut : this->core.state.ShipValuesIn)[core::Ship::GM];
            v.Exist = true;
            v.Writable = written;
            v.TankIndex = tank;
        }
    }

    // The first row of the current question: one row per question here.
    int32_t currentRow() { return runtime::element(this->questions.QueryFirstRow, this->exchange.CurrentQuery); }

    void record(const QByteArray& reply, bool timedOut)
    {
        decoded.push_back({reply, timedOut, this->exchange.CurrentQuery});
        ++decodedCount;
    }

    void finishDecoding()
    {
        if (onDecode)
            onDecode(decoded.back());
    }

    // Marks the row's tank, then lets the time-out act on the port.
    void markRow(const QString& text, bool timedOut)
    {
        core::TankRecord& t = rowTank(currentRow());
        t.Ullage.Error = true;
        t.Ullage.ErrorDesc = text;
        if (timedOut)
            this->afterTimeout();
    }

    // Stores a good reply; every set-up incoming ship value shows on its tank.
    void store(int value)
    {
        const core::SDRow& row = runtime::element(this->core.state.SDRows, currentRow());
        if (row.DataCode == QLatin1String("GM")) {
            this->core.state.ShipValuesIn[core::Ship::GM].Value = value;
        } else {
            core::TankRecord& t = rowTank(currentRow());
            t.Ullage.Value = value;
            t.Ullage.Error = false;
            t.Ullage.ErrorDesc.clear();
        }
        for (const core::ShipValue& v : this->core.state.ShipValuesIn.values)
            if (v.Exist)
                this->core.tankAt(v.TankIndex).Innage.Value = v.Value;
    }

    void UpdateDebugScreen() override
    {
        ++debugScreens;
        if (onDebugScreen)
            onDebugScreen();
    }
};

// A polling stub: one question per row, read for an upper-case code and
// written for a lower-case one.
template <class ProtocolT>
class PollingStub : public Stub<servers::PollingServer> {
public:
    using Stub::Stub;
    using Protocol = ProtocolT;

    void QueryCreate() override
    {
        questions.Queries.assign(1, servers::Query{});
        questions.QueryFirstRow.assign(1, 0);
        for (int32_t r = 1; r <= core.state.SDRowCount; ++r) {
            const core::SDRow& row = core.state.SDRows[static_cast<std::size_t>(r)];
            servers::Query q;
            q.Tag = row.Tag;
            q.DataCode = row.DataCode;
            q.RowCount = 1;
            if (row.DataCode.front().isUpper())
                q.Question = Protocol::question(row);
            else
                q.SendHeader = Protocol::writeHeader(row);
            questions.Queries.push_back(q);
            questions.QueryFirstRow.push_back(r);
        }
        questions.QueryCount = static_cast<int16_t>(questions.Queries.size() - 1);
    }

    // The set value of the row's ullage; a negative one cannot be sent.
    QByteArray CreateStringToSend() override
    {
        const double value = rowTank(currentRow()).Ullage.SetValue;
        if (value < 0)
            runtime::raise(runtime::err::Overflow);
        return servers::LongToBytes(static_cast<int32_t>(value), false, 2);
    }

protected:
    void DecodeReceivedString(QByteArray& reply, bool timedOut) override
    {
        core.state.Section = QStringLiteral("DecodeReceivedString");
        record(reply, timedOut);
        if (timedOut)
            markRow(QStringLiteral("Timeout"), true);
        else if (const std::optional<int> value = Protocol::value(reply))
            store(*value);
        else
            markRow(QStringLiteral("Wrong message length"), false);
        finishDecoding();
    }
};

// A read row of slave 1 for the register.
inline core::SDRow sdRow(int reg)
{
    core::SDRow row;
    row.Link1 = QStringLiteral("3");
    row.Link2 = QStringLiteral("1");
    row.Link3 = QString::number(reg);
    return row;
}

// Binary frames: function 3 reads one register, function 16 writes one.
struct Modbus {
    static QByteArray question(const core::SDRow& row)
    {
        QByteArray q;
        q.append(char(row.Link2.toInt()));
        q.append(char(row.Link1.toInt()));
        q += servers::LongToBytes(row.Link3.toInt(), false, 2);
        q += hex("00 01");
        return withCrc(q);
    }
    static QByteArray writeHeader(const core::SDRow& row)
    {
        QByteArray h;
        h.append(char(row.Link2.toInt()));
        h.append(char(0x10));
        h += servers::LongToBytes(row.Link3.toInt(), false, 2);
        h += hex("00 01 02");
        return h;
    }
    static QByteArray reply(int value) { return withCrc(hex("01 03 02") + servers::LongToBytes(value, false, 2)); }
    static std::optional<int> value(const QByteArray& reply)
    {
        if (reply.size() != 7 || withCrc(reply.left(5)) != reply)
            return std::nullopt;
        return (uint8_t(reply[3]) << 8) | uint8_t(reply[4]);
    }
    // The length of the frame that the bytes begin with; 0 while incomplete.
    static qsizetype frameLength(const QByteArray& bytes)
    {
        if (bytes.size() < 7)
            return 0;
        const qsizetype length = bytes[1] == char(0x10) ? 9 + uint8_t(bytes[6]) : 8;
        return bytes.size() >= length ? length : 0;
    }
};

// Text frames: "?<register>" CR LF, answered by "=<value>" CR LF.
struct Line {
    static QByteArray question(const core::SDRow& row) { return "?" + row.Link3.toLatin1() + "\r\n"; }
    static QByteArray writeHeader(const core::SDRow& row) { return "!" + row.Link3.toLatin1() + " "; }
    static QByteArray reply(int value) { return "=" + QByteArray::number(value) + "\r\n"; }
    static std::optional<int> value(const QByteArray& reply)
    {
        static const QRegularExpression form(QStringLiteral("^=(\\d+)\r\n$"));
        const QRegularExpressionMatch m = form.match(QString::fromLatin1(reply));
        if (!m.hasMatch())
            return std::nullopt;
        return m.captured(1).toInt();
    }
    static qsizetype frameLength(const QByteArray& bytes) { return bytes.indexOf('\n') + 1; }
};

class ModbusStub : public PollingStub<Modbus> {
public:
    ModbusStub()
        : PollingStub(stubProfile(servers::FrameText::Hex, servers::ReplyEnd::Quiet, servers::PauseKind::CoreWait))
    {
    }
};

class LineStub : public PollingStub<Line> {
public:
    LineStub()
        : PollingStub(stubProfile(servers::FrameText::Plain, servers::ReplyEnd::LineFeed, servers::PauseKind::SleepTimer))
    {
    }

    // The reply length each query expects, and the shortest reply it can
    // get (from query 1); none by default, and the expected one.
    std::vector<int> expectedLengths;
    std::vector<int> shortestLengths;

protected:
    int expectedReplyLength() const override
    {
        const std::size_t q = static_cast<std::size_t>(exchange.CurrentQuery) - 1;
        return q < expectedLengths.size() ? expectedLengths[q] : 0;
    }
    int shortestReplyLength() const override
    {
        const std::size_t q = static_cast<std::size_t>(exchange.CurrentQuery) - 1;
        return q < shortestLengths.size() ? shortestLengths[q] : expectedReplyLength();
    }
};

// Answers a read question for slave 1 with the count of questions it has
// answered; stays silent on anything else. Its master asks when it likes:
// the time-out spares a wait only while what came can still be a read
// question.
class SlaveStub : public Stub<servers::SlaveServer> {
public:
    SlaveStub()
        : Stub(slaveProfile())
    {
    }

    static servers::ServerProfile slaveProfile()
    {
        servers::ServerProfile p = stubProfile(servers::FrameText::Hex, servers::ReplyEnd::Quiet, servers::PauseKind::CoreWait);
        p.timeoutSparesUpTo = servers::modbus::ReadQuestionLength;
        return p;
    }
    int answered = 0;
    // The loop ends (as a stop would end it) once the decoder has seen this many.
    int passes = 1;
    // Runs between a good question and its answer.
    std::function<void()> beforeAnswer;

    void QueryCreate() override {}

protected:
    void DecodeReceivedString(QByteArray& question, bool timedOut) override
    {
        core.state.Section = QStringLiteral("DecodeReceivedString");
        record(question, timedOut);
        if (static_cast<int>(decoded.size()) >= passes)
            core.state.OnlineStarted = false;
        if (timedOut) {
            afterTimeout();
        } else if (question.size() == 8 && withCrc(question.left(6)) == question && question[0] == 1) {
            exchange.CurrentQuestion = Modbus::reply(++answered);
            if (beforeAnswer)
                beforeAnswer();
            sendDueFrame(exchange.CurrentQuestion);
        }
        finishDecoding();
    }
};

// The far end of a server's line: a pseudo-terminal linked as COM<port> in
// the program folder, driven by a script on a thread of its own.
class FarEnd {
public:
    using FrameLength = qsizetype (*)(const QByteArray&);

    FarEnd(const QString& programFolder, int port)
    {
        if (!harness::linkPort(programFolder, port, pty.slavePath()))
            throw std::runtime_error("cannot link the port");
    }
    ~FarEnd() { join(); }

    void run(std::function<void(FarEnd&)> script)
    {
        join();
        stopping = false;
        thread_ = std::thread([this, script = std::move(script)] { script(*this); });
    }

    // Asks the script to end and waits for it.
    void join()
    {
        stopping = true;
        if (thread_.joinable())
            thread_.join();
    }

    // The next frame from the server: the bytes up to the length that
    // `length` finds; what follows stays for the next frame. Empty when
    // asked to stop or after the time limit.
    QByteArray readFrame(FrameLength length, int timeoutMs = 30000)
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // Once asked to stop, a frame that is still on its way is waited
        // for until the line has been quiet for a while.
        std::optional<Clock::time_point> quietSince;
        for (;;) {
            if (const qsizetype n = length(pending_); n > 0) {
                const QByteArray frame = pending_.left(n);
                pending_.remove(0, n);
                frames.push_back(frame);
                return frame;
            }
            const auto now = Clock::now();
            if (stopping && !quietSince)
                quietSince = now;
            if (now > deadline || (quietSince && now - *quietSince > std::chrono::milliseconds(200)))
                return {};
            pollfd pfd{pty.masterFd(), POLLIN, 0};
            if (::poll(&pfd, 1, 20) > 0) {
                pending_ += pty.readAvailable();
                if (quietSince)
                    quietSince = Clock::now();
            }
        }
    }

    // The chunks in order, each after its delay.
    struct Chunk {
        int delayMs;
        QByteArray bytes;
    };
    // How the far end answers a frame: the chunks to send, none for silence.
    using Answer = std::function<std::vector<Chunk>(const QByteArray&)>;

    void send(const std::vector<Chunk>& chunks)
    {
        for (const Chunk& c : chunks) {
            const auto before = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
            heldUp(before, c.delayMs);
            pty.write(c.bytes);
        }
    }

    // Answers every frame with what `answer` gives for it (nothing: silent)
    // until asked to stop.
    void serve(FrameLength length, Answer answer)
    {
        run([length, answer = std::move(answer)](FarEnd& far) {
            for (;;) {
                const QByteArray frame = far.readFrame(length);
                if (!frame.isEmpty())
                    far.send(answer(frame));
                else if (far.stopping)
                    return;
            }
        });
    }

    // Writes chunks without a pause until `until` holds (or a minute passed);
    // true when `until` ended it.
    bool flood(const std::function<bool()>& until)
    {
        const QByteArray chunk(4096, '\x55');
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        auto lastWrite = std::chrono::steady_clock::now();
        while (!until()) {
            if (stopping || std::chrono::steady_clock::now() > deadline)
                return false;
            heldUp(lastWrite, 0);
            pty.write(chunk);
            lastWrite = std::chrono::steady_clock::now();
            flooded += chunk.size();
        }
        return true;
    }

    harness::PtyPair pty;
    // Read by the script's thread, kept for the test after join().
    std::vector<QByteArray> frames;
    qsizetype flooded = 0;
    // The longest time the thread was held up beyond a wait it meant (or,
    // flooding, between two writes): a loaded machine can stretch a test's
    // short gap, or let a flooded line go quiet for a moment.
    qint64 heldUpMs = 0;
    std::atomic<bool> stopping{false};

private:
    void heldUp(std::chrono::steady_clock::time_point since, int meantMs)
    {
        const auto took = std::chrono::steady_clock::now() - since;
        heldUpMs = std::max<qint64>(heldUpMs, std::chrono::duration_cast<std::chrono::milliseconds>(took).count() - meantMs);
    }

    QByteArray pending_;
    std::thread thread_;
};

inline FarEnd::Answer silence()
{
    return [](const QByteArray&) { return std::vector<FarEnd::Chunk>{}; };
}

// Every frame answered at once with the same value.
template <class P>
FarEnd::Answer answerAll(int value)
{
    return [value](const QByteArray&) { return std::vector<FarEnd::Chunk>{{0, P::reply(value)}}; };
}

// The settings file of the stubs, value by value.
struct StubSettings {
    int port = 3;
    std::optional<QByteArray> portText; // in place of the number when set
    QByteArray baud = "9600";
    QByteArray dataBits = "8";
    QByteArray stopBits = "1";
    QByteArray parity = "N";
    int timeoutInterval = 10000;
    int triggerInterval = 0; // the test runs the ticks itself
    int debugLevel = 1;
    int sleepTime = 0;
    bool stepMode = false;
    int alternatePort = -1;
    int errorsBeforeSwitch = 1;

    QByteArray text() const
    {
        const auto b = [](bool v) { return v ? QByteArray("True") : QByteArray("False"); };
        const QList<QByteArray> lines = {"# stub settings", baud, portText.value_or(QByteArray::number(port)),
                                         dataBits, stopBits, parity,
                                         QByteArray::number(timeoutInterval), QByteArray::number(triggerInterval),
                                         QByteArray::number(debugLevel), "False", "False",
                                         QByteArray::number(sleepTime), "False", "False", b(stepMode), "False",
                                         QByteArray::number(alternatePort), QByteArray::number(errorsBeforeSwitch)};
        return lines.join("\r\n") + "\r\n";
    }
};

// A stub started for real: settings and tank definition file in its
// program folder, the far end of its line at COM3.
template <class Server>
class StubTest : public ServerTest<Server> {
protected:
    void SetUp() override
    {
        ServerTest<Server>::SetUp();
        far = std::make_unique<FarEnd>(this->folder.path(), 3);
    }

    void TearDown() override
    {
        far.reset();
        second.reset();
        runtime::setMessageBoxAnswerer({});
        ServerTest<Server>::TearDown();
    }

    // Tank definition rows: tag, code and register.
    struct SdRow {
        const char* tag;
        const char* code;
        int reg;
    };
    void writeSdfile(std::initializer_list<SdRow> rows)
    {
        QByteArray text;
        for (const SdRow& r : rows)
            text += "\"Tank " + QByteArray(r.tag) + "\":0:" + r.tag + ":STUB:" + (std::islower(static_cast<unsigned char>(r.code[0])) ? "16" : "3")
                  + ":1:" + QByteArray::number(r.reg) + ":1:0:" + r.code + ":0:0::0\r\n";
        this->writeFile(QStringLiteral("Sdfile.1"), text);
    }

    void start(const StubSettings& settings, std::initializer_list<SdRow> rows)
    {
        this->writeFile(QStringLiteral("stub.ini"), settings.text());
        writeSdfile(rows);
        this->server->CommunicationInitialize();
        ASSERT_FALSE(this->state().OnlineError) << this->state().OnlineErrorDescription.toStdString();
        ASSERT_TRUE(this->server->msCom1().portOpen());
    }

    // The whole log as written, CR LF included.
    QString logText() const
    {
        QFile f(this->server->core.logFilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    qsizetype logCount(const QString& text) const { return this->logLines().filter(text).size(); }

    // Runs one tick of the trigger and waits for the far end's script.
    void tick()
    {
        this->server->TimerTrigger_Timer();
        far->join();
        if (second)
            second->join();
    }

    servers::OnlineWindow& form() { return this->server->form(); }
    std::vector<Decoded>& decoded() { return this->server->decoded; }

    std::unique_ptr<FarEnd> far;
    std::unique_ptr<FarEnd> second; // an alternate port, when a test makes one
};

// The two polling variants, for what holds for both.
using PollingStubs = ::testing::Types<ModbusStub, LineStub>;
using ModbusTest = StubTest<ModbusStub>;
using LineTest = StubTest<LineStub>;
using SlaveTest = StubTest<SlaveStub>;

} // namespace stub_test
