// The character checksum of the line protocols over any text, and the test
// of any received checksum field against it: four upper-case hex digits of
// the low 16 bits of the sum of the character codes, and a field matches
// only the checksum of its text.
#include "fuzz_input.h"

#include "platform/runtime/error.h"
#include "servers/template/charsum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string fieldText = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 6));
    const QByteArray field(fieldText.data(), qsizetype(fieldText.size()));
    // Now and then a text past the longest the checksum takes.
    const std::string body = in.ConsumeRemainingBytesAsString();
    QByteArray text(body.data(), qsizetype(body.size()));
    if (!text.isEmpty() && static_cast<uint8_t>(text[0]) == 0xFF) {
        const qsizetype length = 32767 + text.size() % 2; // the longest taken, or one past it
        text = text.repeated(length / text.size() + 1).left(length);
    }

    unsigned sum = 0;
    for (const char c : text)
        sum += static_cast<uint8_t>(c);

    QByteArray checksum;
    try {
        checksum = servers::charSum(text);
    } catch (const runtime::Error& e) {
        fuzz::expect(e.number() == runtime::err::Overflow && text.size() > 32767, "only a text past 32767 fails");
        return 0;
    }
    fuzz::expect(text.size() <= 32767, "a text past 32767 fails");
    if (text.isEmpty()) {
        fuzz::expect(checksum.isEmpty(), "an empty text has an empty checksum");
    } else {
        fuzz::expect(checksum.size() == 4, "four digits");
        for (const char c : checksum)
            fuzz::expect((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), "upper-case hex digits");
        fuzz::expect(checksum.toUInt(nullptr, 16) == (sum & 0xFFFF), "the low 16 bits of the sum");
    }
    fuzz::expect(servers::charSumMatches(text, checksum), "a text matches its own checksum");
    fuzz::expect(servers::charSumMatches(text, field) == (field == checksum), "a field matches only the checksum");
    return 0;
}
