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

struct DataCode;
enum class Mark : uint8_t;

// How a server's debug screen differs from the Modbus master's.
struct DebugScreenStyle {
    bool totalRateLine = false;  // a "TotalRate " line between "List " and "GM "
    bool zeroNoValue = true;     // a ship value at or above the no-value marker shows as 0
    bool levelRateColour = true; // a computed level rate shows light cyan
    bool writtenRates = true;    // level rate, volume rate and percent show a written value in their "Out" column
    bool lowLimits = true;       // the limits also show in the "UL" and "IL" columns
    // The levels, density and average temperature show only their value in
    // the read column, light red on error, whichever way they go: a written
    // one (such as the Innage of a ship write row) writes nothing in an
    // "Out" column. So does the level rate, in LR with its colour.
    bool levelsReadOnly = false;
};

// The value the outside system gets for a scaled one: offset and gain taken
// off; a gain of 0 raises division by zero.
double unscaled(double value, double offset, double gain);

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
    QString selectedPort() override;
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
    // The start of a row's set-up: the row's tank noted for its replies, its
    // gain and offset (1 and 0 when the settings ignore them) and its code's
    // row of the data-code table (none for a code the table does not know).
    struct RowSetup {
        const DataCode* code = nullptr;
        double gain = 1.0;
        double offset = 0.0;
        bool writable = false;
    };
    RowSetup beginRowSetup(int32_t row, int32_t tank);
    // Marks a slot of a tank in error: the text, the tank's tag, ":" and the
    // data code, also in the log (level 3).
    void markSlotError(int32_t tank, core::Quantity quantity, const QString& text, const QString& code);
    // Marks a row in error as the server's use of its code says: the code's
    // slot, the tank's Innage, or nothing.
    void markRowError(int32_t row, const QString& text, Mark (*markOf)(const DataCode&));
    // Stores a reading into a tank's slot when the slot exists: its error
    // cleared, the number scaled by the slot's gain and offset (a text slot
    // takes the text), a level time-stamped, a level rate no longer computed
    // here; logged as tag, ":", code, ": " and the value (level 3).
    void storeSlotValue(int32_t tank, core::Quantity quantity, const QString& code, const std::function<double()>& number,
                        const QString& text, bool level);
    // Stores a ship value read through a tank's Innage (when it exists):
    // the Innage's error cleared, both scaled by their own gain and offset;
    // logged as storeSlotValue does.
    void storeShipValue(int32_t tank, core::Ship ship, const QString& code, double received);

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
    // Counts a time-out toward the port switch; at every ErrorsBeforeSwitch-th
    // one, with an alternate port, takes the other port, or goes back to the
    // one it had when the other cannot be opened. True when it took a port.
    bool SwitchCommPort();

    // A frame as the window and the log show it.
    QString frameText(const QByteArray& frame) const;
    // The count of starts and restarts: an exchange that sees it change ends.
    quint64 startCount() const { return starts_; }
    // A start has run since `start` was read from startCount(): whatever
    // was begun under the older start is no longer its to finish.
    bool superseded(quint64 start) const { return starts_ != start; }
    // This start refused the configured port number or line settings: the
    // port stays closed and nothing is polled or answered until a start
    // with good settings.
    bool lineRefused() const { return !refusedSetting_.isEmpty(); }
    // This start left the line closed: it refused the port or line
    // settings, or it ended before it gave them to the serial control (a
    // settings file it could not read). Nothing is opened, polled or
    // answered until a start with good settings: the control may still
    // hold an earlier start's port, which nobody configured now.
    bool lineKeptClosed() const { return lineRefused() || !lineSetUp_; }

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
    // The shortest complete reply that the current question can get (an
    // error reply where the protocol has one): the receive loop looks for
    // its line feed first. By default the expected length.
    virtual int shortestReplyLength() const { return expectedReplyLength(); }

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
    // The restart of the time-out handler after too many time-outs: a
    // whole start-up.
    virtual void restartAfterTimeouts() { CommunicationInitialize(); }
    // Runs a timer's work: an error that no procedure caught is reported,
    // never the end of the server.
    void reportErrors(const std::function<void()>& work);
    // Ends the debug-level phase once it has lasted more than 180 seconds.
    void endStartPhaseIfDue();
    // A decoder calls this once it has marked the rows of a reply that did
    // not come: the time-out counts toward a switch to the alternate port
    // where the server switches ports, and a port whose line hung up, or
    // that could not be opened, is opened again.
    void afterTimeout();
    // The debug screen: the ship values (the outgoing ones as shownOut makes
    // them) and, in the grid, the tank table.
    void refreshDebugScreen(const std::function<double(double)>& shownOut, const DebugScreenStyle& style = {});
    // Only the ship values of the debug screen, as refreshDebugScreen shows them.
    void showShipValues(const std::function<double(double)>& shownOut, const DebugScreenStyle& style = {});
    // Runs a decoder's work: the failure signal of a refused reply ends it
    // quietly; any other error is logged as "Program error" and goes on to
    // the caller.
    void decoderTail(const std::function<void()>& work);
    // The start of the question list: the common data emptied, the query
    // tables holding the unused query 0 (and query 1 when there are rows);
    // returns the number of rows.
    int32_t beginQueries();
    // Query q starts at row r: the row's request, address and tag, one row.
    void startQuery(int32_t q, int32_t r);
    // Puts a frame that is due on the line. A port that is not open, or
    // whose line was lost (before or while the frame goes out), is reported
    // (error 8018) and opened again, once for this frame, which goes out when
    // that succeeds. A port that this start refused stays closed. True when
    // the frame went out.
    bool sendDueFrame(const QByteArray& frame);
    // The error tail of a question's exchange: its "Error" line names the question.
    runtime::ErrorTail questionErrorTail();
    // The port as the time-out description and the log name it: after a
    // start that refused it, as the settings named it.
    QString portName();
    // The window's closing lines in the log.
    void closingLines();

private:
    void runStartStep(StartStep step);
    // The bytes of the current wait could still become a question that the
    // server answers: some have come (kept, or waiting at the port), and no
    // more than the profile's timeoutSparesUpTo.
    bool mayBecomeQuestion();
    // A time-out that ends the wait: counted, reported, and after more than
    // 50 since the start the restart.
    void timeOut();
    // The port steps of a start: the configured number and line settings
    // given to the control; one that it refuses ends the start.
    void setPortNumber();
    void setPortSettings();
    void keepLineClosed();
    // Closes the port (when open) and opens port `number` in its place.
    void takePort(int16_t number);
    // takePort; when it fails, one log line: `head` and " not opened again (why)".
    bool openAgain(int16_t number, const QString& head);
    void reopenPort();
    bool mayOpenAgain();
    QByteArray trailer(const QByteArray& frame);
    // The receive loop's collecting, by the profile's rule for a complete reply.
    void collect(serial::SerialPort& port, bool& useNotifier, const std::function<bool()>& ended,
                 const std::function<void(const QByteArray&)>& keep);
    // Sleeps through what of a reply cannot have come yet, at the line's
    // pace, serving events meanwhile; false when there is nothing to sleep
    // through. questionCharacters: what of the question the line still
    // carries before the far end can begin its reply.
    bool pacedSleep(serial::SerialPort& port, const std::function<bool()>& ended, qsizetype questionCharacters = 0);

    OnlineWindow::Options windowOptions_;
    std::unique_ptr<OnlineWindow> form_;
    quint64 starts_ = 0;
    bool sleeping_ = false;
    // What this start refused ("Com port ..."), empty when nothing.
    QString refusedSetting_;
    // The last start gave the control its port number and line settings
    // (before any start the control holds no port of its own).
    bool lineSetUp_ = true;
    // The port last asked of the control, as it was configured.
    QString selectedPort_;
};

} // namespace servers
