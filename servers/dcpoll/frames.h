#pragma once
// The DC2000 line protocol as pure functions of text: every frame is "$",
// a two-character request number, a blank (or "E" in an error reply), a
// three-digit length field (the characters after it, CR LF included), the
// first and last tank number in three digits, 8-character value fields, a
// blank, the character sum of all before it in four hex digits, and CR LF.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

namespace dcpoll {

// The tank numbers of a request as the frame carries them. Request 28 (one
// record with trim and list) always names tanks 1 to 1.
struct TankRange {
    QByteArray first;
    QByteArray last;
};

// The range of a request whose first tank is `number` and which has
// `rowCount` rows; `requestNumber` is the request number read as a number,
// `write` tells a write request from a read one. None when the frame's
// fixed positions would shift: a request number that is not two
// characters, a tank number outside 0 to 999, or more fields than a
// three-digit length field counts (8 a field and 13 more: at most 123).
// A read of request 28 is not limited by its rows: its question names tank
// 1 to 1 and its reply is one record of fixed length.
std::optional<TankRange> tankRange(const QString& requestText, double requestNumber, int32_t number, int32_t rowCount,
                                   bool write);

// The most fields a frame can carry: its length field, 8 a field and 13
// more, has three digits.
constexpr int32_t MaxFields = (999 - 13) / 8;

// The complete read question: 20 characters, length field "013".
QByteArray question(const QString& requestText, const TankRange& range);

// The first 13 characters of a write frame of `fields` fields.
QByteArray writeHeader(const QString& requestText, int32_t fields, const TankRange& range);

// --- replies --------------------------------------------------------------------

// The length of a full reply to a read question: 20 characters and 8 per
// tank. 0 where the question does not tell (request 28's record, a write
// frame), so the caller waits for the line feed as for any reply.
int32_t replyLength(const QByteArray& question);

// The shortest frame there is, one without fields: what a reply that
// reports an error ("E" after the request number) may be. Any reply shorter
// than this has a wrong length, whatever its length field says.
constexpr int32_t ShortestFrame = 20;

// The verdict on a reply: the window's caption, the text that marks every
// row of the request (tag and code follow it), and the description of the
// failure signal.
struct ReplyCheck {
    bool accepted = false;
    QString label;
    QString slotText;
    QString raised;
    // A refused checksum: the two sums for the log.
    bool checksumRefused = false;
    QByteArray received;
    QByteArray calculated;
};

ReplyCheck noReply();

// Tests a reply against the question last sent: length, checksum (unless
// switched off), request number, error byte, tank range, in that order.
ReplyCheck checkReply(const QByteArray& question, const QByteArray& reply, bool noChecksumCheck);

// The log text of a refused checksum.
QString checksumBlock(const QByteArray& question, const QByteArray& reply, const ReplyCheck& check);

// The data part of an accepted reply: between the tank range and the blank
// before the checksum.
QByteArray dataPart(const QByteArray& reply);

// What a reply's field gives for a row: the tank is set OFFSCAN, the row is
// passed over (request 21), or a text to be read as a number.
struct Offscan {};
struct PassOver {};
using FieldText = std::variant<Offscan, PassOver, QString>;

// The field of row i (from 0) of the data part, by the row's request number
// and data code. Fields of requests 23, 29 and 34 (and 22 with seven-character
// fields) drop their first character; request 28 is one record read by the
// trim and list status words. A field past the end of the data is empty or
// short; a request-28 row without a known status word or code gets an empty text.
FieldText fieldText(const QByteArray& data, int32_t i, double requestNumber, const QString& code, bool sevenCharFields);

// --- write fields ---------------------------------------------------------------

// A value in a write field: formatted with the pattern (the locale's decimal
// separator), filled with blanks on the left to `width`, then the suffix.
// A value that does not fit the width, or is no finite number, raises
// overflow (6): the frame's fixed positions would shift.
QString writeField(double value, const QString& pattern, int width, char suffix);

// The field of a quantity that may not be written.
inline const QString OffscanField = QStringLiteral(" OFFSCAN");

} // namespace dcpoll
