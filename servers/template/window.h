#pragma once
// The server window frmOnline of every online server: the serial-port
// control, the three timers, the debug screen (question lists, the last
// question and reply, the port settings, the grid of tanks and the ship
// values) and the tray icon. It starts hidden; it is never the program's
// main user interface.

#include "platform/runtime/timer.h"
#include "platform/serial/serialport.h"
#include "servers/template/flexgrid.h"

#include <QColor>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;

namespace servers {

// A read-only text box whose text is laid out only when it is shown or
// drawn: the poll cycle sets the question and reply boxes for every
// question, and the window is hidden nearly all the time.
class LineBox : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    void setText(const QString& text);
    QString text() const { return text_; }
    void clear() { setText(QString()); }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    QString text_;
};

struct WindowOptions {
    bool hideButton = true; // the busreply window has none
    bool trayIcon = true;   // nor a tray icon
};

class OnlineWindow : public QWidget {
    Q_OBJECT
public:
    using Options = WindowOptions;

    explicit OnlineWindow(Options options = {});
    ~OnlineWindow() override;

    serial::SerialPort msCom1;
    runtime::FormTimer TimerTrigger;
    runtime::FormTimer tmrTimeout;
    runtime::FormTimer tmrSleep;

    FlexGrid* mfgOnline = nullptr;
    QPushButton* cmdHide = nullptr;
    QPlainTextEdit* txtAsk = nullptr;
    QPlainTextEdit* txtSend = nullptr;
    QPlainTextEdit* txtSD = nullptr;
    LineBox* txtQuery = nullptr;
    LineBox* txtReply = nullptr;
    LineBox* txtPortUsed = nullptr;
    LineBox* txtBaud = nullptr;
    LineBox* txtBits = nullptr;
    LineBox* txtStopbit = nullptr;
    LineBox* txtParity = nullptr;
    QLabel* lblVerify = nullptr;

    // The tray icon, when the window has one and the desktop offers a tray.
    QSystemTrayIcon* trayIcon() const { return tray_; }
    // Removes the tray icon (the unload does).
    void removeTrayIcon();

    // Runs when the window is about to close, for any reason (the unload):
    // the server writes its closing lines and ends the process.
    void onQueryUnload(std::function<void()> handler) { queryUnload_ = std::move(handler); }

    // 0 for a value at or above the no-value marker, else the value.
    static double ValueOrZero(double value);

    void setVerify(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    // The tray icon's activations: a left click shows the window.
    void trayActivated(int reason);

private:
    void buildControls(const Options& options);
    void addTrayIcon();

    QSystemTrayIcon* tray_ = nullptr;
    std::function<void()> queryUnload_;
};

} // namespace servers
