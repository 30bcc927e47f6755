#pragma once
// The draught forwarder's window frmOnline: its settings, the line to the
// DPS, the send timer and the six ship values it shows. While it runs, every
// tick reads DraftAft, DraftFore, DraftStb, DraftPort, Trim and List from
// the online server's objOnline by name and sends one DPS message per value,
// each with its own open and close of the port.
//
// Failures never end the program: the window shows them. A bad
// "settings.ini" at a Start click keeps the settings in use and stays
// stopped; a port number or line settings that the port control refuses
// are shown and keep it stopped (nothing is sent on a line nobody chose);
// a reading that cannot be scaled costs only its own message; a port that
// cannot be opened ends the tick's sending; without an online server
// nothing is read or sent, and the next Start click tries again.

#include "clients/draftfeed/dps.h"
#include "clients/draftfeed/settings.h"
#include "platform/automation/object.h"
#include "platform/runtime/timer.h"
#include "platform/serial/serialport.h"

#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace draftfeed {

// The ProgID of whichever online server is registered under Gaugeway.
inline const QString ConnectorProgId = QStringLiteral("gaugeway.connector");

// Creates the online server's Connector (errors: runtime::Error).
using ConnectorFactory = std::function<automation::DispatchPtr()>;

class OnlineWindow : public QWidget {
public:
    explicit OnlineWindow(ConnectorFactory createConnector);
    ~OnlineWindow() override;

    // The window's load: settings, port, buttons, and the link to the online
    // server. A "settings.ini" that cannot be read raises its error (the
    // program reports it and ends); no online server is only shown.
    void Form_Load();

    QLabel* lblDF = nullptr;
    QLabel* lblDA = nullptr;
    QLabel* lblDS = nullptr;
    QLabel* lblDP = nullptr;
    QLabel* lblTR = nullptr;
    QLabel* lblHe = nullptr;
    QLineEdit* txtDF = nullptr;
    QLineEdit* txtDA = nullptr;
    QLineEdit* txtDS = nullptr;
    QLineEdit* txtDP = nullptr;
    QLineEdit* txtTrim = nullptr;
    QLineEdit* txtHeel = nullptr;
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdStop = nullptr;
    std::array<QFrame*, 5> lines{}; // Line1 to Line5
    runtime::FormTimer tmrSend;
    serial::SerialPort msCom1;

    // What went wrong last (empty after a tick without failures).
    QLabel* statusLine = nullptr;

    const Settings& settings() const { return settings_; }
    bool hasOnlineServer() const { return online_ != nullptr; }

    // Runs when the window closes; the program ends there at once.
    void onClosed(std::function<void()> handler) { closed_ = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cmdStart_Click();
    void cmdStop_Click();
    void tmrSend_Timer();

    void applySettings(const Settings& settings);
    void ConfigurePort();
    bool connectServer();
    void loseServer(const runtime::Error& error);
    void ReadDrafts();
    void SendAllValues(QStringList& failures);
    void SendMessage(const QByteArray& message);
    void ShowValues();
    void showStatus(const QString& text);

    ConnectorFactory createConnector_;
    automation::DispatchPtr connector_;
    automation::DispatchPtr online_;
    Settings settings_;
    std::array<QString, ReadingCount> readings_;
    std::array<Field, ReadingCount> fields_;
    // What the port control refused of the settings in use; empty when the
    // port is set up.
    QString portFault_;
    bool ticking_ = false;
    std::function<void()> closed_;
};

} // namespace draftfeed
