#pragma once
// dcpollServer: the online server that polls a DC2000 automation system
// over one serial line in character frames.

#include "servers/dcpoll/frames.h"
#include "servers/template/pollingserver.h"

namespace dcpoll {

// The data-code row of a code that has a write field; nullptr for a code
// that adds nothing to a write frame.
const servers::DataCode* writeFieldCode(const QString& code);

class DcpollServer : public servers::PollingServer {
public:
    DcpollServer();

    // Replies of request 22 carry 7-character values: set by an 18th line
    // of the settings file, whatever it holds.
    bool SevenCharFields = false;

    // The requests: rows joined by request number and next tank; builds the
    // tank table too.
    void QueryCreate() override;
    void Startup(int32_t row, int32_t tank) override;

    // A reply checked, then every row of its request stored or marked.
    void DecodeReceivedString(QByteArray& reply, bool timedOut) override;
    void SaveData(int32_t row, double received);
    void Tankerrors(int32_t row, const QString& text) override;

    // A write frame's fields, one per row, and the blank before the checksum.
    QByteArray CreateStringToSend() override;
    // A row's write field (8 characters); empty for a code that has none.
    QByteArray GetData(int32_t row);
    // The first of a request's rows whose code has no write field; 0 for none.
    int32_t firstRowWithoutWriteField(int32_t firstRow, int32_t rowCount) const;
    void UpdateDebugScreen() override;
    // A read reply's length is known from its question: the receive loop
    // sleeps through it at the line's pace instead of waking per character,
    // looking for the line feed of an error reply, a frame without fields,
    // on the way.
    int expectedReplyLength() const override;
    int shortestReplyLength() const override { return ShortestFrame; }

protected:
    servers::StartPlan startPlan() const override;
    void serverStartStep(servers::StartStep step) override;
    void readServerSetting(int number, const QString& line) override;
};

} // namespace dcpoll
