#pragma once
// The DPS draught messages: how a reading becomes a 6-character field, how a
// field becomes a 14-byte message with its checksum, and the order of the six
// messages of one tick. Pure functions of texts and bytes; reading the online
// server and the serial line are the window's.

#include "platform/runtime/error.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace draftfeed {

// The six readings in the order in which they are read from the online
// server and in which the settings file gives their factors.
enum Reading : std::size_t { DraftAft, DraftFore, DraftStb, DraftPort, Trim, List, ReadingCount };

// The member of objOnline that gives each reading.
inline constexpr std::array<std::string_view, ReadingCount> ReadingMember{"DraftAft", "DraftFore", "DraftStb",
                                                                          "DraftPort", "Trim", "List"};

struct MessageCode {
    std::string_view code;
    Reading reading;
};

// The messages of one tick, in the order they are sent: fore before aft.
inline constexpr std::array<MessageCode, ReadingCount> SendOrder{{
    {"DF", DraftFore},
    {"DA", DraftAft},
    {"DS", DraftStb},
    {"DP", DraftPort},
    {"TR", Trim},
    {"HE", List},
}};

inline constexpr std::size_t FieldLength = 6;
inline constexpr std::size_t MessageLength = 14; // "#0", code, field, "0", checksum, CR, LF

static_assert(SendOrder[0].code == "DF" && SendOrder[0].reading == DraftFore);
static_assert(SendOrder[1].code == "DA" && SendOrder[1].reading == DraftAft);
static_assert(SendOrder[5].code == "HE" && SendOrder[5].reading == List);
static_assert(ReadingMember[DraftAft] == "DraftAft" && ReadingMember[List] == "List");

// The field of an integer: its decimal text cut to its first 6 characters,
// or "0"s put in front up to 6 (so -5 gives "0000-5").
QByteArray fieldOf(int16_t value);

// The field of one reading (a number's text in the user's locale) times its
// factor, rounded half to even to a 16-bit integer. Errors: 13 for a reading
// that is no number, 6 for a product outside -32768..32767.
QByteArray ScaleValue(const QString& reading, double factor);

// One field per reading, or the error that kept it from being made; a
// reading that cannot be scaled costs only its own message.
struct Field {
    QByteArray text;
    std::optional<runtime::Error> error;
};
std::array<Field, ReadingCount> ScaleValues(const std::array<QString, ReadingCount>& readings,
                                            const std::array<double, ReadingCount>& factors);

// "#0", the code, the field and "0": 11 characters.
QByteArray BuildMessage(std::string_view code, const QByteArray& field);

// The checksum character of a message: the characters after "#" (2 to 11),
// the first ORed with 30 hex, the others XORed in, the result ORed with 40 hex.
char checksumOf(const QByteArray& message);

// The message with its checksum character, CR and LF: 14 bytes.
QByteArray AppendChecksum(const QByteArray& message);

} // namespace draftfeed
