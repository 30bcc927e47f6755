#pragma once
// The server window frmOnline of every online server: the serial-port
// control, the three timers, the debug screen (question lists, the last
// question and reply, the port settings, the grid of tanks and the ship
// values) and the tray icon. It starts hidden; it is never the program's
// main user interface.

#include "platform/runtime/timer.h"
#include "platform/serial/serialport.h"

#include <QColor>
#include <QLineEdit>
#include <QTableWidget>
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

// A grid with the operations of the original grid control: a text matrix
// whose row 0 and first columns can be fixed (headers), widths in twips
// (15 twips a pixel), a background colour per cell (0 = standard), and
// redraw switched off and on around a refresh.
class FlexGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit FlexGrid(QWidget* parent = nullptr);

    int rows() const { return rowCount(); }
    int cols() const { return columnCount(); }
    void setRows(int rows);
    void setCols(int cols);
    void setFixedRows(int rows);
    void setFixedCols(int cols);
    int fixedRows() const { return fixedRows_; }
    int fixedCols() const { return fixedCols_; }

    QString textMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString& text);
    // Colour value as the original wrote it (0x00BBGGRR); 0 = the standard background.
    void setCellBackColor(int row, int col, quint32 colour);
    quint32 cellBackColor(int row, int col) const;
    void setColWidthTwips(int col, int twips);
    int colWidthTwips(int col) const;
    int textWidthTwips(const QString& text) const;
    void setColAlignmentLeft(int col);
    void setRedraw(bool redraw);

private:
    void checkCell(int row, int col) const;
    QTableWidgetItem* cell(int row, int col);
    bool isFixed(int row, int col) const { return row < fixedRows_ || col < fixedCols_; }
    void styleCell(QTableWidgetItem* item, int row, int col);
    void styleFixed();
    int fixedRows_ = 0;
    int fixedCols_ = 0;
    std::vector<int> colTwips_;     // the width last set, -1 when never set
    std::vector<bool> leftAligned_; // per column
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
