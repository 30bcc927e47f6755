#pragma once
// The procedures that the online server programs share: the settings
// reader, the tank table build, the common-data index, the grid set-up, the
// poll cycle with its receive loop, pause, time-out handler and restart, the
// port switch, and the window's handlers. A server program derives from
// PollingServer and supplies its own start-up, questions, decoding and
// debug refresh.

#include "core/core.h"
#include "servers/template/serverstate.h"
#include "servers/template/window.h"

#include <QByteArray>
#include <memory>

namespace servers {

class PollingServer : public core::ServerSide {
public:
    PollingServer(core::Identity identity, OnlineWindow::Options windowOptions = {});
    ~PollingServer() override;

    core::Core core;
    ServerState st;
    // The clock of the start phase: seconds since midnight.
    std::function<float()> clock;

    // The window, created and loaded (tray icon added) on first use.
    OnlineWindow& form();
    bool formLoaded() const { return form_ != nullptr; }

    // --- what the core calls -------------------------------------------
    void HandleStopOnline() override;
    void setTriggerEnabled(bool enabled) override;
    serial::SerialPort& msCom1() override;
    bool unloadWindow() override;

    // --- settings ---------------------------------------------------------
    // Reads values 1 to valueCount of the positional settings file.
    void ReadOnlineIni(const QString& fileName, int valueCount);

    // --- tank table ------------------------------------------------------
    // Rebuilds the tank table from the rows (one tank per tag) and calls
    // Startup for every row; presetNoValue sets the twenty ship values to NoValue first.
    void CreateRealTanks(bool presetNoValue);
    int32_t CommonDataIndex(int32_t key);

    // --- grid -------------------------------------------------------------
    void MarkColumnUsed(const QString& code);
    bool SetColumns(int32_t& count);
    void SetupGrid();

    // --- cycle -------------------------------------------------------------
    void TimerTrigger_Timer();
    void PollCycle();
    void CommunicationIn();
    void SleepWait(int32_t milliseconds);
    void tmrTimeout_Timer();
    void SwitchCommPort();
    // The count of starts and restarts: a cycle that sees it change ends.
    quint64 startCount() const { return starts_; }

protected:
    // --- the server's own procedures -------------------------------------
    virtual void Startup(int32_t row, int32_t tank) = 0;
    virtual void CommunicationOut() = 0;
    virtual void CommunicationSend() = 0;
    virtual void DecodeReceivedString(QByteArray& reply, bool timedOut) = 0;
    virtual void UpdateDebugScreen() = 0;
    // The log line of HandleStopOnline.
    virtual QString stopText() const { return QStringLiteral("Requested Close to system"); }

    // Start-up calls this first: the start of a (re)start.
    void beginStart() { ++starts_; }
    // Reports an error that no procedure caught (a timer's handler).
    void reportUncaught();

private:
    void closingLines();

    OnlineWindow::Options windowOptions_;
    std::unique_ptr<OnlineWindow> form_;
    bool cycleRunning_ = false;
    quint64 starts_ = 0;
};

} // namespace servers
