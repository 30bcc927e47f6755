#pragma once
// dcpollServer: the online server that polls a DC2000 automation system
// over one serial line in character frames.

#include "servers/template/pollingserver.h"

namespace dcpoll {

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
    QByteArray GetData(int32_t row);
    void UpdateDebugScreen() override;
    // A read reply's length is known from its question: the receive loop
    // sleeps through it at the line's pace instead of waking per character.
    int expectedReplyLength() const override;

protected:
    servers::StartPlan startPlan() const override;
    void serverStartStep(servers::StartStep step) override;
    void readServerSetting(int number, const QString& line) override;
};

} // namespace dcpoll
