#pragma once
// The slave's side of Modbus RTU as pure functions of bytes and numbers: the
// check of a master's question, the rows a question serves, the register of
// one row and the reply frame. Nothing here touches a window, a port, the
// log or an outside object; busreply logs, labels and sends from what these
// return.

#include "servers/template/datacodes.h"
#include "servers/template/modbus_frames.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace servers::busreply {

// The CRC-16/MODBUS of some bytes; the server's own routine also logs it.
using CrcOf = std::function<uint16_t(const QByteArray&)>;

// A read question: every field unsigned, as on the line.
struct Question {
    int32_t slave = 0;
    int32_t function = 0;
    int32_t start = 0;
    int32_t count = 0;
};

// Why a question gets no reply; None for an accepted one.
enum class Refusal : uint8_t { None, NoQuestion, Checksum, Shape, Address, NoRows };

struct QuestionCheck {
    Refusal refusal = Refusal::None;
    Question question;
    QString label; // the verify label
    QString log;   // a level-3 log line, empty for none
};

// The checks of a received question in their order: time-out, checksum
// (skipped with noChecksumCheck), shape (8 bytes, function 3 or 4, count 1
// to 125), slave address. A question that passes is checked against the
// rows by servedRows. Error 5 for fewer than two bytes with the checksum
// on: there is no checksum to cut out.
QuestionCheck checkQuestion(const QByteArray& received, bool timedOut, bool noChecksumCheck, int32_t slaveAddress,
                            const CrcOf& crc = modbus::crc16);

// The Modbus address of a tank definition row, as numbers; a row that no
// question can name (modbus::servedRegisterRange) is never served.
struct RowAddress {
    double function = 0;
    double address = 0;
    bool servable = true;
};

// The rows (0-based, in file order) whose function is the question's and
// whose register lies in its range: every such servable row, gaps in
// between or not.
std::vector<int> servedRows(const std::vector<RowAddress>& rows, const Question& question);

// The refusal of a question that no row serves.
QuestionCheck noRowServes(const Question& question);

// (value - offset) / gain; error 11 for a gain of 0.
double scaledBack(double value, double offset, double gain);

// The register of a whole number: rounded half to even, then its 16 bits.
// Error 6 outside -32768 to 65535, so a value never wraps silently.
uint16_t registerOf(double value);

// What one row's register is made of. `gate` is the field that must be true
// for the value to be sent; the value is looked at only when it is.
struct RegisterSource {
    Reply reply = Reply::None;
    bool gate = false;
    double value = 0; // the slot's set value or value, the ship value or the strength value
    double offset = 0;
    double gain = 1;
    QString text; // a text slot's text
};

struct RegisterValue {
    uint16_t word = 0;
    // The value the log line shows: the scaled value before rounding, the
    // flag, the text slot's number, the rounded strength value; 0 behind a
    // closed gate.
    double logged = 0;
};

// The register of a row. Errors: 11 for an open gate with gain 0, 6 for a
// value outside the register, 13 for a text that is not a number.
RegisterValue registerValue(const RegisterSource& source);

// A register served at its address.
struct ServedRegister {
    int32_t address = 0;
    uint16_t word = 0;
};

// The read reply to a question: slave, function, byte count, the registers
// (0 where no row serves one; a later entry wins), CRC low byte first.
QByteArray replyFrame(const Question& question, const std::vector<ServedRegister>& registers,
                      const CrcOf& crc = modbus::crc16);

// The nine codes of a strength row (compared case-sensitively).
bool isStrengthCode(const QString& code);

// A strength row's frame number: its tag without the first two characters.
QString frameNumber(const QString& tag);

} // namespace servers::busreply
