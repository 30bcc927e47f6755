// The number and date texts of the runtime: reading numbers and truth
// values from any text under several locales, writing numbers in the
// general format and by pattern, and dates by pattern. Besides not failing,
// a written number must read back as the number it stands for.
#include "fuzz_input.h"

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, double value, const QString& text)
{
    std::fprintf(stderr, "%s: %.17g gave \"%s\"\n", what, value, text.toUtf8().constData());
    std::abort();
}

// The value kept to 15 significant digits, as the general format writes it.
double fifteenDigits(double value)
{
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14).ptr;
    return std::strtod(std::string(buf, end).c_str(), nullptr);
}

template <typename F> void quietly(F&& f)
{
    try {
        f();
    } catch (const runtime::Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    fuzz::pickLocale(in);

    const QString text = fuzz::text(in, 40);
    const bool numeric = runtime::isNumericText(text);
    try {
        (void)runtime::textToDouble(text);
    } catch (const runtime::Error& e) {
        if (numeric)
            fail("isNumericText but no number", 0, text);
        if (e.number() != runtime::err::TypeMismatch && e.number() != runtime::err::Overflow)
            fail("unexpected error reading", e.number(), text);
    }
    quietly([&] { (void)runtime::textToInt16(text); });
    quietly([&] { (void)runtime::textToInt32(text); });
    quietly([&] { (void)runtime::textToBool(text); });

    // The general format reads back as the value's 15 digits.
    const double value = fuzz::edgyDouble(in);
    const QString general = runtime::numberText(value);
    // (Near the largest Double the 15 digits lie beyond it and read as an
    // overflow, as they should.)
    if (std::isfinite(value) && std::isfinite(fifteenDigits(value))) {
        double back = 0;
        try {
            back = runtime::textToDouble(general);
        } catch (const runtime::Error&) {
            fail("general format does not read back", value, general);
        }
        if (back != fifteenDigits(value) && !(back == 0 && value == 0))
            fail("general format reads back as another number", value, general);
    }

    // Patterns: any text; those of digit places only read back within half
    // a unit of their last place.
    const QString pattern = fuzz::text(in, 8);
    quietly([&] { (void)runtime::formatNumber(value, pattern); });
    const int decimals = in.ConsumeIntegralInRange(-1, 6);
    const QString fixed = QString(in.ConsumeIntegralInRange(1, 3), QLatin1Char('0'))
        + (decimals < 0 ? QString() : QStringLiteral(".") + QString(decimals, QLatin1Char('0')));
    const QString formatted = runtime::formatNumber(value, fixed);
    if (std::isfinite(value) && std::fabs(value) < 1e15) {
        double back = 0;
        try {
            back = runtime::textToDouble(formatted);
        } catch (const runtime::Error&) {
            fail("pattern output does not read back", value, formatted);
        }
        const double unit = std::pow(10.0, -std::max(decimals, 0));
        if (std::fabs(back - value) > unit / 2 * (1 + 1e-9) + std::fabs(value) * 1e-14)
            fail("pattern output is not the rounded value", value, formatted);
    }

    const QDateTime when(QDate(in.ConsumeIntegralInRange(1, 9999), in.ConsumeIntegralInRange(1, 12),
                               in.ConsumeIntegralInRange(1, 28)),
                         QTime(in.ConsumeIntegralInRange(0, 23), in.ConsumeIntegralInRange(0, 59),
                               in.ConsumeIntegralInRange(0, 59)));
    (void)runtime::formatDate(when, fuzz::text(in, 24));
    (void)runtime::timeSeparator();
    return 0;
}
