#pragma once
// The state that the template procedures share with a server's own
// procedures: the settings of the positional settings file, the question
// groups, the exchange in progress with its counters, and the debug-level
// phase after a start. A server keeps what only it uses in its own members.

#include "servers/template/datacodes.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace servers {

// One question group.
struct Query {
    QString Definition;     // function code (Modbus), block definition, request number
    int16_t Number = 0;     // slave address (Modbus)
    int32_t RowCount = 0;
    QString Tag;
    QByteArray Question;    // the complete read question; empty for a write group
    QByteArray SendHeader;  // the header of the write question; empty for a read group
    QString LastAddress;    // the register text of the group's highest register
    QString DataCode;       // of the group's first row; its case gives the direction
};

// The grid columns (GridCodeCount, GridCodes, GridHeaders, gridCodeIndex)
// are columns of the data-code table.

// How a server's protocol differs where the template meets it.
enum class FrameText {
    Hex,   // binary frames: two hex digits per byte (Modbus)
    Plain, // character frames, shown and logged as they are (DC2000, Saab)
};

enum class ReplyEnd {
    Quiet,    // complete 25 ms after its last byte (Modbus)
    LineFeed, // complete at its first line feed (DC2000, Saab)
};

enum class PauseKind {
    CoreWait,   // the core's message-pumping wait
    SleepTimer, // the window's tmrSleep, with the StepMode box; its tick ends the start phase
};

enum class FrameTrailer {
    Crc16,         // CRC-16/MODBUS, low byte first
    CharSumCrLf,   // four hex digits of the character sum, then CR LF
};

struct ServerProfile {
    QString settingsFile;       // "regpoll.ini", "norcontrol.ini", "saab.ini", "busreply.ini"
    int settingsCount = 17;     // values read from it; later lines are ignored
    FrameText frameText = FrameText::Hex;
    FrameTrailer trailer = FrameTrailer::Crc16;
    ReplyEnd replyEnd = ReplyEnd::Quiet;
    PauseKind pause = PauseKind::CoreWait;
    // The tank table build: its section name, the start of its success
    // line (the section name follows), whether it presets the twenty ship
    // values to the no-value marker, and whether every new tank takes part
    // in the level-rate filter from the start.
    QString tankSection = QStringLiteral("CreateRealTanks");
    QString tankSuccess = QStringLiteral("SUCCESS - Section: ");
    bool presetShipValues = false;
    bool levelRateForNewTanks = false;
    // Time-outs count toward a switch to the alternate port.
    bool timeoutSwitchesPort = true;
    // The port is named by the ComPort setting's text (else by the number
    // the serial control holds) in the time-out description and the log.
    bool portNamedBySetting = false;
    // The poll cycle empties the input once more after the write loop.
    bool clearInputAfterWrites = false;
    // A trigger interval of 0 (or none in the settings) starts the cycle or
    // loop after 1 ms instead of never.
    bool zeroTriggerTicksAtOnce = false;
    // A slave, whose master asks when it likes: a time-out that falls due
    // while the bytes of the wait could still become a question it answers
    // (some, but no more than this many: its longest question) spares the
    // wait, which the frame's quiet period then ends. Once more have come,
    // that time-out ends the wait and counts, so a line that never falls
    // quiet still times out; a flood that outruns it ends at MaxReceive.
    // 0: the time-out ends the wait whatever has come (a master waiting for
    // its reply).
    int timeoutSparesUpTo = 0;
};

// The most a receive loop keeps of one reply: the longest reply of any of
// the protocols (a DC2000 reply of 999 fields is 8012 characters) and a
// margin. Bytes past it are read and dropped, so a flood of bytes can
// neither overflow a count nor keep the decoder from judging the reply.
constexpr int MaxReceive = 8192;

struct GridColumn {
    int16_t Column = 0;
    bool Used = false;
};

// The settings of the positional settings file: values 1 to 15 of every
// server, 16 and 17 of the Modbus servers.
struct Settings {
    QString BaudRate;
    QString ComPort;
    QString DataBits;
    QString StopBits;
    QString Parity;
    int32_t TimeoutInterval = 0;
    int16_t TriggerInterval = 0;
    bool ShowDebugScreen = false;
    bool NoChecksumCheck = false;
    int32_t SleepTime = 0;
    bool Reserved12 = false;
    bool Reserved13 = false;
    bool StepMode = false;
    int16_t AlternateComPort = 0;
    int16_t ErrorsBeforeSwitch = 0;
    // The last reading reached the file's end before value 6.
    bool timeoutMissing = false;
    // The last reading could not open the file: every value is what it was.
    bool fileUnread = false;
};

// The reply time-out used in place of one that cannot work (below 1 ms, or
// none in the settings file).
constexpr int32_t FallbackTimeoutInterval = 1000;

// The question groups built from the tank definition rows.
struct Questions {
    // Index 1 to QueryCount (element 0 holds none).
    std::vector<Query> Queries;
    int16_t QueryCount = 0;
    std::vector<int32_t> QueryFirstRow;
    // Tank of each kept tank definition row, index 0 to the number of rows.
    std::vector<int32_t> RowTankIndex;
};

// The one exchange in progress and the counts of missing replies.
struct Exchange {
    int16_t CurrentQuery = 0;
    QByteArray CurrentQuestion;
    QByteArray ReceiveBuffer;
    bool TimedOut = false;
    // The time-out fell due and spared the wait for a frame that could still
    // become a question.
    bool timeoutSpared = false;
    bool SleepDone = false; // the tmrSleep pause is over
    // The frame of this exchange found its port closed or its line lost and
    // did not go out after its one attempt to open it: the time-out of its
    // wait makes no second one.
    bool portTried = false;
    int16_t TimeoutCount = 0;
    int16_t SwitchCount = 0;
};

// The phase with debug level 3 after a start.
struct StartPhase {
    int32_t SavedDebugLevel = 0;
    bool DebugLevelRestored = false;
    float StartTime = 0; // seconds since midnight
};

} // namespace servers
