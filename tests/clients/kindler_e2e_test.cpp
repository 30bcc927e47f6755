// The starter form end to end: the form in this process, clicked, against
// the real regpollServer polling a libmodbus slave.
#include "clients/kindler/mainform.h"
#include "tests/clients/client_fixture.h"
#include "tests/harness/errors.h"

#include <QGroupBox>
#include <QPushButton>

using clients_test::RegpollWithSlave;

namespace {

class Kindler : public RegpollWithSlave {
protected:
    void load()
    {
        form = std::make_unique<kindler::MainForm>(bus.client(QStringLiteral("kindler")));
        form->onFailure([this](const runtime::Error& e) { failures.push_back(e.number()); });
        form->Form_Load();
    }

    int starts() const { return serverLog().count(QStringLiteral("*****Initializing....*****")); }
    bool stopped() const { return serverLog().contains(QStringLiteral("Requested Close to system")); }

    // True when the slave still gets questions: more arrive within a while.
    bool polling()
    {
        const int before = slave.requests();
        return harness::waitUntil([&] { return slave.requests() > before + 2; }, 3000);
    }

    std::unique_ptr<kindler::MainForm> form;
    std::vector<int32_t> failures;
};

} // namespace

TEST_F(Kindler, StartBeginsPollingOnceAndStopAsTheOnlyClientEndsIt)
{
    load();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kindler"));
    EXPECT_EQ(form->Frame1->title(), QStringLiteral("ActiveX actions"));
    EXPECT_EQ(form->cmdStart->text(), QStringLiteral("Start Online!"));
    EXPECT_EQ(form->cmdStop->text(), QStringLiteral("Stop Online!"));
    EXPECT_EQ(form->cmdExit->text(), QStringLiteral("Exit"));
    settle(200);
    EXPECT_EQ(slave.requests(), 0); // the process runs, its data flow not yet

    form->cmdStart->click();
    EXPECT_TRUE(polling());
    form->cmdStart->click();
    EXPECT_EQ(starts(), 1);

    form->cmdStop->click();
    EXPECT_TRUE(stopped());
    settle(300); // a cycle that ran goes to its end
    EXPECT_FALSE(polling());

    form->cmdStart->click(); // any order, any number of times
    EXPECT_TRUE(polling());
    EXPECT_EQ(starts(), 2);
    EXPECT_TRUE(failures.empty());
}

TEST_F(Kindler, StopDoesNothingWhileAnotherClientHoldsTheServer)
{
    load();
    Client loader = connectClient(QStringLiteral("loader"));
    form->cmdStart->click();
    ASSERT_TRUE(polling());
    form->cmdStop->click();
    EXPECT_FALSE(stopped());
    EXPECT_TRUE(polling());

    // The other client lets go: this form is the only client again.
    loader.online.reset();
    loader.connector.reset();
    settle(300);
    form->cmdStop->click();
    EXPECT_TRUE(stopped());
    settle(300);
    EXPECT_FALSE(polling());
}

TEST_F(Kindler, ClosingTheFormAsTheOnlyClientEndsTheServer)
{
    load();
    form->cmdStart->click();
    ASSERT_TRUE(polling());
    const qint64 pid = serverPid();
    ASSERT_GT(pid, 0);

    form->cmdExit->click();
    EXPECT_TRUE(harness::waitUntil([&] { return !harness::processAlive(pid); }, 10000));
    // objOnline went first: the server ended when its last reference went,
    // before its window could unload and write its closing line.
    EXPECT_FALSE(serverLog().contains(QStringLiteral("Closing online program"))) << serverLog().right(600).toStdString();
    EXPECT_TRUE(failures.empty());
}

TEST_F(Kindler, AFailedCallIsReportedAndNoServerFailsTheLoad)
{
    load();
    const qint64 pid = serverPid();
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(harness::waitUntil([&] { return !serverRegisteredOnBus(); }, 10000));
    form->cmdStart->click();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], 462);
    form.reset();

    ASSERT_EQ(harness::runProgram(server, {QStringLiteral("--unregserver")}).exitCode, 0);
    bus.reloadServices();
    EXPECT_EQ(harness::errorOf([&] { load(); }), runtime::err::CantCreateObject);
}

// The program itself, with no display, no window platform chosen and no
// online server registered: the box that reports the failed creation is
// answered at once, its text goes to standard error, and the program ends
// as after the click.
TEST(KindlerProgram, WithoutAServerTheFailureIsSaidOnStandardErrorAndEndsTheProgram)
{
    harness::PrivateBus bus(harness::PrivateBus::Display::None);
    ASSERT_TRUE(bus.ok());
    harness::ProgramFolder folder;
    const harness::RunResult r =
        harness::runProgram(folder.install(QStringLiteral(XKINDLER)), {}, 20000, harness::PrivateBus::Display::None);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Message box \"XKindler\", answered OK (no display): Run-time error '")) << r.err.constData();
}
