#pragma once
// What every online server program shares: the window with its serial-port
// control and timers, the settings reader, the tank table build, the grid,
// the start-up run from the server's plan, the exchange of one frame (send,
// receive loop, pause), the time-out handler with its restart, the port
// switch and the error tails. A server derives from PollingServer (a poll
// cycle on every tick) or SlaveServer (a loop that answers an outside
// master), states how its protocol differs in a ServerProfile, and supplies
// its own procedures: tank set-up, question list, decoding, write data and
// debug refresh.

#include "core/core.h"
#include "servers/template/serverstate.h"
#include "servers/template/startplan.h"
#include "servers/template/window.h"

#include <QByteArray>
#include <functional>
#include <memory>

namespace servers {

class OnlineServer : public core::ServerSide {
public:
    OnlineServer(core::Identity identity, ServerProfile profile, OnlineWindow::Options windowOptions = {});
    ~OnlineServer() override;

    core::Core core;
    Settings settings;
    Questions questions;
    Exchange exchange;
    StartPhase startPhase;
    std::array<GridColumn, GridCodeCount> GridColumns{};
    const ServerProfile profile;
    // The clock of the start phase: seconds since midnight.
    std::function<float()> clock;

    // The window, created and loaded (tray icon added) on first use.
    OnlineWindow& form();
    bool formLoaded() const { return form_ != nullptr; }

    // --- what the core calls -------------------------------------------
    // Runs the server's start plan under the start-up's error tail.
    void CommunicationInitialize() override;
    void HandleStopOnline() override;
    void setTriggerEnabled(bool enabled) override;
    serial::SerialPort& msCom1() override;
    bool unloadWindow() override;

    // --- settings ---------------------------------------------------------
    // Reads values 1 to valueCount of the positional settings file: values
    // 1 to 15 are every server's, later ones go to readServerSetting.
    void ReadOnlineIni(const QString& fileName, int valueCount);

    // --- tank table ------------------------------------------------------
    // Rebuilds the tank table from the rows (one tank per tag) and calls
    // Startup for every row; presetNoValue sets the twenty ship values to
    // NoValue first.
    void CreateRealTanks(bool presetNoValue);
    int32_t CommonDataIndex(int32_t key);
    // Marks a slot of a tank in error: the text, the tank's tag, ":" and the
    // data code, also in the log (level 3).
    void markSlotError(int32_t tank, core::Quantity quantity, const QString& text, const QString& code);
    // Stores a reading into a tank's slot when the slot exists: its error
    // cleared, the number scaled by the slot's gain and offset (a text slot
    // takes the text), a level time-stamped, a level rate no longer computed
    // here; logged as tag, ":", code, ": " and the value (level 3).
    void storeSlotValue(int32_t tank, core::Quantity quantity, const QString& code, const std::function<double()>& number,
                        const QString& text, bool level);

    // --- grid -------------------------------------------------------------
    void MarkColumnUsed(const QString& code);
    bool SetColumns(int32_t& count);
    void SetupGrid();

    // The trigger timer's tick: a poll cycle, or the loop of a slave server.
    virtual void TimerTrigger_Timer() = 0;

    // --- exchange ---------------------------------------------------------
    // Sends the read question of the current query and collects its reply.
    virtual void CommunicationOut();
    // Sends the write frame of the current query; no reply is read.
    virtual void CommunicationSend();
    // Collects one reply (or question) and hands it to the decoder.
    void CommunicationIn();
    void SleepWait(int32_t milliseconds);
    void tmrSleep_Timer();
    void tmrTimeout_Timer();
    void SwitchCommPort();

    // A frame as the window and the log show it.
    QString frameText(const QByteArray& frame) const;
    // The count of starts and restarts: an exchange that sees it change ends.
    quint64 startCount() const { return starts_; }

protected:
    // --- the server's own procedures -------------------------------------
    virtual StartPlan startPlan() const = 0;
    // A step of the start plan that only this server has.
    virtual void serverStartStep(StartStep) {}
    // Settings values 16 and up. The default reads the port switch of the
    // Modbus servers: 16 the alternate port, 17 the time-outs per switch.
    virtual void readServerSetting(int number, const QString& line);
    virtual void Startup(int32_t row, int32_t tank) = 0;
    virtual void DecodeReceivedString(QByteArray& reply, bool timedOut) = 0;
    // The data part of the current query's write frame.
    virtual QByteArray CreateStringToSend() { return {}; }
    virtual void UpdateDebugScreen() = 0;
    // The log line of HandleStopOnline.
    virtual QString stopText() const { return QStringLiteral("Requested Close to system"); }
    // The length of the reply to the current question where the protocol
    // fixes it; 0 where it does not. A reply of known length that comes
    // at the line's pace is then waited for a stretch of characters at a
    // time, not woken for character by character.
    virtual int expectedReplyLength() const { return 0; }

    // Sets up the slot or ship value that a row's code names, by the set-up
    // kind the server gives the code. Returns the common-data index of the
    // sea-water density when a draught's water column asked for it, else 0.
    int32_t setUpRow(int32_t row, int32_t tank, const DataCode& code, Setup setup);
    // The first step of a row's set-up: the row belongs to the tank from now
    // on. Returns the row's data code, nullptr for a code not in the table.
    const DataCode* rowOfTank(int32_t row, int32_t tank);
    // A start-up ran inside the wait of CommunicationIn (a restart by the
    // time-out handler): the frame collected belongs to no table and is not
    // decoded. timedOut: the wait had ended by the time-out.
    virtual void restartedDuringWait(bool /*timedOut*/) {}
    // Start-up calls this first: the start of a (re)start.
    void beginStart() { ++starts_; }
    // Runs a timer's work: an error that no procedure caught is reported,
    // never the end of the server.
    void reportErrors(const std::function<void()>& work);
    // Ends the debug-level phase once it has lasted more than 180 seconds.
    void endStartPhaseIfDue();
    // A decoder calls this once it has marked the rows of a reply that did
    // not come: the time-out counts toward a switch to the alternate port
    // where the server switches ports.
    void afterTimeout();
    // The debug screen: the ship values (the outgoing ones as shownOut makes
    // them) and, in the grid, the tank table.
    void refreshDebugScreen(const std::function<double(double)>& shownOut);
    // Only the ship values of the debug screen, as refreshDebugScreen shows them.
    void showShipValues(const std::function<double(double)>& shownOut);
    // The error tail of a question's exchange: its "Error" line names the question.
    runtime::ErrorTail questionErrorTail();
    // The port as the time-out description and the log name it.
    QString portName();

private:
    void runStartStep(StartStep step);
    QByteArray trailer(const QByteArray& frame);
    // The receive loop's collecting, by the profile's rule for a complete reply.
    void collect(serial::SerialPort& port, bool& useNotifier, const std::function<bool()>& ended,
                 const std::function<void(const QByteArray&)>& keep);
    void closingLines();

    OnlineWindow::Options windowOptions_;
    std::unique_ptr<OnlineWindow> form_;
    quint64 starts_ = 0;
    bool sleeping_ = false;
};

} // namespace servers
