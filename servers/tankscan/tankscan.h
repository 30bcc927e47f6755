#pragma once
// tankscanServer: the online server that reads a Saab tank gauging system
// block by block on one serial line and sends it the values that clients
// write.

#include "servers/tankscan/blocks.h"
#include "servers/template/pollingserver.h"

namespace tankscan {

class TankscanServer : public servers::PollingServer {
public:
    TankscanServer();

    // --- blocks ----------------------------------------------------------------
    void QueryCreate() override;

    // --- tank set-up -------------------------------------------------------
    void Startup(int32_t row, int32_t tank) override;
    // Each block's Number becomes the tank of its first row.
    void numberBlocksByTank();

    // --- replies ---------------------------------------------------------------
    void DecodeReceivedString(QByteArray& reply, bool timedOut) override;
    void CheckAndStore(const QByteArray& field, const QString& dataCode, int32_t tankIndex);
    // A tank field (row from 1) or a ship field (its data code).
    void SaveData(int32_t row, const QByteArray& field);
    void saveShip(const QString& code, int32_t tankIndex, const QByteArray& field);
    void Tankerrors(int32_t row, const QString& text) override;
    void shipError(const QString& code, int32_t tankIndex, const QString& text);
    // A ship block that failed its check marks every read ship value's tank.
    void markShipBlock(const QString& text);

    // --- write blocks ------------------------------------------------------
    QByteArray CreateStringToSend() override;
    // The field of a row of a tank block; empty for a code that sends nothing.
    QByteArray GetData(int32_t row, int width, bool withStatus);
    // The field of a ship value by its written code, in a tank block or the
    // ship block; empty for a code that is no ship code.
    QByteArray GetData(const QString& shipCode, int width, bool withStatus);
    double SplitComplement(double value, bool complement, char* status = nullptr);

    // --- debug screen ------------------------------------------------------
    void UpdateDebugScreen() override;

    // Settings value 16: True stores 1 under common-data key 27.
    bool CommonData27Flag = false;

protected:
    servers::StartPlan startPlan() const override;
    // A reply carries every field of its block (a quantity in error has a
    // mark in its field), so the whole reply is also the shortest one a
    // question can get.
    int expectedReplyLength() const override;
    void serverStartStep(servers::StartStep step) override;
    void readServerSetting(int number, const QString& line) override;
};

} // namespace tankscan
