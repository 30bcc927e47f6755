#pragma once
// The online server core that every server program carries: its module-wide
// state (the tank table, ship values, common data, status), the log and the
// central error reporter, the tank definition reader, the CompID index, the
// level-rate filter, the wait, and the lifetime of the automation objects.
// A server program makes one Core and gives it its server side.

#include "core/tank.h"
#include "platform/automation/members.h"
#include "platform/automation/object.h"
#include "platform/runtime/error.h"
#include "platform/runtime/steps.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace serial {
class SerialPort;
}

namespace core {

// What the core calls in each server program (its own modules and window).
class ServerSide {
public:
    virtual ~ServerSide() = default;
    // Start or restart: marks the server running, reads settings and the tank
    // definition file, builds the tables, opens the port; handles its own errors.
    virtual void CommunicationInitialize() = 0;
    // Rebuilds the question list from the kept rows and empties the common data.
    virtual void QueryCreate() = 0;
    // The window's reaction to StopOnline (it only logs).
    virtual void HandleStopOnline() = 0;
    // The window's trigger timer.
    virtual void setTriggerEnabled(bool enabled) = 0;
    // The window's serial-port control.
    virtual serial::SerialPort& msCom1() = 0;
    // The port that the error reporter names: the control's number, or the
    // setting it refused when it holds none.
    virtual QString selectedPort();
    // Unloads the window: its closing lines, the log closed, the process
    // ended. Returns false (and does nothing) when it was never loaded.
    virtual bool unloadWindow() = 0;
};

// The identity under which a server registers, and its own values.
struct Identity {
    QString libraryName;     // "Gaugeway" or "busreply"
    QString systemName;      // "REGPOLL", "DC2000", "SA", "BUSREPLY"
    bool wideRowCounter = false; // the row counter is 32-bit (tankscanServer)
};

enum class LibraryId { Gaugeway, Busreply };
Identity gaugewayIdentity(const QString& systemName, bool wideRowCounter = false);
Identity busreplyIdentity();

// CompID -> tank index. Sparse, with the answers of a dense array indexed
// 0 to the largest CompID of the table.
struct CompIdIndex {
    bool dimensioned = false;
    int32_t upperBound = 0;
    std::map<int32_t, int32_t> entries;
    int32_t at(int32_t compId) const;
};

struct CoreState {
    bool OnlineStarted = false;
    bool OnlineError = false;
    QString OnlineErrorDescription;
    int16_t DebugLevel = 0;
    bool IgnoreGainAndOffset = false;
    // Index 0 to TankCount; element 0 is never a tank. Empty until the first start.
    std::optional<std::vector<TankRecord>> Tanks;
    int16_t TankCount = 0;
    CompIdIndex CompIDToIndex;
    // Index 0 to n; entry 0 is never used. Empty until the first start.
    std::optional<std::vector<CommonDataEntry>> CommonData;
    ShipValues ShipValuesIn;
    ShipValues ShipValuesOut;
    // Index 0 to SDRowCount; row 0 is never filled.
    std::vector<SDRow> SDRows;
    int32_t SDRowCount = 0;
    QString DecimalSeparator;
    QString Section;
    int16_t ErrorAction = 0;
    int16_t ClientCount = 0;
    std::shared_ptr<automation::ServerObject> OnlineObject;
};

class Core {
public:
    explicit Core(Identity identity, ServerSide* side = nullptr);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void setServerSide(ServerSide* side) { side_ = side; }
    ServerSide* serverSide() const { return side_; }
    const Identity& identity() const { return identity_; }

    CoreState state;

    // --- log -------------------------------------------------------------
    void OpenLogFile();
    // Never fails: a line that cannot be written is lost, not an error.
    void WriteLog(const QString& message, int16_t level);
    // One log line whatever the debug level; false when no log is open.
    bool writeLogLine(const QString& message);
    void CloseLogFile();
    QString logFilePath() const;
    // A line that the log's first opening writes whatever the debug level:
    // why the server runs without a display (see runtime::takeDisplayNote).
    void setDisplayNote(const QString& note) { displayNote_ = note; }
    // Once the log passes this many bytes it is renamed "<name>.log.1"
    // (replacing an older one) and a new log begins. Tests make it smaller.
    static constexpr qint64 LogSizeLimit = 16 * 1024 * 1024;
    void setLogSizeLimit(qint64 bytes) { logSizeLimit_ = bytes; }
    // Path + "/" unless it already ends with one ("/" for an empty text).
    static QString AddBackslash(const QString& path);
    // The continuation of a log message: CR LF and 23 spaces.
    static QString logContinuation();

    // --- central error reporter ------------------------------------------
    // Reports the current error; leaves the action code in state.ErrorAction.
    void ErrorHandler(const runtime::Error& error);
    // A frame is due on a port that is not open, or whose line was lost: the
    // report of error 8018, and clients read its action as the error text,
    // so that a frame that could not go out is never taken for one that did.
    // The server then opens the port itself. ErrorAction is left as it is.
    void reportPortNotOpen();
    // The error tail of the communication procedures: report, then act on
    // the action code (beforeResumeNext runs before going on with action 1).
    runtime::ErrorTail errorTail(std::function<void()> beforeResumeNext = {});

    // --- tank definition file -------------------------------------------
    void ReadSDfile();
    static QString GetField(const QString& text, int16_t n, const QString& separator);
    void GetDecimalSeparator();
    QString ToLocalDecimal(const QString& text) const;
    QString sdReportPath() const;

    // --- CompID index ------------------------------------------------------
    void CreateCompIDToIndexArray();
    // The tank of a CompID; a CompID not in the table is logged as fatal and
    // raises error 9 to the caller.
    int32_t SearchCompID(int32_t compId);
    bool ExistsCompID(int32_t compId) const;

    // --- level rates ---------------------------------------------------------
    static void AlphaBeta_filter(double x, double& xEst, double& vEst, double& tLast, double tNow, double alpha,
                                 double beta);
    void CalcLevelRate(int16_t tank);
    void CalcAllLevelRates();
    // Sample time of a level reading: seconds of a monotonic clock.
    static double sampleTime();

    // --- wait --------------------------------------------------------------
    void Wait(int32_t milliseconds);

    // --- objects -------------------------------------------------------------
    const automation::Library& library() const { return *library_; }
    std::shared_ptr<automation::ServerObject> GetOnlineObject();
    void ReleaseOnlineObject();
    // Raises NewData through the shared objOnline, when there is one.
    void Update();

    // Checks that the tank table exists and holds the index (else error 9).
    TankRecord& tankAt(int32_t index);

    // The end that comes from outside (a shutdown or kill, the session's
    // end, the loss of the bus): the window's unload with its closing lines.
    // A window that was never loaded has no tray icon and no port set up:
    // the closing lines (with the port control's first number) still go to
    // the log, if one is open, the log is closed and the process ends.
    void unloadOnRequest();

    // Ends the server process at once (tests replace the end).
    void endProcess();
    void setProcessEnd(std::function<void()> end) { processEnd_ = std::move(end); }

private:
    // The first lines of a report: "Error by: <source>, Section: <section>",
    // the description, and the start of the next line.
    QString reportHead(const runtime::Error& error) const;
    // Keeps the full log as "<name>.log.1" and begins a new one.
    void startNewLog();
    // Writes one line with the date prefix and counts it toward the size limit.
    void appendLine(const QString& message);

    Identity identity_;
    ServerSide* side_;
    std::unique_ptr<automation::Library> library_;
    std::unique_ptr<QFile> log_;
    bool logOpened_ = false;
    qint64 logSize_ = 0;
    qint64 logSizeLimit_ = LogSizeLimit;
    qint64 logSecond_ = -1;
    QString logPrefix_;
    QString displayNote_;
    std::function<void()> processEnd_;
};

// The member table of _objOnline (290 members), shared by every identity.
const automation::Interface& objOnlineInterface(LibraryId id);

} // namespace core
