#pragma once
// regpollServer: the online server that polls REGPOLL Modbus RTU slaves on
// one serial line as their master.

#include "servers/template/pollingserver.h"

namespace regpoll {

class RegpollServer : public servers::PollingServer {
public:
    RegpollServer();

    // --- question groups ---------------------------------------------------
    void QueryCreate() override;

    // --- tank set-up -------------------------------------------------------
    void Startup(int32_t row, int32_t tank) override;

    // --- replies ---------------------------------------------------------------
    void DecodeReceivedString(QByteArray& reply, bool timedOut) override;
    void Tankerrors(int32_t row, const QString& text) override;
    void SaveData(int32_t row, int32_t received);

    // --- write questions ---------------------------------------------------
    QByteArray CreateStringToSend() override;
    QByteArray GetData(int32_t row);

    // --- debug screen ------------------------------------------------------
    void UpdateDebugScreen() override;

protected:
    servers::StartPlan startPlan() const override;

public:
    // Lowest register of each question group, index 0 to QueryCount.
    std::vector<int32_t> QueryFirstRegister;
    // The common-data entry of the sea-water density (key 1).
    int32_t SeaWaterDensityIndex = 0;

    // Register spans: a read group covers at most 125 registers (the largest
    // Modbus read), a write group at most 123 (the largest Modbus write).
    static constexpr int32_t ReadSpan = 125;
    static constexpr int32_t WriteSpan = 123;
};

} // namespace regpoll
