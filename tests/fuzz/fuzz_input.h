#pragma once
// What the fuzz targets draw from their input: numbers that favour the
// edges of their range, texts, and the user's locale.

#include "platform/runtime/numbers.h"

#include <QDir>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <limits>

namespace fuzz {

// A property of the code under test that must hold: a finding when not.
inline void expect(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

inline int32_t edgyInt32(FuzzedDataProvider& in)
{
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeIntegralInRange<int32_t>(-2, 12);
    case 1: return in.PickValueInArray({Max, Max - 1, Max - 2, Min, Min + 1, 100, 101, 32767, 32768, -32768});
    case 2: return Max - in.ConsumeIntegralInRange<int32_t>(0, 20);
    default: return in.ConsumeIntegral<int32_t>();
    }
}

inline double edgyDouble(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeIntegralInRange<int32_t>(-3, 40) * (in.ConsumeBool() ? 0.5 : 10.0);
    case 1:
        return in.PickValueInArray({0.0, -0.0, 0.5, -0.5, 1e15, -1e15, 1e-5, 2147483647.5, -2147483648.5, 32767.5,
                                    std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                                    std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()});
    default: return in.ConsumeFloatingPoint<double>();
    }
}

inline QString text(FuzzedDataProvider& in, std::size_t maxLength = 24)
{
    return QString::fromUtf8(in.ConsumeRandomLengthString(maxLength));
}

// One of the locales whose number and date texts differ from each other.
inline void pickLocale(FuzzedDataProvider& in)
{
    static const QLocale locales[] = {
        QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::Finnish, QLocale::Finland),      QLocale(QLocale::French, QLocale::Switzerland),
        QLocale(QLocale::Arabic, QLocale::Egypt),
    };
    runtime::setUserLocale(locales[in.ConsumeIntegralInRange<std::size_t>(0, std::size(locales) - 1)]);
}

// A folder of the target's own for the files it writes, memory-backed when
// there is one: a target writes thousands of times a second.
inline const QTemporaryDir& scratchFolder()
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/fuzz-XXXXXX"));
    return dir;
}

} // namespace fuzz
