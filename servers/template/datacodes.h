#pragma once
// The data codes of the tank definition rows: one row per code, one column
// per use. What a code names (a tank slot, a ship value), its direction, its
// grid column, and per server what its set-up, its store, its error mark and
// its send do. The servers and the debug grid read this table instead of
// keeping lists of their own, so a code that one use treats unlike the others
// shows as a cell here. A server that needs another use adds a column (a
// member at the end of `DataCode`, left empty in the rows it does not know)
// and its own rows; the checks at the end of this file pin the table.

#include "core/tank.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace servers {

// A lower-case code is written by the clients and sent to the outside
// system; any other is read from it.
enum class Direction : uint8_t { Read, Write };

// Whether a row's code (any code, in the table or not) is a written one:
// its first character is lower case.
inline bool isWriteCode(const QString& code)
{
    return code.left(1) != code.left(1).toUpper();
}

// The set-up of a row at every start.
enum class Setup : uint8_t {
    None,        // nothing is set up
    Slot,        // the slot exists, writable by direction; a read slot starts in error ("Startup")
    Level,       // Slot, and a read level starts the tank's level-rate computation
    Ship,        // the tank's Innage as Slot, and the ship value in (read) or out (write)
    WaterColumn, // Innage, and the draught of the tank's tag or the tank's density and mechanical offset
    ColumnOnly,  // no slot: the grid column only
    Flexible,    // a written slot that starts at 0 and without error
};

// What a good reply's value does.
enum class Store : uint8_t {
    None,
    Slot,        // scaled into the slot when it exists
    Level,       // Slot, time-stamped for the level-rate filter
    Ship,        // scaled into the tank's Innage and into the incoming ship value
    WaterColumn, // a level from the water column, and the draught of a draught tank
};

// Which slot a refused reply marks in error.
enum class Mark : uint8_t { None, Slot, Innage };

// What a write question carries for the row.
enum class Send : uint8_t { None, Slot, Ship };

// The debug grid: the code's own column (its index in column order, with its
// header), or the column of another code that the code marks (no header).
struct GridCell {
    int8_t column = -1;
    std::string_view header;
};

// The uses of a code in the Modbus master (regpollServer).
struct ModbusMasterUse {
    Setup setup = Setup::None;
    std::string_view setupMarks; // the grid code whose column the set-up marks
    Store store = Store::None;
    Mark mark = Mark::None;
    Send send = Send::None;
};

// The uses of a code in the Saab server (tankscanServer). Its set-up marks
// the code's own column, a ship code the "IN" column.
struct SaabUse {
    Setup setup = Setup::None;
    Store store = Store::None;
    Mark mark = Mark::None;
    Send send = Send::None;
    bool signedField = false; // a sent number shows a blank for a leading zero
};

// What the register of a row served to an outside master carries.
enum class Reply : uint8_t {
    None,             // 0
    Measured,         // the slot's set value, scaled back, when the slot is written
    Plain,            // the slot's value, scaled back, when the slot is written
    Text,             // the slot's text as a whole number, when the slot is written
    Flag,             // 1 when the scaled set value rounds to non-zero, when the slot is written
    Ship,             // the outgoing ship value, scaled back, when it is written
    StrengthSigned,   // a strength value of the row's read-out point, sign kept
    StrengthAbsolute, // a strength value of the row's read-out point, made absolute
};

// Which value of a strength read-out point a row serves.
enum class Strength : uint8_t { None, SF, BM, SFperc, BMperc };

// The uses of a code in the Modbus slave (busreply).
struct ModbusSlaveUse {
    Reply reply = Reply::None;
    Strength strength = Strength::None;
    // A set-up of its own; None takes the Modbus master's set-up.
    Setup setup = Setup::None;
};

// The uses of a code in the DC2000 line master (dcpollServer). Its write
// field: the number pattern, the width of the number and a suffix after it.
struct LineMasterUse {
    Setup setup = Setup::None;
    Store store = Store::None;
    Mark mark = Mark::None;
    Send send = Send::None;
    std::string_view pattern;
    int8_t width = 0;
    char suffix = 0;
};

struct DataCode {
    std::string_view code;
    Direction direction = Direction::Read;
    std::optional<core::Quantity> slot; // the tank slot that the code names
    std::optional<core::Ship> ship;     // the ship value that the code names
    bool draughtTag = false;            // a water-column tank with this tag gauges `ship`
    GridCell grid;
    ModbusMasterUse regpoll;
    SaabUse saab;
    ModbusSlaveUse busreply;
    LineMasterUse dcpoll;
};

namespace datacodes {
using Q = core::Quantity;
using S = core::Ship;
constexpr Direction R = Direction::Read;
constexpr Direction W = Direction::Write;
constexpr GridCell NoColumn{};
constexpr int8_t InnageColumn = 2;
constexpr int8_t InnageOutColumn = 23;

// clang-format off
inline constexpr DataCode Table[] = {
    // code, direction, slot, ship value, draught tag, grid column; then regpollServer's
    // set-up, the grid code its set-up marks, store, error mark and send; then
    // tankscanServer's set-up, store, error mark, send and signed field; then
    // busreply's reply, strength value and set-up of its own; then
    // dcpollServer's set-up, store, error mark, send, and its write field's
    // pattern, width and suffix.
    {"UN", R, Q::Ullage,          {},           false, {0, "Ullage"},         {Setup::Level,       "UN", Store::Level,       Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Level, Mark::Slot,   Send::None, false}, {Reply::Measured}, {Setup::Slot, Store::Level, Mark::Slot, Send::Slot, "0.000", 7, 'U'}},
    {"un", W, Q::Ullage,          {},           false, {21, "Ullage Out"},    {Setup::Slot,        "un", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Measured}, {Setup::None, Store::None, Mark::None, Send::Slot, "0.000", 7, 'U'}},
    {"UC", R, Q::CorrectedUllage, {},           false, {1, "C. Ull"},         {Setup::Level,       "UC", Store::Level,       Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Level, Mark::Slot,   Send::None, false}, {Reply::Measured}, {Setup::Slot, Store::Level, Mark::Slot, Send::Slot, "0.000", 7, 'U'}},
    {"uc", W, Q::CorrectedUllage, {},           false, {22, "C. Ull Out"},    {Setup::Slot,        "uc", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Measured}, {}},
    {"IN", R, Q::Innage,          {},           false, {2, "Innage"},         {Setup::Level,       "IN", Store::Level,       Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Level, Mark::Slot,   Send::None, false}, {Reply::Measured}, {Setup::Slot, Store::Level, Mark::Slot, Send::Slot, "0.000", 7, 'L'}},
    {"in", W, Q::Innage,          {},           false, {23, "Innage Out"},    {Setup::Slot,        "in", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Measured}, {}},
    {"IC", R, Q::CorrectedInnage, {},           false, {3, "C. Inn"},         {Setup::Level,       "IC", Store::Level,       Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Level, Mark::Slot,   Send::None, false}, {Reply::Measured}, {Setup::Slot, Store::Level, Mark::Slot, Send::Slot, "0.000", 7, 'L'}},
    {"ic", W, Q::CorrectedInnage, {},           false, {24, "C. Inn Out"},    {Setup::Slot,        "ic", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Measured}, {}},
    {"PR", R, Q::Pressure,        {},           false, {4, "Pressure"},       {Setup::Slot,        "PR", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Plain}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.0", 8, 0}},
    {"pr", W, Q::Pressure,        {},           false, NoColumn,              {Setup::Slot,        "pr", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, true}, {Reply::Plain}, {}},
    {"DE", R, Q::Density,         {},           false, {5, "Density"},        {Setup::Slot,        "DE", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Measured}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.00000", 8, 0}},
    {"de", W, Q::Density,         {},           false, {25, "Density Out"},   {Setup::Slot,        "de", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Measured}, {}},
    {"TA", R, Q::TempAverage,     {},           false, {6, "Temp Avg"},       {Setup::Slot,        "TA", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Measured}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.000", 8, 0}},
    {"ta", W, Q::TempAverage,     {},           false, {26, "Temp Avg Out"},  {Setup::Slot,        "ta", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, true}, {Reply::Measured}, {}},
    {"TL", R, Q::Temp1,           {},           false, {7, "Temp L"},         {Setup::Slot,        "TL", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Plain}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.000", 8, 0}},
    {"tl", W, Q::Temp1,           {},           false, NoColumn,              {Setup::Slot,        "tl", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, true}, {Reply::Plain}, {}},
    {"TM", R, Q::Temp2,           {},           false, {8, "Temp M"},         {Setup::Slot,        "TM", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Plain}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.000", 8, 0}},
    {"tm", W, Q::Temp2,           {},           false, NoColumn,              {Setup::Slot,        "tm", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, true}, {Reply::Plain}, {}},
    {"TH", R, Q::Temp3,           {},           false, {9, "Temp H"},         {Setup::Slot,        "TH", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Plain}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.000", 8, 0}},
    {"th", W, Q::Temp3,           {},           false, NoColumn,              {Setup::Slot,        "th", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, true}, {Reply::Plain}, {}},
    {"LR", R, Q::LevelRate,       {},           false, {10, "Lvl Rate"},      {Setup::Slot,        "LR", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Plain}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.000", 8, 0}},
    {"lr", W, Q::LevelRate,       {},           false, {27, "Lvl Rate Out"},  {Setup::Slot,        "lr", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, true}, {Reply::Plain}, {}},
    {"VO", R, Q::Volume,          {},           false, {11, "Volume"},        {Setup::Slot,        "VO", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Measured}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.0", 8, 0}},
    // Written volume, weight and volume rate are marked by a refused reply
    // all the same; a written volume rate is even stored from a reply.
    {"vo", W, Q::Volume,          {},           false, {28, "Volume Out"},    {Setup::Slot,        "vo", Store::None,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Measured}, {Setup::Slot, Store::None, Mark::Slot, Send::Slot, "0.0", 8, 0}},
    {"WE", R, Q::Weight,          {},           false, {12, "Weight"},        {Setup::Slot,        "WE", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Measured}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.0", 8, 0}},
    {"we", W, Q::Weight,          {},           false, {29, "Weight Out"},    {Setup::Slot,        "we", Store::None,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Measured}, {Setup::Slot, Store::None, Mark::Slot, Send::Slot, "0.0", 8, 0}},
    {"VR", R, Q::VolumeRate,      {},           false, {13, "VolRate"},       {Setup::Slot,        "VR", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Measured}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.0", 8, 0}},
    {"vr", W, Q::VolumeRate,      {},           false, {30, "VolRate Out"},   {Setup::Slot,        "vr", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, true}, {Reply::Measured}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.0", 8, 0}},
    {"VP", R, Q::Percent,         {},           false, {14, "V Pcnt"},        {Setup::Slot,        "VP", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Measured}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.0", 8, 0}},
    {"vp", W, Q::Percent,         {},           false, {31, "V Pcnt Out"},    {Setup::Slot,        "vp", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Measured}, {}},
    {"UH", R, Q::UllageLimit,     {},           false, {15, "U H Lim"},       {Setup::Slot,        "UH", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Plain}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.000", 8, 0}},
    {"uh", W, Q::UllageLimit,     {},           false, NoColumn,              {Setup::Slot,        "uh", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Plain}, {}},
    {"UL", R, Q::UllageLimit,     {},           false, {16, "U L Lim"},       {Setup::Slot,        "UL", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Plain}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.000", 8, 0}},
    {"ul", W, Q::UllageLimit,     {},           false, NoColumn,              {Setup::Slot,        "ul", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Plain}, {}},
    {"IH", R, Q::InnageLimit,     {},           false, {17, "I H Lim"},       {Setup::Slot,        "IH", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Plain}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.000", 8, 0}},
    {"ih", W, Q::InnageLimit,     {},           false, NoColumn,              {Setup::Slot,        "ih", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Plain}, {}},
    {"IL", R, Q::InnageLimit,     {},           false, {18, "I L Lim"},       {Setup::Slot,        "IL", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::Slot,        Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Plain}, {Setup::Slot, Store::Slot, Mark::Slot, Send::Slot, "0.000", 8, 0}},
    {"il", W, Q::InnageLimit,     {},           false, NoColumn,              {Setup::Slot,        "il", Store::None,        Mark::None,   Send::Slot}, {Setup::Slot,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Plain}, {}},
    // The text slots: a grade or tank-name row only marks its column; the
    // tank name travels as "N" and "n", yet a refused reply marks it for "TN".
    {"GL", R, Q::Gradelabel,      {},           false, {19, "Grade"},         {Setup::ColumnOnly,  "GL", Store::Slot,        Mark::Slot,   Send::Slot}, {Setup::ColumnOnly,  Store::Slot,  Mark::Slot,   Send::None, false}, {Reply::Text}, {Setup::ColumnOnly, Store::Slot, Mark::Slot, Send::Slot, "#", 8, 0}},
    {"gl", W, Q::Gradelabel,      {},           false, NoColumn,              {Setup::ColumnOnly,  "gl", Store::None,        Mark::None,   Send::Slot}, {Setup::None,        Store::None,  Mark::None,   Send::Slot, false}, {Reply::Text}, {}},
    {"TN", R, Q::TanknameSaab,    {},           false, {20, "IFName"},        {Setup::ColumnOnly,  "TN", Store::None,        Mark::Slot,   Send::None}, {Setup::ColumnOnly,  Store::Slot,  Mark::Slot,   Send::None, false}, {}, {Setup::ColumnOnly, Store::Slot, Mark::Slot, Send::None, "", 0, 0}},
    {"tn", W, Q::TanknameSaab,    {},           false, NoColumn,              {Setup::ColumnOnly,  "tn", Store::None,        Mark::None,   Send::None}, {Setup::None,        Store::None,  Mark::None,   Send::Slot, false}, {}, {}},
    {"N",  R, Q::TanknameSaab,    {},           false, NoColumn,              {Setup::None,        "",   Store::Slot,        Mark::None,   Send::Slot}, {}, {Reply::Text}, {Setup::None, Store::None, Mark::None, Send::Slot, "#", 8, 0}},
    {"n",  W, Q::TanknameSaab,    {},           false, NoColumn,              {Setup::None,        "",   Store::None,        Mark::None,   Send::Slot}, {}, {Reply::Text}, {}},
    // A water column is shown and marked as the tank's innage.
    {"WC", R, Q::Innage,          {},           false, NoColumn,              {Setup::WaterColumn, "IN", Store::WaterColumn, Mark::Innage, Send::None}, {}, {}, {}},
    {"F1", R, Q::Flexible1,       {},           false, NoColumn,              {Setup::None,        "",   Store::None,        Mark::Slot,   Send::None}, {}, {}, {}},
    {"F2", R, Q::Flexible2,       {},           false, NoColumn,              {Setup::None,        "",   Store::None,        Mark::Slot,   Send::None}, {}, {}, {}},
    // Ship values show through the Innage of their row's tank: the read
    // codes in the "IN" column, the written ones in the "in" column. The
    // draughts' tags name the tanks that gauge them by a water column.
    {"DA", R, {},                 S::DraftAft,  true,  {InnageColumn, ""},    {Setup::Ship,        "",   Store::Ship,        Mark::Innage, Send::Ship}, {Setup::Ship,        Store::Ship,  Mark::Innage, Send::None, false}, {Reply::Ship}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0.000", 8, 0}},
    {"da", W, {},                 S::DraftAft,  false, {InnageOutColumn, ""}, {Setup::Ship,        "",   Store::None,        Mark::None,   Send::Ship}, {Setup::Ship,        Store::None,  Mark::None,   Send::Ship, false}, {Reply::Ship}, {Setup::Ship, Store::None, Mark::None, Send::Ship, "0.000", 8, 0}},
    {"DF", R, {},                 S::DraftFore, true,  {InnageColumn, ""},    {Setup::Ship,        "",   Store::Ship,        Mark::Innage, Send::Ship}, {Setup::Ship,        Store::Ship,  Mark::Innage, Send::None, false}, {Reply::Ship}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0.000", 8, 0}},
    {"df", W, {},                 S::DraftFore, false, {InnageOutColumn, ""}, {Setup::Ship,        "",   Store::None,        Mark::None,   Send::Ship}, {Setup::Ship,        Store::None,  Mark::None,   Send::Ship, false}, {Reply::Ship}, {Setup::Ship, Store::None, Mark::None, Send::Ship, "0.000", 8, 0}},
    {"DS", R, {},                 S::DraftStb,  true,  {InnageColumn, ""},    {Setup::Ship,        "",   Store::Ship,        Mark::Innage, Send::Ship}, {Setup::Ship,        Store::Ship,  Mark::Innage, Send::None, false}, {Reply::Ship}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0.000", 8, 0}},
    {"ds", W, {},                 S::DraftStb,  false, {InnageOutColumn, ""}, {Setup::Ship,        "",   Store::None,        Mark::None,   Send::Ship}, {Setup::Ship,        Store::None,  Mark::None,   Send::Ship, false}, {Reply::Ship}, {Setup::Ship, Store::None, Mark::None, Send::Ship, "0.000", 8, 0}},
    {"DP", R, {},                 S::DraftPort, true,  {InnageColumn, ""},    {Setup::Ship,        "",   Store::Ship,        Mark::Innage, Send::Ship}, {Setup::Ship,        Store::Ship,  Mark::Innage, Send::None, false}, {Reply::Ship}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0.000", 8, 0}},
    {"dp", W, {},                 S::DraftPort, false, {InnageOutColumn, ""}, {Setup::Ship,        "",   Store::None,        Mark::None,   Send::Ship}, {Setup::Ship,        Store::None,  Mark::None,   Send::Ship, false}, {Reply::Ship}, {Setup::Ship, Store::None, Mark::None, Send::Ship, "0.000", 8, 0}},
    {"TR", R, {},                 S::Trim,      false, {InnageColumn, ""},    {Setup::Ship,        "",   Store::Ship,        Mark::Innage, Send::Ship}, {Setup::Ship,        Store::Ship,  Mark::Innage, Send::None, false}, {Reply::Ship}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0.000", 8, 0}},
    {"tr", W, {},                 S::Trim,      false, {InnageOutColumn, ""}, {Setup::Ship,        "",   Store::None,        Mark::None,   Send::Ship}, {Setup::Ship,        Store::None,  Mark::None,   Send::Ship, true}, {Reply::Ship}, {Setup::Ship, Store::None, Mark::None, Send::Ship, "0.000", 8, 0}},
    {"HE", R, {},                 S::List,      false, {InnageColumn, ""},    {Setup::Ship,        "",   Store::Ship,        Mark::Innage, Send::Ship}, {Setup::Ship,        Store::Ship,  Mark::Innage, Send::None, false}, {Reply::Ship}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0.000", 8, 0}},
    {"he", W, {},                 S::List,      false, {InnageOutColumn, ""}, {Setup::Ship,        "",   Store::None,        Mark::None,   Send::Ship}, {Setup::Ship,        Store::None,  Mark::None,   Send::Ship, true}, {Reply::Ship}, {Setup::Ship, Store::None, Mark::None, Send::Ship, "0.000", 8, 0}},
    // The total rate is only ever sent.
    {"TO", R, {},                 S::TotalRate, false, NoColumn,              {Setup::None,        "",   Store::None,        Mark::None,   Send::Ship}, {Setup::Ship,        Store::Ship,  Mark::Innage, Send::None, false}, {Reply::Ship}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0", 8, 0}},
    {"to", W, {},                 S::TotalRate, false, NoColumn,              {Setup::None,        "",   Store::None,        Mark::None,   Send::Ship}, {Setup::Ship,        Store::None,  Mark::None,   Send::Ship, true}, {Reply::Ship}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0", 8, 0}},
    // Stability and strength values are stored from a reply in both cases.
    {"GM", R, {},                 S::GM,        false, {InnageColumn, ""},    {Setup::Ship,        "",   Store::Ship,        Mark::Innage, Send::Ship}, {Setup::Ship,        Store::Ship,  Mark::Innage, Send::None, false}, {Reply::Ship}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0.000", 8, 0}},
    {"gm", W, {},                 S::GM,        false, {InnageOutColumn, ""}, {Setup::Ship,        "",   Store::Ship,        Mark::None,   Send::Ship}, {Setup::Ship,        Store::None,  Mark::None,   Send::Ship, true}, {Reply::Ship}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0.000", 8, 0}},
    {"BM", R, {},                 S::MaxBM,     false, {InnageColumn, ""},    {Setup::Ship,        "",   Store::Ship,        Mark::Innage, Send::Ship}, {Setup::Ship,        Store::Ship,  Mark::Innage, Send::None, false}, {Reply::Ship}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0.0", 8, 0}},
    {"bm", W, {},                 S::MaxBM,     false, {InnageOutColumn, ""}, {Setup::Ship,        "",   Store::Ship,        Mark::None,   Send::Ship}, {Setup::Ship,        Store::None,  Mark::None,   Send::Ship, true}, {Reply::StrengthAbsolute, Strength::BM}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0.0", 8, 0}},
    {"SF", R, {},                 S::MaxSF,     false, {InnageColumn, ""},    {Setup::Ship,        "",   Store::Ship,        Mark::Innage, Send::Ship}, {Setup::Ship,        Store::Ship,  Mark::Innage, Send::None, false}, {Reply::Ship}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0.0", 8, 0}},
    {"sf", W, {},                 S::MaxSF,     false, {InnageOutColumn, ""}, {Setup::Ship,        "",   Store::Ship,        Mark::None,   Send::Ship}, {Setup::Ship,        Store::None,  Mark::None,   Send::Ship, true}, {Reply::StrengthSigned,   Strength::SF}, {Setup::Ship, Store::Ship, Mark::Innage, Send::Ship, "0.0", 8, 0}},
    // The Modbus slave's own codes: two written flexible slots, and the
    // strength percentages of a read-out point ("sf" and "bm" serve the
    // point's shear force and bending moment there).
    {"f5", W, Q::Flexible5,       {},           false, NoColumn,              {}, {}, {Reply::Flag,             Strength::None,   Setup::Flexible}, {}},
    {"f6", W, Q::Flexible6,       {},           false, NoColumn,              {}, {}, {Reply::Measured,         Strength::None,   Setup::Flexible}, {}},
    {"sfperc", W, {},             {},           false, NoColumn,              {}, {}, {Reply::StrengthAbsolute, Strength::SFperc}, {}},
    {"bmperc", W, {},             {},           false, NoColumn,              {}, {}, {Reply::StrengthSigned,   Strength::BMperc}, {}},
};
// clang-format on
} // namespace datacodes

inline constexpr auto& DataCodes = datacodes::Table;

inline constexpr std::size_t DataCodeCount = std::size(DataCodes);

// The index of a code's row (compared exactly, case-sensitive), DataCodeCount for none.
constexpr std::size_t dataCodeIndex(std::string_view code)
{
    for (std::size_t i = 0; i < DataCodeCount; ++i)
        if (DataCodes[i].code == code)
            return i;
    return DataCodeCount;
}
// The row of a code known to the table (for checks made by the compiler).
constexpr const DataCode& dataCodeRow(std::string_view code) { return DataCodes[dataCodeIndex(code)]; }

// The row of a code, nullptr for none.
const DataCode* findDataCode(const QString& code);

// The ship value of a draught gauge's tag ("DA", "DF", "DS", "DP"), none for other tags.
std::optional<core::Ship> draughtOfTag(const QString& tag);

// --- the debug grid's columns -----------------------------------------------

// The codes that have a grid column of their own, in column order: 21 read
// codes, then 11 written ones; and their headers.
constexpr int GridCodeCount = 32;

namespace datacodes {
template <class Field>
constexpr std::array<const char*, GridCodeCount> gridColumns(Field field)
{
    std::array<const char*, GridCodeCount> out{};
    for (const DataCode& row : DataCodes)
        if (!row.grid.header.empty())
            out[std::size_t(row.grid.column)] = field(row).data(); // literals: terminated
    return out;
}
} // namespace datacodes

inline constexpr std::array<const char*, GridCodeCount> GridCodes =
    datacodes::gridColumns([](const DataCode& row) { return row.code; });
inline constexpr std::array<const char*, GridCodeCount> GridHeaders =
    datacodes::gridColumns([](const DataCode& row) { return row.grid.header; });

int gridCodeIndex(const QString& code);      // the code's own column; -1 when it has none
int gridColumnMarkedBy(const QString& code); // its own column or the one it shows in; -1 for none

// --- checks -------------------------------------------------------------------

namespace datacodes {

constexpr bool codesUnique()
{
    for (std::size_t i = 0; i < DataCodeCount; ++i)
        for (std::size_t j = i + 1; j < DataCodeCount; ++j)
            if (DataCodes[i].code == DataCodes[j].code)
                return false;
    return true;
}

// The direction follows the case of the first character.
constexpr bool directionsFollowCase()
{
    for (const DataCode& row : DataCodes) {
        const bool lower = !row.code.empty() && row.code[0] >= 'a' && row.code[0] <= 'z';
        if (lower != (row.direction == Direction::Write))
            return false;
    }
    return true;
}

// Every column index is owned by exactly one code, so a code without a
// header marks an owned column.
constexpr bool gridColumnsWellFormed()
{
    int owners[GridCodeCount]{};
    for (const DataCode& row : DataCodes) {
        if (row.grid.column < -1 || row.grid.column >= GridCodeCount)
            return false;
        if (!row.grid.header.empty())
            ++owners[row.grid.column];
    }
    for (int n : owners)
        if (n != 1)
            return false;
    return true;
}

// Each use names what it works on: a slot use a slot, a ship use a ship value.
constexpr bool usesHaveTargets()
{
    for (const DataCode& row : DataCodes) {
        const ModbusMasterUse& u = row.regpoll;
        const bool slotUse = u.setup == Setup::Slot || u.setup == Setup::Level || u.setup == Setup::ColumnOnly
            || u.store == Store::Slot || u.store == Store::Level || u.mark == Mark::Slot || u.send == Send::Slot;
        const bool shipUse = u.setup == Setup::Ship || u.store == Store::Ship || u.send == Send::Ship;
        if ((slotUse && !row.slot) || (shipUse && !row.ship) || (row.draughtTag && !row.ship))
            return false;
        const SaabUse& s = row.saab;
        const bool saabSlot = s.setup == Setup::Slot || s.setup == Setup::Level || s.setup == Setup::ColumnOnly
            || s.store == Store::Slot || s.store == Store::Level || s.mark == Mark::Slot || s.send == Send::Slot;
        const bool saabShip = s.setup == Setup::Ship || s.store == Store::Ship || s.send == Send::Ship;
        if ((saabSlot && !row.slot) || (saabShip && !row.ship))
            return false;
        const LineMasterUse& d = row.dcpoll;
        const bool lineSlot = d.setup == Setup::Slot || d.setup == Setup::ColumnOnly || d.store == Store::Slot
            || d.store == Store::Level || d.mark == Mark::Slot || d.send == Send::Slot;
        const bool lineShip = d.setup == Setup::Ship || d.store == Store::Ship || d.send == Send::Ship;
        if ((lineSlot && !row.slot) || (lineShip && !row.ship))
            return false;
        // A sent DC2000 field has its pattern, and a field that fills its
        // eight characters with a suffix is one narrower.
        if (d.send != Send::None && (d.pattern.empty() || d.width + (d.suffix ? 1 : 0) != 8))
            return false;
        const Reply r = row.busreply.reply;
        if ((r == Reply::Measured || r == Reply::Plain || r == Reply::Text || r == Reply::Flag) && !row.slot)
            return false;
        if (r == Reply::Ship && !row.ship)
            return false;
        const bool strengthReply = r == Reply::StrengthSigned || r == Reply::StrengthAbsolute;
        if (strengthReply != (row.busreply.strength != Strength::None))
            return false;
        if (row.busreply.setup == Setup::Flexible && !row.slot)
            return false;
        // The set-up marks a grid column only through a code of the table.
        if (!u.setupMarks.empty() && dataCodeIndex(u.setupMarks) == DataCodeCount)
            return false;
    }
    return true;
}

} // namespace datacodes

static_assert(datacodes::codesUnique());
static_assert(datacodes::directionsFollowCase());
static_assert(datacodes::gridColumnsWellFormed());
static_assert(datacodes::usesHaveTargets());
static_assert(DataCodeCount == 71);
static_assert(std::string_view(GridCodes[0]) == "UN" && std::string_view(GridCodes[2]) == "IN");
static_assert(std::string_view(GridCodes[20]) == "TN" && std::string_view(GridCodes[21]) == "un");
static_assert(std::string_view(GridCodes[datacodes::InnageOutColumn]) == "in" && std::string_view(GridCodes[31]) == "vp");
static_assert(std::string_view(GridHeaders[10]) == "Lvl Rate" && std::string_view(GridHeaders[31]) == "V Pcnt Out");
// Irregular cells that the servers rely on.
static_assert(dataCodeRow("WC").regpoll.setupMarks == "IN" && dataCodeRow("WC").grid.column == -1);
static_assert(dataCodeRow("vr").regpoll.store == Store::Slot && dataCodeRow("vo").regpoll.store == Store::None);
static_assert(dataCodeRow("TN").regpoll.mark == Mark::Slot && dataCodeRow("TN").regpoll.store == Store::None);
static_assert(dataCodeRow("N").regpoll.store == Store::Slot && dataCodeRow("N").grid.column == -1);
// A ship value that dcpollServer stores is marked through the tank's Innage
// on a failure, so no stored value stays marked good.
static_assert(dataCodeRow("to").dcpoll.store == Store::Ship && dataCodeRow("to").dcpoll.mark == Mark::Innage);
static_assert(dataCodeRow("df").dcpoll.store == Store::None && dataCodeRow("df").dcpoll.mark == Mark::None);
static_assert(dataCodeRow("UN").dcpoll.suffix == 'U' && dataCodeRow("IC").dcpoll.suffix == 'L');
static_assert(dataCodeRow("TO").regpoll.setup == Setup::None && dataCodeRow("TO").regpoll.send == Send::Ship);
// The Saab server sets the total rate up, stores and marks it like the
// other ship values; written tank codes in lower case are writable, the
// text codes never are.
static_assert(dataCodeRow("TO").saab.setup == Setup::Ship && dataCodeRow("TO").saab.mark == Mark::Innage);
static_assert(dataCodeRow("UL").saab.store == Store::Slot && dataCodeRow("IL").saab.mark == Mark::Slot);
static_assert(dataCodeRow("un").saab.setup == Setup::Slot && dataCodeRow("gl").saab.setup == Setup::None);
static_assert(dataCodeRow("tl").saab.signedField && !dataCodeRow("vo").saab.signedField && dataCodeRow("sf").saab.signedField);
static_assert(dataCodeRow("WC").saab.setup == Setup::None && dataCodeRow("N").saab.send == Send::None);
static_assert(dataCodeRow("f5").regpoll.setup == Setup::None && dataCodeRow("f5").busreply.setup == Setup::Flexible);
static_assert(dataCodeRow("SF").busreply.reply == Reply::Ship && dataCodeRow("sf").busreply.reply == Reply::StrengthSigned);
static_assert(dataCodeRow("bm").busreply.reply == Reply::StrengthAbsolute && dataCodeRow("WC").busreply.reply == Reply::None);

} // namespace servers
