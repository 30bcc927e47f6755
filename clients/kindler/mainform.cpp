/*
 * Holds one client connection to the online server. Form_Load creates the Connector at a bus name
 * taken from the library's ProgID and takes objOnline from it by position. The Start and Stop
 * buttons call objOnline by position through callOnline, which passes errors to the failure
 * handler. Closing releases objOnline and then the Connector.
 */
#include "clients/kindler/mainform.h"

#include "clients/kindler/gaugeway.h"
#include "platform/automation/wire.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kindler {

MainForm::MainForm(std::shared_ptr<automation::ClientBus> bus)
    : bus_(std::move(bus))
{
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Kindler"));
    Frame1 = new QGroupBox(QStringLiteral("ActiveX actions"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    cmdStart = new QPushButton(QStringLiteral("Start Online!"), Frame1);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdStop = new QPushButton(QStringLiteral("Stop Online!"), Frame1);
    cmdStop->setObjectName(QStringLiteral("cmdStop"));
    cmdExit = new QPushButton(QStringLiteral("Exit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));

    auto* frameLayout = new QVBoxLayout(Frame1);
    frameLayout->addWidget(cmdStart);
    frameLayout->addWidget(cmdStop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addWidget(cmdExit);

    connect(cmdStart, &QPushButton::clicked, this, [this] { cmdStart_Click(); });
    connect(cmdStop, &QPushButton::clicked, this, [this] { cmdStop_Click(); });
    // Exit only closes the form; closeEvent then lets go of the server.
    connect(cmdExit, &QPushButton::clicked, this, [this] { close(); });
}

MainForm::~MainForm() = default;

void MainForm::Form_Load()
{
    // The class is known by its identifier; the bus serves it under the
    // name of its library's ProgID.
    const QString busName = automation::wire::busNameForProgId(gaugeway::LibraryName + QLatin1Char('.')
                                                               + gaugeway::ConnectorClassName);
    connector_ = automation::Proxy::createAt(busName, gaugeway::ConnectorClsid, bus_);
    std::vector<automation::Variant> none;
    online_ = std::dynamic_pointer_cast<automation::Proxy>(
        connector_->callByPosition(gaugeway::ConnectorIid, gaugeway::GetOnlineObjPosition, none).toObject());
    if (!online_)
        runtime::raise(runtime::err::ObjectRequired);
}

void MainForm::callOnline(int position)
{
    try {
        if (!online_)
            runtime::raise(runtime::err::ObjectRequired);
        std::vector<automation::Variant> none;
        online_->callByPosition(gaugeway::OnlineIid, position, none);
    } catch (const runtime::Error& e) {
        // With no handler set, the error is dropped and the click does nothing.
        if (failure_)
            failure_(e);
    }
}

void MainForm::cmdStart_Click()
{
    callOnline(gaugeway::StartOnlinePosition);
}

void MainForm::cmdStop_Click()
{
    callOnline(gaugeway::StopOnlinePosition);
}

void MainForm::closeEvent(QCloseEvent* event)
{
    // Releases objOnline before the Connector, and resets each pointer so that nothing is released
    // twice.
    if (online_)
        online_->release();
    online_.reset();
    if (connector_)
        connector_->release();
    connector_.reset();
    event->accept();
}

} // namespace kindler
