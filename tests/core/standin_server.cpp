// A server program on the online server core with a stand-in server side:
// no serial line, no outside system. Each trigger tick is a cycle that moves
// every tank's read quantities, pauses in the core's Wait and raises NewData.
// Used by the end-to-end tests of the core (lifetime, members, events).
//
// "standin.ini" in the program folder: trigger interval (ms), pause inside a
// cycle (ms), debug level; one number per line.
#include "core/core.h"
#include "core/servermain.h"
#include "platform/automation/servermain.h"
#include "platform/runtime/appinfo.h"
#include "platform/runtime/timer.h"
#include "platform/serial/serialport.h"

#include <QFile>

namespace {

class StandIn : public core::ServerSide {
public:
    StandIn()
    {
        // The tick handler is bound once here, and CommunicationInitialize sets the interval and
        // enables the trigger.
        trigger_.onTick([this] { cycle(); });
    }

    // The core is given this object as its server side, so it calls back into the overrides below.
    core::Core core{core::gaugewayIdentity(QStringLiteral("REGPOLL")), this};

    void CommunicationInitialize() override
    {
        core::CoreState& state = core.state;
        state.OnlineError = false;
        state.Section = QStringLiteral("CommunicationInitialize");
        // Level 3 holds until readSettings replaces it with the file's value.
        state.DebugLevel = 3;
        state.OnlineStarted = true;
        core.OpenLogFile();
        core.WriteLog(QStringLiteral("*****Initializing....*****"), 1);
        readSettings();
        // Order matters: the table is read before tanks are built from its rows, and tanks exist
        // before the id-to-index array is made.
        core.ReadSDfile();
        buildTanks();
        core.CreateCompIDToIndexArray();
        // 200 ms unless the settings file gives another interval.
        trigger_.setInterval(triggerMs_);
        trigger_.setEnabled(true);
        port_.setCommPort(1); // the port a server's settings name; never opened here
        core.WriteLog(QStringLiteral("*****Finished initializing....*****"), 1);
    }

    void QueryCreate() override
    {
        // One common data entry, which is the index 0 that CommonDataValue is written at in the
        // tests.
        core.state.CommonData = std::vector<core::CommonDataEntry>(1);
        windowLoaded_ = true;
    }

    void HandleStopOnline() override
    {
        core.state.Section = QStringLiteral("HandleStopOnline");
        core.WriteLog(QStringLiteral("Requested Close to system"), 3);
    }

    void setTriggerEnabled(bool enabled) override { trigger_.setEnabled(enabled); }
    serial::SerialPort& msCom1() override { return port_; }

    // Returns false and writes nothing when QueryCreate never ran, so that case leaves no closing
    // lines.
    bool unloadWindow() override
    {
        if (!windowLoaded_)
            return false;
        core.WriteLog(QStringLiteral("Closing comport # ") + QString::number(port_.commPort()), 1);
        core.WriteLog(QStringLiteral("Closing online program"), 1);
        core.CloseLogFile();
        core.endProcess();
        return true;
    }

    bool windowLoaded() const { return windowLoaded_; }

private:
    void readSettings()
    {
        QFile f(runtime::appInfo().path + QStringLiteral("/standin.ini"));
        // Without the file the defaults stay: 200 ms, no pause and debug level 3.
        if (!f.open(QIODevice::ReadOnly))
            return;
        const QList<QByteArray> lines = f.readAll().split('\n');
        // A missing or non-numeric line reads as 0.
        triggerMs_ = lines.value(0).trimmed().toInt();
        pauseMs_ = lines.value(1).trimmed().toInt();
        core.state.DebugLevel = static_cast<int16_t>(lines.value(2).trimmed().toInt());
    }

    // One tank per tag; an upper-case code is read, a lower-case one written.
    void buildTanks()
    {
        core::CoreState& state = core.state;
        // Element 0 is a placeholder, so tanks start at index 1, as the table rows do.
        state.Tanks = std::vector<core::TankRecord>(1);
        state.TankCount = 0;
        for (std::size_t r = 1; r < state.SDRows.size(); ++r) {
            const core::SDRow& row = state.SDRows[r];
            auto it = std::find_if(state.Tanks->begin() + 1, state.Tanks->end(),
                                   [&](const core::TankRecord& t) { return t.Tag == row.Tag; });
            if (it == state.Tanks->end()) {
                core::TankRecord t;
                t.Name = row.Name;
                t.Link2 = row.Link2;
                t.Tag = row.Tag;
                t.CompID = row.CompID;
                state.Tanks->push_back(t);
                ++state.TankCount;
                it = state.Tanks->end() - 1;
            }
            // Writable when the first character is not upper case: "in" differs from "IN", and
            // "UN" does not.
            const bool writable = row.DataCode.left(1) != row.DataCode.left(1).toUpper();
            const QString code = row.DataCode.toUpper();
            // Codes other than UN, IN and VO fill no slot.
            core::MeasuredSlot* slot = code == QLatin1String("UN") ? &it->Ullage
                : code == QLatin1String("IN")                      ? &it->Innage
                : code == QLatin1String("VO")                      ? &it->Volume
                                                                   : nullptr;
            if (slot) {
                slot->Exist = true;
                slot->Writable = writable;
                slot->Gain = row.Gain;
                slot->Offset = row.Offset;
                // Read slots begin in error with "Startup" until the first cycle clears them.
                // Level rates are computed for ullage and innage but not for volume.
                if (!writable) {
                    slot->Error = true;
                    slot->ErrorDesc = QStringLiteral("Startup");
                    it->ComputeLevelRate = code != QLatin1String("VO");
                }
            }
        }
    }

    void cycle()
    {
        core::CoreState& state = core.state;
        state.OnlineError = false;
        ++cycles_;
        // Clients read "waiting" while core.Wait pauses, and "cycle N" once the cycle has moved
        // the values.
        state.OnlineErrorDescription = QStringLiteral("waiting");
        core.Wait(pauseMs_);
        // Tanks may be unset if a tick comes before the tanks are built.
        if (!state.Tanks)
            return;
        for (core::TankRecord& t : *state.Tanks) {
            for (core::MeasuredSlot* slot : {&t.Ullage, &t.Innage, &t.Volume}) {
                if (slot->Exist && !slot->Writable) {
                    // For example, gain 0.5 and offset 0 on the fourth cycle give 10 + 4 × 0.5 =
                    // 12.
                    slot->Value = 10.0 + cycles_ * slot->Gain + slot->Offset;
                    slot->Error = false;
                }
            }
            t.SampleTime = core::Core::sampleTime();
        }
        state.OnlineErrorDescription = QStringLiteral("cycle %1").arg(cycles_);
        core.CalcAllLevelRates();
        core.Update();
    }

    runtime::FormTimer trigger_;
    serial::SerialPort port_;
    bool windowLoaded_ = false;
    int triggerMs_ = 200;
    int pauseMs_ = 0;
    int cycles_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    struct Program : automation::ServedProgram {
        StandIn side;
        const automation::Library& library() const override { return side.core.library(); }
        void attach(automation::Broker& broker) override
        {
            core::attach(broker, side.core, [this] { return side.windowLoaded(); });
        }
    };
    return automation::windowlessServerMain(argc, argv, [] { return std::make_unique<Program>(); });
}
