// The DC2000 frames of dcpollServer: any reply to a question built from any
// request and tank range is checked, and an accepted reply's fields are
// read, without failing; write fields never come out wider than their field.
// Besides not failing: a question is always 20 characters and passes its own
// check as a reply with no fields would, and a reply accepted is one whose
// checksum and request match the question and that is no shorter than a
// frame without fields; a frame that counts its rows carries at most 123.
#include "fuzz_input.h"

#include "platform/runtime/error.h"
#include "servers/dcpoll/frames.h"
#include "servers/template/charsum.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    fuzz::pickLocale(in);

    const QString requestText = fuzz::text(in, 3);
    const int32_t first = in.ConsumeIntegralInRange<int32_t>(-5, 1005);
    const int32_t rows = in.ConsumeIntegralInRange<int32_t>(0, 200);
    const bool noChecksumCheck = in.ConsumeBool();
    const bool sevenChar = in.ConsumeBool();
    const QString code = fuzz::text(in, 2);
    const bool write = in.ConsumeBool();

    const std::optional<dcpoll::TankRange> range = dcpoll::tankRange(requestText, requestText.toDouble(), first, rows, write);
    QByteArray question = "$22 013001001 0281\r\n";
    if (range) {
        question = dcpoll::question(requestText, *range);
        fuzz::expect(question.size() == 20, "a question not 20 characters");
        if (write || requestText.toDouble() != 28) {
            fuzz::expect(rows <= dcpoll::MaxFields, "a frame of more fields than its length field counts");
            fuzz::expect(dcpoll::writeHeader(requestText, rows, *range).size() == 13, "a write header not 13 characters");
        }
    }

    // A reply: either raw bytes, or a well-formed frame around raw fields.
    QByteArray reply;
    if (in.ConsumeBool()) {
        reply = QByteArray::fromStdString(in.ConsumeRandomLengthString(300));
    } else {
        const QByteArray fields = QByteArray::fromStdString(in.ConsumeRandomLengthString(200));
        const QByteArray tail = fields + ' ';
        const QByteArray length = QByteArray::number(qsizetype(9 + tail.size() + 6)).rightJustified(3, '0').right(3);
        const QByteArray body = question.left(4) + length + question.mid(7, 6) + tail;
        reply = body + servers::charSum(body) + "\r\n";
    }

    const dcpoll::ReplyCheck check = dcpoll::checkReply(question, reply, noChecksumCheck);
    if (check.accepted) {
        fuzz::expect(reply.mid(1, 2) == question.mid(1, 2), "a reply to another request accepted");
        fuzz::expect(reply.size() >= dcpoll::ShortestFrame, "a reply shorter than a frame accepted");
        const QByteArray fields = dcpoll::dataPart(reply);
        for (int32_t i = 0; i < std::min(rows, 40); ++i)
            (void)dcpoll::fieldText(fields, i, requestText.toDouble(), code, sevenChar);
    } else {
        fuzz::expect(!check.slotText.isEmpty() && !check.raised.isEmpty(), "a reply refused without its texts");
    }
    if (check.checksumRefused)
        (void)dcpoll::checksumBlock(question, reply, check);

    // A write field either fits its width or raises overflow.
    const double value = fuzz::edgyDouble(in);
    const int width = in.ConsumeIntegralInRange<int>(1, 8);
    const char suffix = in.ConsumeBool() ? 'U' : 0;
    static const char* const patterns[] = {"0.000", "0.0", "0.00000", "0", "#"};
    const QString pattern = QString::fromLatin1(patterns[in.ConsumeIntegralInRange<int>(0, 4)]);
    try {
        const QString field = dcpoll::writeField(value, pattern, width, suffix);
        fuzz::expect(field.size() == width + (suffix ? 1 : 0), "a write field of another width");
        fuzz::expect(std::isfinite(value), "a non-finite value written");
    } catch (const runtime::Error& e) {
        fuzz::expect(e.number() == runtime::err::Overflow, "an unexpected error writing a field");
    }
    return 0;
}
