// The check of a master's question and the reply to it.

#include "servers/busreply/busreply.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"
#include "servers/template/bytes.h"

#include <QLineEdit>
#include <type_traits>
#include <variant>

namespace busreply {

namespace sb = servers::busreply;
using servers::Reply;

namespace {

constexpr int32_t Refused = 8999;

bool isStrengthReply(Reply r) { return r == Reply::StrengthSigned || r == Reply::StrengthAbsolute; }

} // namespace

void BusreplyServer::DecodeReceivedString(QByteArray& received, bool timedOut)
{
    core::CoreState& s = core.state;
    s.Section = QStringLiteral("DecodeReceivedString");
    const quint64 start = startCount();
    try {
        if (timedOut)
            afterTimeout(); // the time-out counts toward the port switch
        sb::QuestionCheck check = sb::checkQuestion(received, timedOut, settings.NoChecksumCheck, SlaveAddress,
                                                    [this](const QByteArray& bytes) { return loggedCrc(bytes); });
        std::vector<int> served;
        if (check.refusal == sb::Refusal::None) {
            for (int i : sb::servedRows(rowAddresses, check.question))
                served.push_back(i + 1);
            if (served.empty())
                check = sb::noRowServes(check.question);
        }
        form().setVerify(check.label);
        if (check.refusal != sb::Refusal::None) {
            if (!check.log.isEmpty())
                core.WriteLog(check.log, 3);
            return; // no reply of any kind
        }
        // Every accepted question hands the loading program's results over
        // to the results store first, whatever it asks: other readers of the
        // store rely on that.
        if (!refreshStrength())
            return;
        sendReply(check.question, served);
    } catch (const runtime::ProcessEnded&) {
        throw;
    } catch (...) {
        const runtime::Error e = runtime::toError(std::current_exception());
        // A call that failed after a newer start (a hand-over that failed or
        // ran out of time meanwhile) says nothing about that start.
        if (e.number() == Refused || superseded(start))
            return;
        core.WriteLog(QStringLiteral("Program error"), 1);
        throw e;
    }
}

void BusreplyServer::sendReply(const sb::Question& question, const std::vector<int>& rows)
{
    core::CoreState& s = core.state;
    s.Section = QStringLiteral("CommunicationSend");
    const quint64 start = startCount();
    try {
        s.Section = QStringLiteral("CreateStringToSend");
        // HasSF is read once per reply, and only when a strength row is served.
        bool hasSF = false;
        for (int r : rows) {
            const servers::DataCode* c = servers::findDataCode(runtime::element(s.SDRows, r).DataCode);
            if (c && isStrengthReply(c->busreply.reply) && StrengthRows) {
                hasSF = required(StoreResults)->get(QStringLiteral("HasSF")).toBool();
                if (superseded(start))
                    return;
                break;
            }
        }
        std::vector<sb::ServedRegister> registers;
        for (int r : rows)
            registers.push_back({runtime::textToInt32(runtime::element(s.SDRows, r).Link3), GetData(r, hasSF)});
        const QByteArray reply =
            sb::replyFrame(question, registers, [this](const QByteArray& bytes) { return loggedCrc(bytes); });
        s.Section = QStringLiteral("CommunicationSend");

        serial::SerialPort& port = msCom1();
        // A byte that came after the question is the start of the next one:
        // this answer would be taken for its reply.
        if (port.inBufferCount() > 0) {
            core.WriteLog(QStringLiteral("Reply dropped: more bytes came after the question"), 3);
            return;
        }
        exchange.CurrentQuestion = reply;
        const QString shown = servers::StringToHex(reply);
        form().txtQuery->setText(shown);
        if (!sendDueFrame(reply))
            return;
        core.WriteLog(QStringLiteral("Sent :") + shown, 3);
        // An answer ends a run of silences; a question that got none does not.
        exchange.TimeoutCount = 0;
    } catch (const runtime::ProcessEnded&) {
        throw;
    } catch (...) {
        // A reply that cannot be built is not sent, and nothing is sent in
        // its place. A call that failed after a newer start says nothing
        // about that start.
        if (superseded(start))
            return;
        core.ErrorHandler(runtime::toError(std::current_exception()));
        if (s.ErrorAction == 2)
            runtime::endProcess(0);
    }
}

uint16_t BusreplyServer::loggedCrc(const QByteArray& bytes)
{
    return static_cast<uint16_t>(servers::CalcCRC(core, bytes));
}

uint16_t BusreplyServer::GetData(int32_t row, bool hasSF)
{
    core::CoreState& s = core.state;
    s.Section = QStringLiteral("GetData");
    const core::SDRow& sd = runtime::element(s.SDRows, row);
    const servers::DataCode* c = servers::findDataCode(sd.DataCode);
    sb::RegisterSource src;
    QString tag;
    if (c) {
        src.reply = c->busreply.reply;
        const int32_t tankIndex = runtime::element(questions.RowTankIndex, row);
        switch (src.reply) {
        case Reply::None: break;
        case Reply::Measured:
        case Reply::Flag:
        case Reply::Plain:
        case Reply::Text: {
            core::TankRecord& t = core.tankAt(tankIndex);
            tag = t.Tag;
            std::visit(
                [&](auto* slot) {
                    using Slot = std::remove_pointer_t<decltype(slot)>;
                    src.gate = slot->Writable;
                    if constexpr (std::is_same_v<Slot, core::TextSlot>) {
                        src.text = slot->Value;
                    } else {
                        src.offset = slot->Offset;
                        src.gain = slot->Gain;
                        if constexpr (std::is_same_v<Slot, core::MeasuredSlot>)
                            src.value = slot->SetValue;
                        else
                            src.value = slot->Value;
                    }
                },
                core::slot(t, *c->slot));
            break;
        }
        case Reply::Ship: {
            const core::ShipValue& v = s.ShipValuesOut[*c->ship];
            src.gate = v.Writable;
            src.value = v.Value;
            src.offset = v.Offset;
            src.gain = v.Gain;
            if (src.gate)
                tag = core.tankAt(v.TankIndex).Tag;
            break;
        }
        case Reply::StrengthSigned:
        case Reply::StrengthAbsolute: {
            tag = sd.Tag;
            src.gate = StrengthRows && hasSF;
            src.offset = sd.Offset;
            src.gain = sd.Gain;
            if (src.gate) {
                const std::size_t k = std::size_t(runtime::element(RowStrengthPoint, row));
                if (k == 0)
                    runtime::raise(runtime::err::SubscriptOutOfRange);
                switch (c->busreply.strength) {
                case servers::Strength::SF: src.value = runtime::element(Strength.SF, k); break;
                case servers::Strength::BM: src.value = runtime::element(Strength.BM, k); break;
                case servers::Strength::SFperc: src.value = runtime::element(Strength.SFperc, k); break;
                case servers::Strength::BMperc: src.value = runtime::element(Strength.BMperc, k); break;
                case servers::Strength::None: break;
                }
            }
            break;
        }
        }
    }
    const sb::RegisterValue v = sb::registerValue(src);
    if (src.reply != Reply::None) {
        const QString value = src.reply == Reply::Text ? src.text : runtime::numberText(v.logged);
        core.WriteLog(tag + QStringLiteral(":") + sd.DataCode + QStringLiteral(": ") + value, 3);
    }
    OutPutOneData(row, QString::number(int16_t(v.word)));
    return v.word;
}

} // namespace busreply
