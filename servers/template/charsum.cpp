#include "servers/template/charsum.h"

#include "core/core.h"
#include "platform/runtime/error.h"

namespace servers {

QByteArray charSum(const QByteArray& text)
{
    if (text.size() > 32767)
        runtime::raise(runtime::err::Overflow);
    if (text.isEmpty())
        return {};
    uint32_t sum = 0;
    for (const char c : text)
        sum += static_cast<uint8_t>(c);
    // Four digits is all the field holds: a longer sum keeps its low 16 bits,
    // for the frames sent and the frames checked alike.
    return QByteArray::number(sum & 0xFFFF, 16).toUpper().rightJustified(4, '0');
}

bool charSumMatches(const QByteArray& text, const QByteArray& field)
{
    return field == charSum(text);
}

QByteArray CalcChecksum(core::Core& core, const QByteArray& text)
{
    if (text.isEmpty()) {
        core.WriteLog(QStringLiteral("There was no string to calculate checksum for"), 1);
        return {};
    }
    return charSum(text);
}

} // namespace servers
