// The exchange of one frame with the outside system: a read question and
// its reply, a write frame, the pause after each, the reply time-out with
// its restart, and the port switch.

#include "servers/template/onlineserver.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"
#include "platform/runtime/wait.h"
#include "servers/template/bytes.h"
#include "servers/template/charsum.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <optional>

namespace servers {

using runtime::element;

QString OnlineServer::frameText(const QByteArray& frame) const
{
    return profile.frameText == FrameText::Hex ? StringToHex(frame) : QString::fromLatin1(frame);
}

QByteArray OnlineServer::trailer(const QByteArray& frame)
{
    switch (profile.trailer) {
    case FrameTrailer::Crc16: return crcTrailer(core, frame);
    case FrameTrailer::CharSumCrLf: {
        // A frame without characters has no sum: nothing to send.
        const QByteArray sum = CalcChecksum(core, frame);
        if (sum.isEmpty())
            runtime::raise(runtime::err::InvalidCall);
        return sum + "\r\n";
    }
    }
    runtime::raise(runtime::err::InvalidCall);
}

runtime::ErrorTail OnlineServer::questionErrorTail()
{
    return core.errorTail([this] {
        core.WriteLog(QStringLiteral("Error") + core::Core::logContinuation() + QStringLiteral("Question :")
                          + QString::fromLatin1(exchange.CurrentQuestion),
                      1);
    });
}

void OnlineServer::CommunicationOut()
{
    core.state.Section = QStringLiteral("CommunicationOut");
    bool asking = false;
    bool sent = false;
    QString shown;
    runtime::runStatements(
        {
            [&] { asking = !element(questions.Queries, exchange.CurrentQuery).Question.isEmpty(); },
            [&] {
                if (asking)
                    exchange.CurrentQuestion = element(questions.Queries, exchange.CurrentQuery).Question;
            },
            [&] {
                if (!asking)
                    return;
                shown = frameText(exchange.CurrentQuestion);
                form().txtQuery->setText(shown);
            },
            [&] {
                // A question that cannot go out waits out its time-out all
                // the same: the count, the port switch and the restart work
                // on a dead port as on a silent line.
                if (asking)
                    sent = sendDueFrame(exchange.CurrentQuestion);
            },
            [&] {
                if (sent)
                    core.WriteLog(QStringLiteral("Requested :") + shown, 3);
            },
            [&] {
                if (asking)
                    CommunicationIn();
            },
            [&] {
                if (asking)
                    SleepWait(settings.SleepTime);
            },
        },
        questionErrorTail());
}

void OnlineServer::CommunicationSend()
{
    core.state.Section = QStringLiteral("CommunicationSend");
    // Only a write group is sent. A frame whose data or check cannot be
    // built is not sent either, and nothing is sent in its place: the steps
    // after a failed build do nothing.
    bool writing = false;
    bool haveData = false;
    bool built = false;
    bool sent = false;
    QByteArray frame;
    runtime::runStatements(
        {
            [&] { writing = !element(questions.Queries, exchange.CurrentQuery).SendHeader.isEmpty(); },
            [&] {
                if (writing)
                    form().txtReply->clear();
            },
            [&] {
                if (!writing)
                    return;
                // A builder that refuses its frame with the failure signal has
                // said why: nothing is sent and nothing more is reported.
                try {
                    frame = element(questions.Queries, exchange.CurrentQuery).SendHeader + CreateStringToSend();
                    haveData = true;
                } catch (const runtime::Error& e) {
                    if (e.number() != runtime::err::ReplyFailed)
                        throw;
                }
            },
            [&] {
                if (!haveData)
                    return;
                frame += trailer(frame);
                exchange.CurrentQuestion = frame;
                built = true;
            },
            [&] {
                if (built)
                    form().txtQuery->setText(frameText(exchange.CurrentQuestion));
            },
            [&] {
                if (!built)
                    return;
                // Building the check named its own procedure.
                core.state.Section = QStringLiteral("CommunicationSend");
                sent = sendDueFrame(exchange.CurrentQuestion);
            },
            [&] {
                if (sent)
                    core.WriteLog(QStringLiteral("Sent :") + frameText(exchange.CurrentQuestion), 3);
            },
            [&] {
                // The pause belongs to the frame, not to its going out: a
                // frame that found no line waits it out all the same, so a
                // cycle of write frames on a missing line keeps its pace.
                if (built)
                    SleepWait(settings.SleepTime);
            },
        },
        core.errorTail());
}

// --- receive loop -----------------------------------------------------------------

namespace {

enum class Woken { Bytes, TimeUp, Ended };

// Pumps messages until bytes wait at the port, the time is up, the
// exchange timed out, or a start-up ran meanwhile. Blocks in the event loop:
// it never spins.
Woken waitAtPort(serial::SerialPort& port, bool& useNotifier, int32_t milliseconds,
                        const std::function<bool()>& ended)
{
    bool readable = false;
    bool due = false;
    std::optional<QSocketNotifier> notifier;
    if (useNotifier && port.descriptor() >= 0) {
        notifier.emplace(port.descriptor(), QSocketNotifier::Read);
        QObject::connect(&*notifier, &QSocketNotifier::activated, [&] {
            readable = true;
            notifier->setEnabled(false);
        });
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { due = true; });
    timer.start(milliseconds);
    for (;;) {
        while (!readable && !due && !ended())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (ended())
            return Woken::Ended;
        if (!readable)
            return Woken::TimeUp;
        if (port.portOpen() && port.inBufferCount() > 0)
            return Woken::Bytes;
        // Readable without bytes: the far end hung up. From here on only the
        // clock and the time-out end a wait, so a dead line costs nothing.
        useNotifier = false;
        notifier.reset();
        readable = false;
    }
}

// One character's time on the line at this baud rate (start bit, eight
// data bits, stop bit), in microseconds; 0 for a rate that is no number.
int32_t characterMicroseconds(const QString& baudRate)
{
    bool ok = false;
    const long baud = baudRate.trimmed().toLong(&ok);
    return ok && baud > 0 ? static_cast<int32_t>(10'000'000L / baud) : 0;
}

// How long before the time-out a paced sleep ends at the least: the wait
// must be back at the port before the time-out timer is due.
constexpr long long MinTimeoutMarginMs = 20;

} // namespace

void OnlineServer::CommunicationIn()
{
    core.state.Section = QStringLiteral("CommunicationIn");
    OnlineWindow& w = form();
    serial::SerialPort& port = w.msCom1;
    const quint64 start = starts_;
    exchange.ReceiveBuffer.clear();
    exchange.TimedOut = false;
    exchange.timeoutSpared = false;
    w.tmrTimeout.setEnabled(true);

    bool useNotifier = true;
    const auto ended = [this, start] { return exchange.TimedOut || superseded(start); };
    // Keeps what a reply can hold; a flood is read and dropped past that.
    const auto keep = [this](const QByteArray& bytes) {
        const qsizetype room = MaxReceive - exchange.ReceiveBuffer.size();
        if (room > 0)
            exchange.ReceiveBuffer += bytes.left(room);
    };

    try {
        // A closed port has nothing to give: the wait ends at the time-out.
        if (port.portOpen()) {
            collect(port, useNotifier, ended, keep);
        } else {
            useNotifier = false;
            waitAtPort(port, useNotifier, INT_MAX, ended);
        }
    } catch (...) {
        w.tmrTimeout.setEnabled(false); // no time-out for an exchange that is over
        throw;
    }

    w.tmrTimeout.setEnabled(false);
    const QString shown = frameText(exchange.ReceiveBuffer);
    w.txtReply->setText(shown);
    if (profile.replyEnd == ReplyEnd::Quiet)
        runtime::doEvents();
    core.WriteLog(QStringLiteral("Recieved :") + shown, 3);
    if (superseded(start)) {
        // The tables were rebuilt while waiting: the reply belongs to none of them.
        restartedDuringWait(exchange.TimedOut);
        return;
    }
    QByteArray reply = exchange.ReceiveBuffer;
    DecodeReceivedString(reply, exchange.TimedOut);
}

void OnlineServer::collect(serial::SerialPort& port, bool& useNotifier, const std::function<bool()>& ended,
                           const std::function<void(const QByteArray&)>& keep)
{
    if (profile.replyEnd == ReplyEnd::Quiet) {
        // Complete once 25 ms have passed without a byte after the last one.
        bool data = false;
        while (!ended()) {
            if (port.inBufferCount() > 0) { // error 8018 on a closed port, as any read
                port.setInputLen(0);
                keep(port.input());
                data = true;
                // The frame that a time-out spared has grown past any
                // question: that time-out ends the wait after all.
                if (exchange.timeoutSpared && exchange.ReceiveBuffer.size() > profile.timeoutSparesUpTo) {
                    reportErrors([this] { timeOut(); });
                    continue;
                }
            }
            // A stream that fills the receive limit without the quiet that
            // ends a frame holds no question: its wait ends as a time-out,
            // only sooner than the timer would end it.
            if (profile.timeoutSparesUpTo > 0 && exchange.ReceiveBuffer.size() >= MaxReceive) {
                reportErrors([this] { timeOut(); });
                continue;
            }
            // A wait that its time-out spared has no timer left: the quiet
            // period ends it, also when the bytes it was spared for are gone
            // before they could be read (a hang-up flushes them). So the
            // sparing wakes a wait that had nothing to measure quiet from.
            const bool spared = exchange.timeoutSpared;
            const Woken woken = waitAtPort(port, useNotifier, data || spared ? 25 : INT_MAX,
                                           [&] { return ended() || exchange.timeoutSpared != spared; });
            if (woken == Woken::TimeUp && data)
                break;
            if (woken == Woken::TimeUp && spared && !mayBecomeQuestion())
                reportErrors([this] { timeOut(); });
        }
    } else {
        // Complete at the first line feed. What waits is read at once, and
        // what follows the line feed is dropped with it: the cycle would
        // empty it before the next frame anyway. Events are served after
        // every read (by the paced sleep when there is one), so a far end
        // that never stops sending cannot keep the time-out from ending the
        // wait.
        // The question has just been handed to the line: no reply can be
        // complete before the line has carried it and then the shortest
        // reply, so the wait first sleeps that long instead of waking for
        // the first character.
        bool firstSleep = true;
        while (!ended()) {
            port.setInputLen(0);
            const QByteArray bytes = port.input(); // error 8018 on a closed port, as any read
            if (bytes.isEmpty()) {
                const bool slept = firstSleep && exchange.ReceiveBuffer.isEmpty()
                                   && pacedSleep(port, ended, exchange.CurrentQuestion.size());
                firstSleep = false;
                if (!slept)
                    waitAtPort(port, useNotifier, INT_MAX, ended);
                continue;
            }
            const qsizetype lineFeed = bytes.indexOf('\n');
            keep(lineFeed < 0 ? bytes : bytes.left(lineFeed + 1));
            if (lineFeed >= 0)
                break;
            if (!pacedSleep(port, ended))
                runtime::doEvents();
        }
    }
}

bool OnlineServer::pacedSleep(serial::SerialPort& port, const std::function<bool()>& ended,
                              qsizetype questionCharacters)
{
    // A reply cannot be complete before the line has carried the shortest
    // reply the question can get, nor, once it is longer than that, before
    // the length the question asks for. So the wait sleeps at the line's
    // pace instead of waking for every character: to the end of the
    // shortest reply, where its line feed would be, then through all but
    // the last character of the whole reply, which wakes it. What is
    // received is judged as it would be without the sleep, so the sleep
    // never runs into the time-out: it ends early enough before it that a
    // reply already complete is found and judged, not taken for a time-out.
    const int32_t pace = characterMicroseconds(settings.BaudRate);
    if (pace <= 0)
        return false;
    const qsizetype received = exchange.ReceiveBuffer.size();
    const qsizetype expected = expectedReplyLength();
    const qsizetype shortest = shortestReplyLength();
    // Where the shortest reply's line feed would be, behind what of the
    // question is still on its way, or all but the last character of the
    // whole reply, whichever comes first; the whole reply counts only where
    // its length is known.
    bool shorterFirst = received < shortest && (expected <= 0 || shortest < expected);
    qsizetype characters = shorterFirst ? questionCharacters + shortest - received : expected - 1 - received;
    if (shorterFirst && expected > 0 && characters >= expected - 1 - received) {
        shorterFirst = false;
        characters = expected - 1 - received;
    }
    if (characters <= 0)
        return false;
    // Back when the shortest reply's line feed is there (rounded up), or
    // before the whole reply's last character (rounded down), which wakes
    // the wait as it comes.
    long long milliseconds = (static_cast<long long>(characters) * pace + (shorterFirst ? 999 : 0)) / 1000;
    const runtime::FormTimer& timeout = form().tmrTimeout;
    const int timeoutLeft = timeout.remainingTime();
    if (timeoutLeft >= 0) {
        // A fifth of the interval: on a loaded machine the sleep's own timer
        // can wake late by more than a few milliseconds.
        const long long margin = std::max<long long>(MinTimeoutMarginMs, timeout.interval() / 5);
        milliseconds = std::min<long long>(milliseconds, timeoutLeft - margin);
    }
    if (milliseconds <= 0)
        return false;
    bool watchPort = false;
    waitAtPort(port, watchPort, static_cast<int32_t>(std::min<long long>(milliseconds, INT_MAX)), ended);
    return true;
}

// --- pause -----------------------------------------------------------------------

void OnlineServer::SleepWait(int32_t milliseconds)
{
    if (profile.pause == PauseKind::CoreWait) {
        core.Wait(milliseconds);
        return;
    }
    if (settings.StepMode)
        runtime::messageBox(QStringLiteral("movenext"));
    // One timer and one flag: a pause never nests (one cycle runs at a time).
    if (milliseconds <= 0 || sleeping_)
        return;
    sleeping_ = true;
    OnlineWindow& w = form();
    w.tmrSleep.setInterval(milliseconds);
    w.tmrSleep.setEnabled(true);
    while (!exchange.SleepDone)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    w.tmrSleep.setEnabled(false);
    exchange.SleepDone = false;
    sleeping_ = false;
}

void OnlineServer::tmrSleep_Timer()
{
    exchange.SleepDone = true;
    reportErrors([this] { endStartPhaseIfDue(); });
}

// --- time-out -------------------------------------------------------------------

bool OnlineServer::mayBecomeQuestion()
{
    // The bytes at the port are counted, not read: read here, they would
    // no longer wake the wait, which would then hold them unseen until the
    // next bytes came.
    if (profile.timeoutSparesUpTo <= 0)
        return false;
    serial::SerialPort& port = form().msCom1;
    const qsizetype come = exchange.ReceiveBuffer.size() + (port.portOpen() ? port.waitingCount() : 0);
    return come > 0 && come <= profile.timeoutSparesUpTo;
}

void OnlineServer::tmrTimeout_Timer()
{
    reportErrors([this] {
        // A question that has begun is no silence: its wait goes on to the
        // frame's end, and ends as a time-out only if the frame grows past
        // any question.
        if (mayBecomeQuestion()) {
            exchange.timeoutSpared = true;
            form().tmrTimeout.setEnabled(false);
            return;
        }
        timeOut();
    });
}

void OnlineServer::timeOut()
{
    OnlineWindow& w = form();
    exchange.TimedOut = true;
    exchange.timeoutSpared = false;
    exchange.TimeoutCount = runtime::checkedInt16(static_cast<long long>(exchange.TimeoutCount) + 1);
    w.tmrTimeout.setEnabled(false);
    w.setVerify(QStringLiteral("Did NOT recieve response!"));
    core.WriteLog(QStringLiteral("TIMEOUT #") + QString::number(exchange.TimeoutCount) + QStringLiteral(" was triggered, by: ")
                      + core.state.Section,
                  1);
    core.state.OnlineError = true;
    core.state.OnlineErrorDescription = QStringLiteral("TimeOut on the Com Port ") + portName();
    // A stopped server stays stopped: a late time-out does not start it again.
    if (exchange.TimeoutCount > 50 && core.state.OnlineStarted) {
        w.TimerTrigger.setEnabled(false);
        core.WriteLog(QStringLiteral("MAXIMUM NUMBER OF TIMEOUTS EXCEEDED (Value set to ")
                          + QString::number(exchange.TimeoutCount) + QStringLiteral(")") + core::Core::logContinuation()
                          + QStringLiteral("WILL RESTART..."),
                      1);
        // A port that is already closed must not keep the restart from running.
        if (w.msCom1.portOpen())
            w.msCom1.setPortOpen(false);
        restartAfterTimeouts();
    }
}

} // namespace servers
