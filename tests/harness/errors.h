#pragma once
// The error a call raises: its number (0 when it returns normally), and on
// request its description and source.

#include "platform/runtime/error.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace harness {

inline int32_t errorOf(const std::function<void()>& call, QString* description = nullptr, QString* source = nullptr)
{
    try {
        call();
    } catch (const runtime::Error& e) {
        if (description)
            *description = e.description();
        if (source)
            *source = e.source();
        return e.number();
    }
    return 0;
}

} // namespace harness
