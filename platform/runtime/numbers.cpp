/*
 * Carries the language's number and date text rules, reading separators and month names from
 * userLocale: the process-wide override when one is set, the system locale otherwise. Parsing
 * rewrites locale text into C notation for std::from_chars. Printing starts from Digits15, which
 * holds 15 significant digits rounded by std::to_chars, so neither direction depends on
 * LC_NUMERIC. Integer conversions round half to even and raise err::Overflow outside their range;
 * text that is no number raises err::TypeMismatch.
 */
#include "platform/runtime/numbers.h"

#include "platform/runtime/error.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

namespace runtime {

namespace {

std::optional<QLocale>& localeOverride()
{
    static std::optional<QLocale> locale;
    return locale;
}

bool isDigit(QChar c)
{
    // Only ASCII digits count. QChar::isDigit would also accept digits of other scripts, which
    // std::from_chars cannot read.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A finite double rounded to 15 significant digits, as the language keeps
// them: value = 0.d1d2...d15 x 10^(exponent + 1), digits without sign.
// The C library's printf follows LC_NUMERIC, which QCoreApplication sets from
// the environment, so the digits come from the locale-free std::to_chars.
struct Digits15 {
    std::string digits; // exactly 15 digits, the first non-zero unless the value is 0
    int exponent = 0;   // decimal exponent of the first digit
    bool negative = false;
};

Digits15 digits15(double value)
{
    char buf[64];
    // Precision 14 in scientific form gives one digit before the point and 14 after, 15
    // significant digits in all. Example: 1234.5 yields "1.23450000000000e+03", so digits is
    // "123450000000000" and exponent is 3.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    const std::string text(buf, res.ptr); // d.dddddddddddddde[+-]xx
    Digits15 d;
    // -0.0 has its sign bit set but is not marked negative, so it prints without a minus.
    d.negative = std::signbit(value) && value != 0.0;
    d.digits = text.substr(0, 1) + text.substr(2, 14);
    d.exponent = std::stoi(text.substr(text.find('e') + 1));
    return d;
}

QString nonFiniteText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");
}

// Parses a number under the user's locale; nullopt when the text is no number.
// Raises overflow for a number beyond the range of a Double.
std::optional<double> parseNumber(const QString& text)
{
    const QLocale locale = userLocale();
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    const QString s = text.trimmed();

    std::string ascii; // the number in C notation for std::from_chars
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        if (s[i] == QLatin1Char('-'))
            ascii += '-';
        ++i;
    }

    // Integer part; the group separator may stand anywhere after its first
    // digit and is ignored, as the original language does ("1,000.5").
    std::string intDigits;
    while (i < n) {
        if (isDigit(s[i])) {
            intDigits += char(s[i].unicode());
            ++i;
        } else if (!intDigits.empty() && !group.isEmpty() && QStringView(s).mid(i).startsWith(group)) {
            i += group.size();
        } else {
            break;
        }
    }
    std::string fracDigits;
    if (i < n && QStringView(s).mid(i).startsWith(decimal)) {
        i += decimal.size();
        while (i < n && isDigit(s[i])) {
            fracDigits += char(s[i].unicode());
            ++i;
        }
    }
    // A sign or a separator alone, such as "+" or ".", ends here, as does an empty text.
    if (intDigits.empty() && fracDigits.empty())
        return std::nullopt;

    int exponent = 0;
    std::string expText;
    if (i < n && (s[i] == QLatin1Char('E') || s[i] == QLatin1Char('e'))) {
        ++i;
        if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
            if (s[i] == QLatin1Char('-'))
                expText += '-';
            ++i;
        }
        std::string expDigits;
        while (i < n && isDigit(s[i])) {
            expDigits += char(s[i].unicode());
            ++i;
        }
        if (expDigits.empty())
            return std::nullopt;
        expText += expDigits.substr(0, 6); // beyond any Double either way
        exponent = std::stoi(expText);
    }
    // Trailing text such as "12abc" makes the whole text no number.
    if (i != n)
        return std::nullopt;

    ascii += intDigits.empty() ? std::string("0") : intDigits;
    if (!fracDigits.empty())
        ascii += '.' + fracDigits;
    if (!expText.empty())
        ascii += 'e' + expText;

    double value = 0.0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large or too small: the decimal exponent of the first
        // significant digit tells which; too small is zero.
        const auto firstInt = intDigits.find_first_not_of('0');
        int magnitude;
        if (firstInt != std::string::npos) {
            // Example: "1e400" has intDigits "1", so magnitude = 1 - 0 - 1 + 400 = 400 and
            // overflow is raised. "0.001e-400" gives -400 - 2 - 1 = -403, which returns zero.
            magnitude = int(intDigits.size() - firstInt) - 1 + exponent;
        } else {
            const auto firstFrac = fracDigits.find_first_not_of('0');
            magnitude = firstFrac == std::string::npos ? -1 : exponent - int(firstFrac) - 1;
        }
        if (magnitude > 0)
            raise(err::Overflow);
        return ascii[0] == '-' ? -0.0 : 0.0;
    }
    if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

} // namespace

QLocale userLocale()
{
    QLocale locale = localeOverride() ? *localeOverride() : QLocale::system();
    // OmitGroupSeparator affects only numbers this locale formats. groupSeparator() still returns
    // the separator that parseNumber skips.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

void setUserLocale(const QLocale& locale)
{
    localeOverride() = locale;
}

void resetUserLocale()
{
    localeOverride().reset();
}

QChar decimalSeparator()
{
    const QString point = userLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

QString timeSeparator()
{
    // The first mark between the hour and the minute of the locale's short
    // time format ("h:mm AP", "HH:mm", "H.mm").
    const QString format = userLocale().timeFormat(QLocale::ShortFormat);
    const qsizetype hour = format.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    // The scan starts at the first 'h' or 'H', or at 0 when there is none, and skips letters,
    // blanks and quote marks. "h:mm AP" gives ":", "H.mm" gives ".", and a format with no such
    // mark gives ":".
    for (qsizetype i = hour < 0 ? 0 : hour; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\''))
            return QString(c);
    }
    return QStringLiteral(":");
}

double roundHalfEven(double value)
{
    const double below = std::floor(value);
    const double fraction = value - below; // exact for every finite double
    if (fraction > 0.5)
        return below + 1.0;
    if (fraction < 0.5)
        return below;
    // A tie picks the even neighbour: 2.5 gives 2 and 3.5 gives 4. -2.5 gives -2, because floor is
    // -3 and fmod(-3, 2) is -1.
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

int16_t toInt16(double value)
{
    if (!std::isfinite(value))
        raise(err::Overflow);
    const double r = roundHalfEven(value);
    // The range is checked after rounding: 32767.5 rounds to 32768 and overflows, while -32768.5
    // rounds to -32768 and fits.
    if (r < -32768.0 || r > 32767.0)
        raise(err::Overflow);
    return static_cast<int16_t>(r);
}

int32_t toInt32(double value)
{
    if (!std::isfinite(value))
        raise(err::Overflow);
    const double r = roundHalfEven(value);
    if (r < -2147483648.0 || r > 2147483647.0)
        raise(err::Overflow);
    return static_cast<int32_t>(r);
}

int16_t checkedInt16(long long value)
{
    if (value < INT16_MIN || value > INT16_MAX)
        raise(err::Overflow);
    return static_cast<int16_t>(value);
}

int32_t checkedInt32(long long value)
{
    if (value < INT32_MIN || value > INT32_MAX)
        raise(err::Overflow);
    return static_cast<int32_t>(value);
}

double textToDouble(const QString& text)
{
    const std::optional<double> value = parseNumber(text);
    if (!value)
        raise(err::TypeMismatch);
    return *value;
}

int16_t textToInt16(const QString& text)
{
    return toInt16(textToDouble(text));
}

int32_t textToInt32(const QString& text)
{
    return toInt32(textToDouble(text));
}

bool isNumericText(const QString& text)
{
    try {
        return parseNumber(text).has_value();
    } catch (const Error&) {
        return false; // beyond the range of a Double
    }
}

bool textToBool(const QString& text)
{
    const QString s = text.trimmed();
    if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // Text that is neither word goes on to the number parse, so "0" and "-0.0" are False and "abc"
    // raises a type mismatch.
    return textToDouble(s) != 0.0;
}

QString numberText(double value)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    if (value == 0.0)
        return QStringLiteral("0");

    const Digits15 d = digits15(value);
    // Trailing zeros of the 15 digits are dropped. The first digit stays because it is non-zero,
    // zero having returned above.
    const std::string digits = d.digits.substr(0, d.digits.find_last_not_of('0') + 1);
    const int e = d.exponent;
    const QString sep = userLocale().decimalPoint();
    QString out = d.negative ? QStringLiteral("-") : QString();

    // Plain notation covers exponents -4 through 14, that is magnitudes from 1E-4 up to below
    // 1E15. 1E15 and 1E-5 take the exponent form.
    if (e > -5 && e < 15) {
        if (e >= 0) {
            const int intCount = e + 1;
            std::string intPart = digits.substr(0, std::min<std::size_t>(digits.size(), intCount));
            // Example: 1234.5 has digits "12345" and e = 3, giving intPart "1234" and fraction
            // "5". 1E14 pads its single digit with 14 zeros.
            intPart.append(intCount - intPart.size(), '0');
            out += QString::fromLatin1(intPart);
            if (digits.size() > std::size_t(intCount))
                out += sep + QString::fromLatin1(digits.substr(intCount));
        } else {
            // Example: 0.0001 has e = -4, giving "0", the separator, three zeros and then "1".
            out += QLatin1Char('0') + sep + QString(-e - 1, QLatin1Char('0')) + QString::fromLatin1(digits);
        }
        return out;
    }

    out += QLatin1Char(digits[0]);
    if (digits.size() > 1)
        out += sep + QString::fromLatin1(digits.substr(1));
    out += QLatin1Char('E');
    out += e < 0 ? QLatin1Char('-') : QLatin1Char('+');
    // The exponent has at least two digits: 1E-5 prints as "1E-05", while 1E+308 keeps all three.
    out += QStringLiteral("%1").arg(std::abs(e), 2, 10, QLatin1Char('0'));
    return out;
}

QString numberText(long long value)
{
    return QString::number(value);
}

QString formatNumber(double value, const QString& pattern)
{
    if (pattern.isEmpty() || !std::isfinite(value))
        return numberText(value);

    // The pattern: digit places before and after one optional separator.
    int minIntDigits = 0;
    QString fracPattern;
    bool hasPoint = false;
    // Example: "#0.0#" gives minIntDigits 1 and fracPattern "0#"; a '#' before the point adds no
    // place. Any other character, or a second '.', raises an invalid call.
    for (QChar c : pattern) {
        if (c == QLatin1Char('.')) {
            if (hasPoint)
                raise(err::InvalidCall);
            hasPoint = true;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (hasPoint)
                fracPattern += c;
            else if (c == QLatin1Char('0'))
                ++minIntDigits;
        } else {
            raise(err::InvalidCall);
        }
    }
    const int decimals = int(fracPattern.size());

    // Rounded value as whole number of units of 10^-decimals, in decimal
    // digits: the 15 significant digits, rounded half away from zero.
    const Digits15 d = digits15(value);
    // kept is how many of the 15 digits stand at or above the last decimal place. Zero takes -1,
    // as does any value too small to reach that place, and this leaves units empty.
    const long long kept = value == 0.0 ? -1 : static_cast<long long>(d.exponent) + 1 + decimals;
    std::string units;
    if (kept >= 15) {
        units = d.digits + std::string(std::size_t(kept - 15), '0');
    } else if (kept >= 0) {
        // The leading "0" gives a carry room. 9.999 with "0.00" has kept 3 and units "0999"; the
        // next digit '9' carries it to "1000", which later prints "10.00".
        units = "0" + d.digits.substr(0, std::size_t(kept));
        // digits has 15 entries and kept is below 15 here, so the digit after the kept ones
        // exists. Rounding looks only at that digit and works on the magnitude, so a tie goes away
        // from zero.
        if (d.digits[std::size_t(kept)] >= '5') {
            std::size_t k = units.size();
            while (units[--k] == '9')
                units[k] = '0';
            ++units[k];
        }
    }
    const auto firstNonZero = units.find_first_not_of('0');
    const bool isZero = firstNonZero == std::string::npos;
    units = isZero ? std::string() : units.substr(firstNonZero);
    // Padding with zeros to the count of decimals makes the split below valid. 0.05 with "0.00"
    // has units "5", padded to "05", which prints "0.05".
    if (units.size() < std::size_t(decimals))
        units.insert(0, std::size_t(decimals) - units.size(), '0');

    std::string intPart = units.substr(0, units.size() - std::size_t(decimals));
    std::string fracPart = units.substr(units.size() - std::size_t(decimals));
    if (intPart.size() < std::size_t(minIntDigits))
        intPart.insert(0, std::size_t(minIntDigits) - intPart.size(), '0');
    // A '#' place after the separator drops a trailing zero.
    while (!fracPart.empty() && fracPart.back() == '0'
           && fracPattern.at(qsizetype(fracPart.size()) - 1) == QLatin1Char('#'))
        fracPart.pop_back();

    QString out;
    // d.negative comes from the value, not from the rounded units, so -0.001 with "0.00" prints
    // "-0.00".
    if (d.negative)
        out += QLatin1Char('-');
    out += QString::fromLatin1(intPart);
    if (hasPoint)
        out += userLocale().decimalPoint() + QString::fromLatin1(fracPart);
    return out;
}

QString formatDate(const QDateTime& when, const QString& pattern)
{
    const QDate date = when.date();
    const QTime time = when.time();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };

    QString out;
    bool afterHour = false; // "mm" right after an hour means minutes
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QStringView rest = QStringView(pattern).mid(i);
        auto token = [&](const char* name) {
            return rest.startsWith(QLatin1String(name), Qt::CaseInsensitive);
        };
        // Tokens are tried longest first, so "yyyy" never matches as two "yy", and "mmm" is tried
        // before "mm".
        if (token("yyyy")) {
            out += QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
            i += 4;
        } else if (token("yy")) {
            out += two(date.year() % 100);
            i += 2;
        } else if (token("mmm")) {
            // Three letters, as the log's fixed-width date prefix needs
            // ("Mär" rather than "März", "Sep" rather than "Sept.").
            out += userLocale().monthName(date.month(), QLocale::ShortFormat).remove(QLatin1Char('.')).left(3);
            i += 3;
        } else if (token("mm")) {
            // In "hh:mm", hh sets afterHour, ':' keeps it, and mm prints minutes. In "yy-mm-dd",
            // mm prints the month.
            out += two(afterHour ? time.minute() : date.month());
            i += 2;
        } else if (token("dd")) {
            out += two(date.day());
            i += 2;
        } else if (token("hh")) {
            out += two(time.hour());
            i += 2;
            afterHour = true;
            // continue skips the reset at the loop's end, which would otherwise clear afterHour at
            // once.
            continue;
        } else if (token("nn")) {
            out += two(time.minute());
            i += 2;
        } else if (token("ss")) {
            out += two(time.second());
            i += 2;
        } else {
            const QChar c = pattern.at(i);
            out += c;
            ++i;
            if (!c.isLetter())
                continue; // a separator keeps an hour in force
        }
        afterHour = false;
    }
    return out;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace runtime
