#pragma once
// busreply: the online server that answers an outside Modbus RTU master on
// one serial line with the tank values that the loading program writes and
// with the strength results of the results store.

#include "platform/automation/object.h"
#include "servers/busreply/replyframes.h"
#include "servers/template/slaveserver.h"

#include <array>
#include <functional>
#include <vector>

namespace busreply {

// One read-out point as the results store's GetStrData gives it: its name
// and its eight values in the order of the strength lists.
struct StrengthPoint {
    QString name;
    std::array<double, 8> values{};
};

// The values of the used strength read-out points, element k (1 to the
// point count) for point StrengthPointIndex(k); element 0 unused.
struct StrengthLists {
    std::vector<QString> Name;
    std::vector<double> SF, BM, SFperc, BMperc, SFlimpos, SFlimneg, BMlimpos, BMlimneg;

    void resize(std::size_t points);
    void set(std::size_t k, const StrengthPoint& point);

private:
    // The eight value lists, in the order of GetStrData's values.
    std::array<std::vector<double>*, 8> values()
    {
        return {&SF, &BM, &SFperc, &BMperc, &SFlimpos, &SFlimneg, &BMlimpos, &BMlimneg};
    }
};

class BusreplyServer : public servers::SlaveServer {
public:
    BusreplyServer();

    // --- slave address and strength rows --------------------------------
    void QueryCreate() override;

    // --- slot set-up ---------------------------------------------------------
    void Startup(int32_t row, int32_t tank) override;

    // --- link to the loading program and the results store --------------
    // Both make outside calls, which serve client calls while they wait: a
    // start-up that runs inside one of them builds the link anew, and they
    // then return at once, leaving what that start made alone.
    void InitiateOnlineObject();
    bool SetTallybox();

    // --- questions and replies ---------------------------------------------
    void DecodeReceivedString(QByteArray& received, bool timedOut) override;
    // Builds and sends the reply to an accepted question served by `rows`.
    void sendReply(const servers::busreply::Question& question, const std::vector<int>& rows);
    // The register of one row, with its log line.
    uint16_t GetData(int32_t row, bool hasSF);

    // --- debug screen ----------------------------------------------------------
    void UpdateDebugScreen() override;
    void setUpRowGrid();
    void OutPutOneData(int32_t row, const QString& text);

    // Creates an outside object by its ProgID; tests put their own here.
    std::function<automation::DispatchPtr(const QString&)> createObject;

    int32_t SlaveAddress = 0;
    bool StrengthRows = false;
    bool SetTallyboxDone = false;
    automation::DispatchPtr LoadingProgram, LoadingResults, StoreMain, StoreResults;
    int32_t StrengthPointCount = 0;
    std::vector<int32_t> StrengthPointIndex{0};
    std::vector<int32_t> RowStrengthPoint;
    StrengthLists Strength;
    // The address of every row (row r at r - 1), with whether a question can
    // name it at all; set by QueryCreate.
    std::vector<servers::busreply::RowAddress> rowAddresses;

    // The longest a question waits on a call into the loading program or
    // the results store, in milliseconds.
    static constexpr int QuestionCallTimeout = 2000;

protected:
    servers::StartPlan startPlan() const override;
    void serverStartStep(servers::StartStep step) override;
    // A restart after silences keeps what the loading program wrote.
    void restartAfterTimeouts() override;

private:
    // A copy of a link object to call: a start-up inside a call may let go
    // of the member, and the object must outlive the calls on it. Error 424
    // when there is none.
    static automation::DispatchPtr required(const automation::DispatchPtr& object);
    // Reads one point's name and values from the results store.
    StrengthPoint readStrengthPoint(const automation::DispatchPtr& store, int32_t point);
    void logStrengthHeader();
    void logStrengthPoint(std::size_t k);
    // The refresh of the strength values before a reply; false when a start
    // ran during one of its calls (the question is then dropped).
    bool refreshStrength();
    // The values that the loading program wrote before a restart after
    // silences, put back into the slots that the new tables still have.
    void keepWrittenValues();
    // The CRC of a question or a reply, with its level-4 log line.
    uint16_t loggedCrc(const QByteArray& bytes);

    // The tank table as it stood when a restart after silences began.
    std::vector<core::TankRecord> tanksBeforeRestart_;
};

} // namespace busreply
