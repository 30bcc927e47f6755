#pragma once
// Array access with the language's bounds check: an index outside the
// array is a subscript error (9), never undefined behaviour.

#include "platform/runtime/error.h"

#include <cstdint>
#include <vector>

namespace runtime {

template <class T> T& element(std::vector<T>& list, int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        raise(err::SubscriptOutOfRange);
    return list[static_cast<std::size_t>(index)];
}

template <class T> const T& element(const std::vector<T>& list, int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        raise(err::SubscriptOutOfRange);
    return list[static_cast<std::size_t>(index)];
}

} // namespace runtime
