// The line a server uses: the port number and line settings that a start
// gives the serial control, and what a time-out does about the port.
//
// - A port setting that is no number (a type mismatch of the settings
//   file), or a port number or line settings that the control refuses, end
//   the start: the port stays closed, nothing is polled or answered, and
//   clients see the refused setting until a start with good settings.
//   Nothing is ever sent on a line that nobody configured.
// - A frame that is due on a port that is not open, or whose line hung up,
//   is reported (error 8018: clients see it in the cycle that met it) and
//   the port is opened again from its link or device, one attempt and one
//   log line per frame; the frame goes out when that succeeds. So a cycle
//   of write frames alone, which never waits for a reply, still finds a
//   line that is back.
// - At a time-out, a port whose line hung up, or that could not be opened,
//   is opened again the same way, unless the frame of that wait tried and
//   did not go out: so a slave, which sends no frame of its own, finds its
//   line again.
// - At every ErrorsBeforeSwitch-th time-out the port switch takes the other
//   port; when that one cannot be opened, the failure is reported once and
//   the questions go on on the port it had, until the next switch point.

#include "servers/template/onlineserver.h"

#include "platform/runtime/numbers.h"

#include <QLineEdit>

namespace servers {

QString OnlineServer::selectedPort()
{
    const int16_t number = msCom1().commPort();
    return number == serial::SerialPort::NoPort ? selectedPort_ : QString::number(number);
}

void OnlineServer::setPortNumber()
{
    selectedPort_ = runtime::settingExcerpt(settings.ComPort.trimmed());
    try {
        // A text that is no number is a type mismatch of the settings file;
        // a number beyond 16 bits names no port, and the control refuses it
        // like any number outside 1 to 255.
        int16_t number = serial::SerialPort::NoPort;
        try {
            number = runtime::textToInt16(settings.ComPort);
        } catch (const runtime::Error& e) {
            if (e.number() != runtime::err::Overflow)
                throw;
        }
        msCom1().setCommPort(number);
    } catch (const runtime::Error& e) {
        if (e.number() != runtime::err::PortAlreadyOpen)
            refusedSetting_ = QStringLiteral("Com port \"%1\"").arg(selectedPort_);
        throw;
    }
}

void OnlineServer::setPortSettings()
{
    const QString text = settings.BaudRate + QLatin1Char(',') + settings.Parity + QLatin1Char(',') + settings.DataBits
                       + QLatin1Char(',') + settings.StopBits;
    try {
        msCom1().setSettings(text);
    } catch (const runtime::Error&) {
        refusedSetting_ = QStringLiteral("Comport settings \"%1\"").arg(runtime::settingExcerpt(text));
        throw;
    }
}

void OnlineServer::keepLineClosed()
{
    // The start was left before the port was opened; a trigger that an
    // earlier step (or an earlier start) enabled would poll a closed port.
    form().TimerTrigger.setEnabled(false);
    core.state.OnlineError = true;
    if (!lineRefused()) {
        // The start ended before the port steps: clients keep the
        // reporter's word on what ended it.
        core.WriteLog(QStringLiteral("The start ended before the port was set up: the port stays closed until a start "
                                     "with good settings"),
                      1);
        return;
    }
    const QString text = refusedSetting_ + QStringLiteral(" refused: the port stays closed until a start with good settings");
    core.WriteLog(text, 1);
    // Without its settings file the start had no port to refuse: clients
    // keep the reporter's word on the file.
    if (!settings.fileUnread)
        core.state.OnlineErrorDescription = text;
}

void OnlineServer::takePort(int16_t number)
{
    serial::SerialPort& port = form().msCom1;
    if (port.portOpen())
        port.setPortOpen(false);
    selectedPort_ = QString::number(number);
    port.setCommPort(number);
    port.setPortOpen(true);
}

bool OnlineServer::openAgain(int16_t number, const QString& head)
{
    try {
        takePort(number);
        return true;
    } catch (const runtime::Error& e) {
        core.WriteLog(head + QStringLiteral(" not opened again (") + e.description() + QLatin1Char(')'), 1);
        return false;
    }
}

void OnlineServer::reopenPort()
{
    serial::SerialPort& port = form().msCom1;
    const int16_t number = port.commPort();
    const QString head = QStringLiteral("Comport # %1%2").arg(number).arg(port.lineLost() ? QStringLiteral(" hung up:") : QString());
    if (openAgain(number, head))
        core.WriteLog(head + QStringLiteral(" opened again"), 1);
}

bool OnlineServer::mayOpenAgain()
{
    // A port that this start did not set up stays closed, and a control
    // that holds no port number was never given one: there is nothing to
    // open again.
    return !lineKeptClosed() && form().msCom1.commPort() != serial::SerialPort::NoPort;
}

bool OnlineServer::sendDueFrame(const QByteArray& frame)
{
    serial::SerialPort& port = form().msCom1;
    bool tried = false;
    for (;;) {
        if (port.portOpen() && !port.lineLost()) {
            port.output(frame);
            if (!port.lineLost()) {
                // Out: a line that hangs up during the wait that follows is
                // opened again at its time-out.
                exchange.portTried = false;
                return true;
            }
        }
        if (tried || !mayOpenAgain()) {
            exchange.portTried = tried;
            return false;
        }
        tried = true;
        core.reportPortNotOpen();
        reopenPort();
    }
}

void OnlineServer::afterTimeout()
{
    if (lineKeptClosed())
        return;
    const bool switched = profile.timeoutSwitchesPort && SwitchCommPort();
    serial::SerialPort& port = form().msCom1;
    if (!switched && !exchange.portTried && mayOpenAgain() && (!port.portOpen() || port.lineLost()))
        reopenPort();
}

bool OnlineServer::SwitchCommPort()
{
    core.state.Section = QStringLiteral("SwitchCommPort");
    exchange.SwitchCount = runtime::checkedInt16(static_cast<long long>(exchange.SwitchCount) + 1);
    if (exchange.SwitchCount < settings.ErrorsBeforeSwitch)
        return false;
    exchange.SwitchCount = 0;
    if (settings.AlternateComPort == -1)
        return false;
    OnlineWindow& w = form();
    const int16_t from = w.msCom1.commPort();
    const int16_t first = runtime::textToInt16(settings.ComPort);
    const int16_t to = from == first ? settings.AlternateComPort : first;
    try {
        takePort(to);
    } catch (const runtime::Error& e) {
        // Reported once for this switch point; nothing is sent to that port.
        core.ErrorHandler(e);
        if (!openAgain(from, QStringLiteral("Comport # %1").arg(from)))
            return true;
    }
    core.WriteLog(QStringLiteral("Using Comport ") + QString::number(w.msCom1.commPort()), 1);
    core.WriteLog(QStringLiteral("Opening comport # ") + QString::number(w.msCom1.commPort()), 1);
    w.txtPortUsed->setText(QString::number(w.msCom1.commPort()));
    return true;
}

} // namespace servers
