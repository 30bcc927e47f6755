/*
 * Turns each runtime error of the server into a log report, a description that clients read, and
 * an action code in state.ErrorAction. reportHead builds the common head of the reports;
 * ErrorHandler picks the wording and the action by error number and, for two port errors, closes
 * or opens the port itself, reporting any error of that change in turn. errorTail gives
 * ErrorHandler to the communication procedures' error tail, which acts on the code it gets back.
 */
#include "core/core.h"

#include "platform/serial/serialport.h"

namespace core {

QString ServerSide::selectedPort()
{
    // The number is read from the control at each report, so it names the port as it stands when
    // the error happens.
    return QString::number(msCom1().commPort());
}

namespace {

// The log line and the description clients read use this one text, so both say the same.
const QString PortNotOpenAction = QStringLiteral("The comport wasn't open.... Opening!");

} // namespace

QString Core::reportHead(const runtime::Error& error) const
{
    return QStringLiteral("Error by: ") + error.source() + QStringLiteral(", Section: ") + state.Section + logContinuation()
         + error.description() + logContinuation();
}

void Core::reportPortNotOpen()
{
    state.OnlineError = true;
    // The head comes from an error with the PortMustBeOpen number and source MSComm, so the line
    // reads like ErrorHandler's report for that number, but the port is not touched here.
    WriteLog(reportHead(runtime::Error(runtime::err::PortMustBeOpen, {}, QStringLiteral("MSComm")))
                 + QStringLiteral("Action: ") + PortNotOpenAction,
             1);
    state.OnlineErrorDescription = PortNotOpenAction;
}

void Core::ErrorHandler(const runtime::Error& error)
{
    state.OnlineError = true;
    const int32_t n = error.number();
    const QString said = reportHead(error);

    // The reporter changes the port for the two port errors that it can mend;
    // when that change fails too, the new error is reported in its place.
    auto setPort = [this](bool open) {
        if (!side_)
            return true;
        // With no server side there is no port to change; that counts as done, so the action line
        // is still logged.
        try {
            side_->msCom1().setPortOpen(open);
            return true;
        } catch (const runtime::Error& inner) {
            // The inner error's report sets its own description and action code in place of this
            // error's, and this error's action line is not written.
            ErrorHandler(inner);
            return false;
        }
    };

    switch (n) {
    case runtime::err::InvalidCall:
        // Level 2 reaches the log only when DebugLevel is 2 or more; the other reports use level
        // 1.
        WriteLog(said + QStringLiteral("Action: There is no data coming in from the Online system"), 2);
        state.OnlineErrorDescription = QStringLiteral("There is no data coming in from the Online system");
        state.ErrorAction = 1;
        break;
    case runtime::err::SubscriptOutOfRange:
        WriteLog(said + QStringLiteral("Action: Array is out of range!"), 1);
        state.OnlineErrorDescription = QStringLiteral("Array is out of range!");
        state.ErrorAction = 1;
        break;
    case runtime::err::TypeMismatch:
        WriteLog(said + QStringLiteral("Action: The file was not found or could be missing some data"), 2);
        state.OnlineErrorDescription = QStringLiteral("The file was not found or could be missing some data");
        state.ErrorAction = 3;
        break;
    case runtime::err::PortInvalid: {
        const QString port = side_ ? side_->selectedPort() : QStringLiteral("0");
        WriteLog(said + QStringLiteral("Action: The comport selected: Com") + port
                     + QStringLiteral(", does not exist") + logContinuation() + QStringLiteral("Program will terminate...Now"),
                 1);
        state.OnlineErrorDescription = QStringLiteral("The Com port chosen doesn't exist or is not working properly!\r\n"
                                                  "Please, take appropriate action!");
        state.ErrorAction = 3;
        break;
    }
    // The three port cases leave OnlineErrorDescription and ErrorAction as they were, so the
    // caller acts on the code of the earlier error.
    case runtime::err::PortAlreadyOpen:
        if (setPort(false))
            WriteLog(said + QStringLiteral("Action: The comport wasn't closed.... Closing!"), 1);
        break;
    case runtime::err::PortNotOpen:
        WriteLog(said + QStringLiteral("Action: The comport was already closed...Continuing!"), 1);
        break;
    case runtime::err::PortMustBeOpen:
        if (setPort(true))
            WriteLog(said + QStringLiteral("Action: ") + PortNotOpenAction, 1);
        break;
    default:
        // An unknown number gets a shorter head that names the number rather than the source;
        // action 1 lets the procedure go on.
        WriteLog(QStringLiteral("Error# ") + QString::number(n) + QStringLiteral(", Section: ") + state.Section + logContinuation()
                     + error.description(),
                 1);
        state.OnlineErrorDescription = QStringLiteral("Unknown error : ") + QString::number(n);
        state.ErrorAction = 1;
        break;
    }
}

runtime::ErrorTail Core::errorTail(std::function<void()> beforeResumeNext)
{
    return runtime::ErrorTail{[this](const runtime::Error& e) {
                                  ErrorHandler(e);
                                  // Read after the report, so a nested report made by setPort
                                  // decides the action.
                                  return state.ErrorAction;
                              },
                              std::move(beforeResumeNext)};
}

} // namespace core
