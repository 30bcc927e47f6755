#pragma once
// Number semantics of the original language: integers keep their width,
// conversions round half to even and raise overflow (6) or type mismatch (13),
// texts use the user's locale.

#include <QChar>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>

namespace runtime {

// The user's locale: the system's (LANG, LC_ALL, LC_NUMERIC) unless a test
// set another. Number and date texts follow it.
QLocale userLocale();
void setUserLocale(const QLocale& locale);
void resetUserLocale();

// First character of the locale's decimal separator.
QChar decimalSeparator();

// The locale's separator between hours and minutes ("." in Finnish).
QString timeSeparator();

// Round half to even (banker's rounding) to a whole number.
double roundHalfEven(double value);

// Conversions of a number to an integer type: round half to even, overflow (6)
// outside the range; NaN is an overflow as well.
int16_t toInt16(double value);
int32_t toInt32(double value);

// Checked integer arithmetic: the result must fit the type or overflow (6).
int16_t checkedInt16(long long value);
int32_t checkedInt32(long long value);

// Text to number under the user's locale: blanks around the number are
// allowed, the locale's decimal separator and digit grouping are understood,
// an exponent is allowed; anything else (also an empty text) is a type
// mismatch (13). Integer conversions round half to even and raise overflow (6).
double textToDouble(const QString& text);
int16_t textToInt16(const QString& text);
int32_t textToInt32(const QString& text);
bool isNumericText(const QString& text);

// Truth value of a text: True or False in any letter case, or a number
// (0 is False, any other number True); anything else is a type mismatch (13).
bool textToBool(const QString& text);

// Number to text in the general number format: up to 15 significant digits,
// no trailing zeros, the locale's decimal separator, exponent form
// ("1.23456789098765E+18", "1E-20") outside 1E-5 .. 1E15; -0 gives "0".
QString numberText(double value);
QString numberText(long long value);

// Format patterns: "0", "0.", "0.0" .. "0.00000", "#", "#0", "#0.0" ..,
// "000" and the like: '0' is a digit always shown, '#' a digit shown only when
// significant; the number is rounded half away from zero to the decimals of
// the pattern; the locale's decimal separator; no digit grouping. A negative
// number keeps its "-" also when it rounds to zero ("-0.00").
QString formatNumber(double value, const QString& pattern);

// Date patterns: "YYYY-mmm-DD hh:nn:ss" (2011-Mar-07 14:05:09) and
// "yy-mm-dd hh:nn"; tokens are yyyy, yy, mmm (the locale's abbreviated
// month name, three letters), mm (month, or minutes right after an hour), dd, hh, nn, ss; letter
// case does not matter.
QString formatDate(const QDateTime& when, const QString& pattern);

// The text of a Boolean as the original language writes it: "True" or "False".
QString boolText(bool value);

} // namespace runtime
