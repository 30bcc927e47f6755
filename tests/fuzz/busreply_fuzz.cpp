// busreply's side of Modbus RTU under any bytes a master could send and any
// rows and values a settings file and the clients could give: the question
// check, the rows a question serves, the register of a row and the reply.
// An accepted question is a well-formed read of 1 to 125 registers (one
// too short to hold a checksum fails with error 5); a reply is exactly as
// long as its count asks, its checksum right; a register that cannot be
// made fails with error 6, 11 or 13 and with nothing else.
#include "fuzz_input.h"

#include "platform/runtime/error.h"
#include "servers/busreply/replyframes.h"
#include "servers/template/modbus_frames.h"

using namespace servers::busreply;
using servers::Reply;

namespace {

RegisterSource source(FuzzedDataProvider& in)
{
    RegisterSource s;
    s.reply = static_cast<Reply>(in.ConsumeIntegralInRange<int>(0, int(Reply::StrengthAbsolute)));
    s.gate = in.ConsumeBool();
    s.value = fuzz::edgyDouble(in);
    s.offset = in.ConsumeBool() ? 0.0 : fuzz::edgyDouble(in);
    s.gain = in.ConsumeBool() ? in.PickValueInArray({0.0, 0.5, 1.0, 10.0, -1.0}) : fuzz::edgyDouble(in);
    if (s.reply == Reply::Text)
        s.text = fuzz::text(in, 16);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    fuzz::pickLocale(in);
    const bool timedOut = in.ConsumeIntegralInRange(0, 15) == 0;
    const bool noChecksumCheck = in.ConsumeBool();
    const int32_t slaveAddress = in.ConsumeIntegralInRange(0, 255);
    // Either a question as it came, or a read question whose fields favour
    // the edges, spoilt or not.
    QByteArray received;
    if (in.ConsumeBool()) {
        received = QByteArray::fromStdString(in.ConsumeRandomLengthString(300));
    } else {
        const int function = in.PickValueInArray({3, 4, 3, 4, 1, 6, 16, 131});
        const int start = in.ConsumeIntegral<uint16_t>();
        const int count = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 130) : in.ConsumeIntegral<uint16_t>();
        received = servers::modbus::readQuestion(in.ConsumeBool() ? slaveAddress : in.ConsumeIntegralInRange(0, 255),
                                                 function, start, count);
        if (in.ConsumeIntegralInRange(0, 7) == 0 && !received.isEmpty())
            received[in.ConsumeIntegralInRange<qsizetype>(0, received.size() - 1)] ^= char(1 + in.ConsumeIntegral<uint8_t>() % 255);
    }

    QuestionCheck c;
    try {
        c = checkQuestion(received, timedOut, noChecksumCheck, slaveAddress);
    } catch (const runtime::Error& e) {
        fuzz::expect(e.number() == runtime::err::InvalidCall && !timedOut && !noChecksumCheck && received.size() < 2,
                     "only a question too short for a checksum fails, with error 5");
        return 0;
    }
    fuzz::expect(!c.label.isEmpty(), "every check has a label");
    if (c.refusal != Refusal::None)
        return 0;
    const Question& q = c.question;
    fuzz::expect(!timedOut && received.size() == 8 && q.slave == slaveAddress, "an accepted question is 8 bytes to this slave");
    fuzz::expect((q.function == 3 || q.function == 4) && q.count >= 1 && q.count <= servers::modbus::MostRead,
                 "an accepted question reads 1 to 125 registers");
    fuzz::expect(noChecksumCheck || servers::modbus::withCrc(received.left(6)) == received, "an accepted question has its checksum");

    // Rows at any address, also outside the question and in any order.
    std::vector<RowAddress> rows;
    const std::size_t rowCount = in.ConsumeIntegralInRange<std::size_t>(0, 40);
    for (std::size_t i = 0; i < rowCount && in.remaining_bytes() > 0; ++i) {
        const double address = in.ConsumeBool() ? double(q.start) + in.ConsumeIntegralInRange(-3, q.count + 2)
                                                : fuzz::edgyDouble(in);
        rows.push_back({in.ConsumeBool() ? double(q.function) : double(in.ConsumeIntegralInRange(0, 5)), address});
    }
    const std::vector<int> served = servedRows(rows, q);
    for (const int i : served) {
        fuzz::expect(i >= 0 && std::size_t(i) < rows.size(), "a served row is a row");
        fuzz::expect(rows[i].function == q.function && rows[i].address >= q.start
                         && rows[i].address < double(q.start) + q.count,
                     "a served row lies in the question");
    }

    std::vector<ServedRegister> registers;
    for (const int i : served) {
        const RegisterSource s = source(in);
        try {
            const RegisterValue v = registerValue(s);
            if (!s.gate || s.reply == Reply::None)
                fuzz::expect(v.word == 0 && v.logged == 0, "a closed gate serves 0");
            registers.push_back({int32_t(rows[i].address), v.word});
        } catch (const runtime::Error& e) {
            // A register that cannot be made: the question gets no reply.
            fuzz::expect(s.gate && s.reply != Reply::None, "only an open gate fails");
            fuzz::expect(e.number() == runtime::err::Overflow || e.number() == runtime::err::DivisionByZero
                             || e.number() == runtime::err::TypeMismatch,
                         "a register fails with 6, 11 or 13");
            return 0;
        }
    }

    const QByteArray reply = replyFrame(q, registers);
    fuzz::expect(reply.size() == 5 + 2 * q.count, "a reply is as long as its count asks");
    fuzz::expect(uint8_t(reply[0]) == q.slave && uint8_t(reply[1]) == q.function && uint8_t(reply[2]) == 2 * q.count,
                 "a reply's header answers the question");
    fuzz::expect(servers::modbus::withCrc(reply.left(reply.size() - 2)) == reply, "a reply has its checksum");
    return 0;
}
