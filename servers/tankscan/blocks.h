#pragma once
// The Saab block protocol as pure functions of text: the blocks made from the
// tank definition rows, the 12-character read questions and the ship
// question, the checks of a reply and the cutting of its fields, and the
// fields of the write blocks. The server's procedures around them only read
// and write the tables, the window and the log.
//
// A read question is the block letter, the first position and the row count
// as two digits each, the second letter of the block definition, the
// checksum of those six characters and CR LF ("V0103A015B"). A reply or a
// write block is the six-character header (two for the ship block), fixed
// width fields, the checksum of everything before it and CR LF.

#include <QByteArray>
#include <QChar>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace tankscan {

// --- blocks -----------------------------------------------------------------

// The most rows and the highest position that two digits can name.
constexpr int MaxBlockRows = 99;
constexpr int MaxPosition = 99;

// What the block plan reads of a tank definition row.
struct BlockRow {
    QString definition; // field 5: block letter and second letter, case matters
    int position = 0;   // field 6
};

// One block: its definition ("SD0097" for the ship read block, "sD" for the
// ship write block), its first position, its row count and the index of its
// first row (rows count from 1, as the tank definition rows do).
struct BlockPlan {
    QString definition;
    int first = 0;
    int rowCount = 0;
    int firstRow = 0;
};

struct Blocks {
    std::vector<BlockPlan> blocks;
    std::vector<int> outOfRange; // rows (from 1) whose position lies outside 0-99
};

// The blocks of the rows in file order. A row joins the last block when it
// is the row right after the block's last row, has the block's definition
// exactly, the next position, and the block holds fewer than 99 rows. The
// first "SD" row makes the ship read block, which no row joins; the first
// "sD" or "sd" row makes the ship write block; other ship rows belong to no
// block. A row whose position lies outside 0-99 belongs to no block.
Blocks planBlocks(const std::vector<BlockRow>& rows);

bool isShipDefinition(const QString& definition); // "SD", "sD", "sd" and the ship read block's "SD0097"
// A block definition whose first character is lower case writes.
bool isWriteDefinition(const QString& definition);

// "V0103A": letter, first position, count, second letter.
QByteArray blockHeader(const QString& definition, int first, int count);
// A question or a frame: the text, its checksum and CR LF.
QByteArray withTrailer(const QByteArray& text);
// The ship read question.
inline const QByteArray ShipQuestion = QByteArrayLiteral("SD0097\r\n");
inline const QByteArray ShipReadDefinition = QByteArrayLiteral("SD0097");

// --- layouts ----------------------------------------------------------------

// The field of a tank block: the width of the number and whether a status
// character follows; by the block letter in either case ("V", "A", "M").
struct Layout {
    int width = 0;
    bool status = false;
    int field() const { return width + (status ? 1 : 0); }
};
std::optional<Layout> tankLayout(char letter);

constexpr int HeaderLength = 6;
constexpr int TrailerLength = 6; // checksum and CR LF
constexpr int ShipHeaderLength = 2;
constexpr int ShipFieldWidth = 5;
constexpr int ShipBlockLength = 55;

// The length of the reply to a block of `rows` rows; nothing for a letter
// that is no block's.
std::optional<int> replyLength(char letter, int rows);

// --- replies ----------------------------------------------------------------

enum class ReplyCheck { Ok, TimedOut, NoLayout, WrongLength, WrongChecksum, WrongHeader };

// The checks of a reply in their order: time-out, layout, length, checksum
// (unless skipped), header (two characters of the ship block, six of the
// others).
ReplyCheck checkReply(const QByteArray& reply, const QByteArray& question, int rows, bool checkChecksum);
// The checksum the reply carries and the one its characters give.
QByteArray receivedChecksum(const QByteArray& reply);
QByteArray calculatedChecksum(const QByteArray& reply);

// The value field of tank i (from 0) of a checked V, A or M reply.
QByteArray tankField(const QByteArray& reply, const Layout& layout, int i);

// The ship reply's read fields in order, with their data codes. The field
// at characters 35-39 is not read.
struct ShipField {
    const char* code;
    int offset; // from 0
};
constexpr std::array<ShipField, 8> ShipReplyFields{{
    {"DF", 4}, {"DA", 9}, {"DS", 14}, {"DP", 19}, {"TR", 24}, {"HE", 29}, {"BM", 39}, {"SF", 44},
}};

enum class FieldKind { NotActivated, SystemError, Number, NotNumeric };
// "*" first: not activated; "E" first: an error in the Saab system;
// otherwise a number or not.
FieldKind fieldKind(const QByteArray& field, QChar decimalSeparator);
// The number of a field: blanks around it, an optional sign, digits, and
// optionally the decimal separator with digits; nothing else.
std::optional<double> fieldNumber(const QByteArray& field, QChar decimalSeparator);

// --- write blocks -----------------------------------------------------------

// The number text rounded half to even and filled to `width`; a "-" that
// the fill put behind zeros moves to the front ("00-12" -> "-0012"). A
// longer text is not cut. Overflow (6) outside 32 bits, type mismatch (13)
// for a text that is no number.
QString PadNumber(const QString& text, int width, QChar fill, bool fillRight);

// The outgoing value of a ship value before it is sent or shown: values
// above 5,000,000, 50,000,000 and 500,000,000 less 10,000,000, 100,000,000
// and 1,000,000,000, with status "1"; others unchanged with status "0".
struct Split {
    double value = 0;
    char status = '0';
    bool split = false;
};
Split splitComplement(double value, bool complement);

// What one field of a write block carries.
struct WriteSource {
    bool writable = false;
    double value = 0;
    double offset = 0;
    double gain = 1;
    char status = '0';
};

// One field: the number (value - offset) / gain zero-filled to the width, a
// signed quantity with a blank for a leading zero, then the status character
// when wanted; or, not writable, the not-available mark ("*****", " ****")
// and "1". A gain of 0 raises division by zero (11); a number outside 32
// bits, not finite or wider than the field raises overflow (6), so that the
// block is not sent.
QByteArray writeField(const WriteSource& source, int width, bool isSigned, bool withStatus);

// The ship write block's nine values in order ("MA" goes before them).
constexpr std::array<const char*, 9> ShipWriteCodes{"df", "da", "ds", "dp", "tr", "he", "gm", "bm", "sf"};

} // namespace tankscan
