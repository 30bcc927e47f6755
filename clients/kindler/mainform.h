#pragma once
// The starter form Main ("Kindler"): its buttons start and stop the data
// flow of the online server registered under Gaugeway. It holds one client
// connection to the server while it is open: a Connector created by its
// class identifier and the objOnline taken from it, both called by position.

#include "platform/automation/clientbus.h"
#include "platform/automation/proxy.h"
#include "platform/runtime/error.h"

#include <QWidget>
#include <functional>
#include <memory>

class QGroupBox;
class QPushButton;

namespace kindler {

class MainForm : public QWidget {
public:
    // The calls go over this bus connection.
    explicit MainForm(std::shared_ptr<automation::ClientBus> bus);
    ~MainForm() override;

    // The form's load: creates the Connector (which starts the server's
    // process when none runs) and takes GetOnlineObj (one more client).
    // Raises the error when either fails.
    void Form_Load();

    QGroupBox* Frame1 = nullptr;
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdStop = nullptr;
    QPushButton* cmdExit = nullptr;

    // What a failed call does; the program reports it in a message box and
    // ends.
    void onFailure(std::function<void(const runtime::Error&)> handler) { failure_ = std::move(handler); }

protected:
    // The unload: objOnline is let go first, then the Connector.
    void closeEvent(QCloseEvent* event) override;

private:
    void cmdStart_Click();
    void cmdStop_Click();
    void callOnline(int position);

    std::shared_ptr<automation::ClientBus> bus_;
    // Declared in this order so that a form destroyed without its unload
    // lets go of objOnline first as well.
    std::shared_ptr<automation::Proxy> connector_;
    std::shared_ptr<automation::Proxy> online_;
    std::function<void(const runtime::Error&)> failure_;
};

} // namespace kindler
