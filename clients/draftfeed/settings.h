#pragma once
// "settings.ini" of the draught forwarder: values at fixed lines, each below
// a label line, then the six factors as comma-separated items.
//
//   line 2 baud rate, 4 COM port number, 6 data bits, 8 stop bits,
//   10 parity letter, 12 send interval (ms), 13 and 14 ignored,
//   15 on: factors aft, fore, starboard, port, trim, list
//
// The factors always take "." as the decimal separator, whatever the
// user's locale, since "," separates them.

#include "clients/draftfeed/dps.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace draftfeed {

struct Settings {
    QString baudRate;
    int16_t commPort = 1;
    QString dataBits;
    QString stopBits;
    QString parity;
    int32_t interval = 0; // milliseconds
    std::array<double, ReadingCount> factors{}; // by Reading: aft, fore, starboard, port, trim, list
};

// The longest send interval: a day.
constexpr int32_t MaxInterval = 24 * 60 * 60 * 1000;

// Errors: 62 (input past end of file) for too few lines or factors,
// 13 for a value that is no number, 6 for a number out of its range, 380
// for a send interval outside 1 ms to MaxInterval.
Settings parseSettings(const QStringList& lines);

// Reads "settings.ini" in the program folder; 53 when it is missing.
Settings ReadSettings();

// The serial control's settings text: baud, parity, data bits, stop bits.
QString portSettingsText(const Settings& settings);

} // namespace draftfeed
