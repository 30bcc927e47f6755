#pragma once
// Runs each test under a chosen user locale and restores the system's after it.

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"

#include <gtest/gtest.h>

namespace runtime_test {

inline QLocale english()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

inline QLocale german()
{
    return QLocale(QLocale::German, QLocale::Germany);
}

class UserLocaleTest : public ::testing::Test {
protected:
    void TearDown() override { runtime::resetUserLocale(); }
    void useEnglish() { runtime::setUserLocale(english()); }
    void useGerman() { runtime::setUserLocale(german()); }
};

// The error number a call raises, or 0 when it returns normally.
template <typename F>
int errorNumberOf(F&& call)
{
    try {
        call();
    } catch (const runtime::Error& e) {
        return e.number();
    }
    return 0;
}

} // namespace runtime_test
