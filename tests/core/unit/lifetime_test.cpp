// Connector and the shared objOnline in one process: the client count, the
// two orders of the last release, the count's 16-bit limit, and StartOnline
// and StopOnline against the count and the running state.
#include "core_fixture.h"

using namespace automation;
using namespace core_test;

namespace {

class Lifetime : public CoreTest {
protected:
    std::shared_ptr<ServerObject> newConnector()
    {
        return core->library().classByName(QStringLiteral("Connector"))->create();
    }

    static DispatchPtr getOnline(ServerObject& connector)
    {
        std::vector<Variant> args;
        return connector.invoke(QStringLiteral("GetOnlineObj"), PropertyGet, args).toObject();
    }

    static void callMethod(const DispatchPtr& online, const char* name) { online->call(QLatin1String(name)); }
};

TEST_F(Lifetime, EveryGetOnlineObjCountsAndHandsOutTheOneSharedObject)
{
    auto first = newConnector();
    auto second = newConnector();
    const DispatchPtr a = getOnline(*first);
    const DispatchPtr b = getOnline(*first);
    const DispatchPtr c = getOnline(*second);
    EXPECT_EQ(state().ClientCount, 3);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a, std::static_pointer_cast<Dispatch>(state().OnlineObject));

    // A Connector that asked (once or more) takes one off when it ends.
    first.reset();
    EXPECT_EQ(state().ClientCount, 2);
    EXPECT_EQ(side.unloadCalls, 0);
    EXPECT_EQ(processEnds, 0);
    EXPECT_EQ(getOnline(*second), a);
    EXPECT_EQ(state().ClientCount, 3);
}

TEST_F(Lifetime, AConnectorThatNeverAskedDoesNotCount)
{
    auto holder = newConnector();
    const DispatchPtr online = getOnline(*holder);
    newConnector().reset();
    newConnector().reset();
    EXPECT_EQ(state().ClientCount, 1);
    // So the count never goes below 0 and the last release still happens.
    holder.reset();
    EXPECT_EQ(state().ClientCount, 0);
    EXPECT_EQ(side.unloadCalls, 1);
}

TEST_F(Lifetime, ReleasingObjOnlineFirstEndsTheProcessBeforeTheWindowUnloads)
{
    auto connector = newConnector();
    DispatchPtr online = getOnline(*connector);
    online.reset(); // the starter form's order
    EXPECT_TRUE(side.events.isEmpty());
    connector.reset();
    // The real end happens at "end": the unload after it is never reached.
    ASSERT_FALSE(side.events.isEmpty());
    EXPECT_EQ(side.events.first(), QStringLiteral("end"));
    EXPECT_EQ(processEnds, 1);
    EXPECT_EQ(state().ClientCount, 0);
    EXPECT_EQ(state().OnlineObject, nullptr);
}

TEST_F(Lifetime, ReleasingTheConnectorFirstUnloadsTheWindow)
{
    auto connector = newConnector();
    DispatchPtr online = getOnline(*connector);
    connector.reset();
    EXPECT_EQ(side.events, QStringList{QStringLiteral("unload")});
    EXPECT_EQ(processEnds, 0);
    EXPECT_EQ(state().OnlineObject, nullptr);
    // The client's reference still works until it lets go.
    EXPECT_EQ(online->get(QStringLiteral("NoRead")), Variant(false));
    online.reset();
    EXPECT_EQ(side.events, (QStringList{QStringLiteral("unload"), QStringLiteral("end")}));
}

TEST_F(Lifetime, PastThirtyTwoThousandSevenHundredSixtySevenClientsTheCountOverflows)
{
    // No shared object yet: step 1 creates it, the count then overflows.
    state().ClientCount = 32767;
    auto connector = newConnector();
    std::vector<Variant> args;
    EXPECT_EQ(errorOf([&] { connector->invoke(QStringLiteral("GetOnlineObj"), PropertyGet, args); }),
              runtime::err::Overflow);
    EXPECT_EQ(state().ClientCount, 32767);
    ASSERT_NE(state().OnlineObject, nullptr);
    const auto created = state().OnlineObject;
    // A Connector whose only call failed was never a client.
    connector.reset();
    EXPECT_EQ(state().ClientCount, 32767);

    state().ClientCount = 32766;
    auto last = newConnector();
    EXPECT_EQ(getOnline(*last), std::static_pointer_cast<Dispatch>(created));
    EXPECT_EQ(state().ClientCount, 32767);
    EXPECT_EQ(errorOf([&] { last->invoke(QStringLiteral("GetOnlineObj"), PropertyGet, args); }),
              runtime::err::Overflow);
    EXPECT_EQ(state().ClientCount, 32767);
    EXPECT_EQ(state().OnlineObject, created);
    EXPECT_EQ(errorOf([&] { core->GetOnlineObject(); }), runtime::err::Overflow);
    last.reset();
    EXPECT_EQ(state().ClientCount, 32766);
    EXPECT_EQ(processEnds, 0);
}

TEST_F(Lifetime, StopOnlineActsOnlyForTheLastClientOfARunningServer)
{
    auto first = newConnector();
    auto second = newConnector();
    const DispatchPtr online = getOnline(*first);
    getOnline(*second);

    callMethod(online, "StopOnline"); // not started
    EXPECT_EQ(side.stopCalls, 0);

    callMethod(online, "StartOnline");
    EXPECT_EQ(side.initializeCalls, 1);
    EXPECT_TRUE(state().OnlineStarted);
    callMethod(online, "StartOnline"); // running: nothing
    EXPECT_EQ(side.initializeCalls, 1);

    callMethod(online, "StopOnline"); // two clients: nothing
    EXPECT_TRUE(state().OnlineStarted);
    EXPECT_TRUE(side.triggerChanges.empty());
    EXPECT_EQ(side.stopCalls, 0);

    second.reset();
    callMethod(online, "StopOnline");
    EXPECT_FALSE(state().OnlineStarted);
    EXPECT_EQ(side.triggerChanges, std::vector<bool>{false});
    EXPECT_EQ(side.stopCalls, 1);

    // A later start runs the whole start-up again.
    callMethod(online, "StartOnline");
    EXPECT_EQ(side.initializeCalls, 2);

    // At a count of 0 or below StopOnline acts as well.
    for (int16_t count : {int16_t{0}, int16_t{-3}}) {
        state().ClientCount = count;
        state().OnlineStarted = true;
        callMethod(online, "StopOnline");
        EXPECT_FALSE(state().OnlineStarted) << count;
    }
    EXPECT_EQ(side.stopCalls, 3);
    state().ClientCount = 1;
}

TEST_F(Lifetime, ADirectlyCreatedObjOnlineSharesTheTablesButIsNoClient)
{
    useTanks({10});
    auto connector = newConnector();
    const DispatchPtr shared = getOnline(*connector);
    auto direct = newOnline();
    EXPECT_NE(std::static_pointer_cast<Dispatch>(direct), shared);
    EXPECT_EQ(state().ClientCount, 1);

    direct->put(QStringLiteral("Temp1"), Variant(3.5), {Variant(int32_t{10})});
    EXPECT_EQ(shared->get(QStringLiteral("Temp1"), {Variant(int32_t{10})}), Variant(3.5));

    // Its release ends the process at once, without the window.
    direct.reset();
    EXPECT_EQ(side.events, QStringList{QStringLiteral("end")});
    EXPECT_EQ(state().ClientCount, 1);
}

TEST_F(Lifetime, UpdateWithoutAnyClientDoesNothing)
{
    core->Update();
    EXPECT_EQ(state().OnlineObject, nullptr);
    EXPECT_EQ(state().ClientCount, 0);
}

} // namespace
