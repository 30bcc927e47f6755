/*
 * Builds the online window: a fixed-size tool window showing the port settings, the last question
 * and reply, three text lists and the tank grid, with an optional tray icon. The constructor
 * disables the three timers, builds the controls, fixes the size and then adds the tray icon; the
 * destructor removes that icon. LineBox holds its text in text_ and copies it into the line edit
 * only when the box is shown or painted. Closing the window by any means runs the handler given to
 * onQueryUnload.
 */
#include "servers/template/window.h"

#include "core/tank.h"
#include "platform/runtime/error.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace servers {

namespace {

// A small tank with liquid in it, drawn at the given size.
QPixmap tankPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 16 by 16 grid: at size 32 one unit is 2 pixels, the body spans x 4 to 28, and the
    // liquid fills the lower 7 of its 13 units.
    const qreal unit = size / 16.0;
    const QRectF body(2 * unit, 1.5 * unit, 12 * unit, 13 * unit);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 240, 245));
    p.drawRoundedRect(body, 2 * unit, 2 * unit);
    p.setBrush(QColor(30, 110, 200));
    p.drawRoundedRect(QRectF(body.left(), body.top() + 6 * unit, body.width(), body.height() - 6 * unit), 2 * unit,
                      2 * unit);
    // The outline is drawn after the fills so it lies over the liquid's edge, and the red line
    // crosses the whole width at mid-height.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 40, 40), unit));
    p.drawRoundedRect(body, 2 * unit, 2 * unit);
    p.setPen(QPen(QColor(240, 60, 40), unit));
    p.drawLine(QPointF(0.5 * unit, 7.5 * unit), QPointF(15.5 * unit, 7.5 * unit));
    return pixmap;
}

QFrame* divider(QWidget* parent, const char* name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

OnlineWindow::OnlineWindow(Options options)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmOnline"));
    setWindowTitle(QStringLiteral("Online"));
    // A compact font, so that the headers fit the narrow data columns of the grid.
    QFont compact = font();
    compact.setPointSizeF(8);
    setFont(compact);
    QIcon icon;
    icon.addPixmap(tankPixmap(16));
    icon.addPixmap(tankPixmap(32));
    setWindowIcon(icon);

    // The timers run only when the server's code enables them.
    TimerTrigger.setEnabled(false);
    tmrTimeout.setEnabled(false);
    tmrSleep.setEnabled(false);

    buildControls(options);
    // The hint grows to at least 940 by 660 and is then fixed: a hint of 900 by 700 gives 940 by
    // 700, and the user cannot resize the window.
    setFixedSize(sizeHint().expandedTo(QSize(940, 660)));

    if (options.trayIcon)
        addTrayIcon();
}

// While the box is hidden only text_ changes; a visible box copies the text at once.
void LineBox::setText(const QString& text)
{
    text_ = text;
    if (isVisible())
        sync();
}

void LineBox::showEvent(QShowEvent* event)
{
    sync();
    QLineEdit::showEvent(event);
}

void LineBox::paintEvent(QPaintEvent* event)
{
    sync(); // a picture of the hidden window shows the text as well
    QLineEdit::paintEvent(event);
}

void LineBox::sync()
{
    // Comparing first keeps a repaint from setting the same text again on every paint.
    if (QLineEdit::text() != text_)
        QLineEdit::setText(text_);
}

OnlineWindow::~OnlineWindow()
{
    removeTrayIcon();
}

void OnlineWindow::buildControls(const Options& options)
{
    // A fixed-pitch font at the window's compact point size, for the boxes and lists.
    QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixedFont.setPointSizeF(font().pointSizeF());
    auto label = [this](const char* name, const char* caption) {
        auto* l = new QLabel(QString::fromLatin1(caption), this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto lineBox = [this, &fixedFont](const char* name, int width) {
        auto* e = new LineBox(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        e->setFont(fixedFont);
        // A width of 0 leaves the box free to stretch, as the query and reply boxes do in their
        // grid column.
        if (width > 0)
            e->setFixedWidth(width);
        return e;
    };
    auto textBox = [this, &fixedFont](const char* name) {
        auto* t = new QPlainTextEdit(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setReadOnly(true);
        t->setFont(fixedFont);
        t->setLineWrapMode(QPlainTextEdit::NoWrap);
        return t;
    };

    auto* root = new QVBoxLayout(this);

    // The serial line and the hide button.
    auto* portRow = new QHBoxLayout;
    txtPortUsed = lineBox("txtPortUsed", 40);
    txtBaud = lineBox("txtBaud", 70);
    txtBits = lineBox("txtBits", 30);
    txtStopbit = lineBox("txtStopbit", 40);
    txtParity = lineBox("txtParity", 30);
    portRow->addWidget(label("lblPortUsed", "Serial port used:"));
    portRow->addWidget(txtPortUsed);
    portRow->addSpacing(12);
    portRow->addWidget(label("lblBaud", "Baud:"));
    portRow->addWidget(txtBaud);
    portRow->addSpacing(12);
    portRow->addWidget(label("lblBits", "Bits:"));
    portRow->addWidget(txtBits);
    portRow->addSpacing(12);
    portRow->addWidget(label("lblStopbit", "No of stopbits:"));
    portRow->addWidget(txtStopbit);
    portRow->addSpacing(12);
    portRow->addWidget(label("lblParity", "Parity:"));
    portRow->addWidget(txtParity);
    portRow->addStretch(1);
    if (options.hideButton) {
        cmdHide = new QPushButton(QStringLiteral("Hide Online Interface"), this);
        cmdHide->setObjectName(QStringLiteral("cmdHide"));
        // Hiding does not close the window, so closeEvent and the unload handler do not run.
        connect(cmdHide, &QPushButton::clicked, this, &QWidget::hide);
        portRow->addWidget(cmdHide);
    }
    root->addLayout(portRow);
    root->addWidget(divider(this, "Line1"));

    // The last exchange.
    auto* exchange = new QGridLayout;
    txtQuery = lineBox("txtQuery", 0);
    txtReply = lineBox("txtReply", 0);
    lblVerify = label("lblVerify", "Checksum Verified:");
    exchange->addWidget(label("lblQueryString", "Send String:"), 0, 0);
    exchange->addWidget(txtQuery, 0, 1);
    exchange->addWidget(label("lblRecieveString", "Recieve String:"), 1, 0);
    exchange->addWidget(txtReply, 1, 1);
    exchange->addWidget(lblVerify, 2, 1);
    exchange->setColumnStretch(1, 1);
    root->addLayout(exchange);
    root->addWidget(divider(this, "Line2"));

    // The question lists and the ship values.
    auto* lists = new QGridLayout;
    txtAsk = textBox("txtAsk");
    txtSend = textBox("txtSend");
    txtSD = textBox("txtSD");
    lists->addWidget(label("lblAsk", "Ask"), 0, 0);
    lists->addWidget(label("lblSend", "Send"), 0, 1);
    lists->addWidget(txtAsk, 1, 0);
    lists->addWidget(txtSend, 1, 1);
    lists->addWidget(txtSD, 1, 2);
    lists->setColumnStretch(0, 3);
    lists->setColumnStretch(1, 3);
    lists->setColumnStretch(2, 2);
    // Each list is ten fixed-font lines tall plus 12 pixels.
    const int listHeight = QFontMetrics(fixedFont).lineSpacing() * 10 + 12;
    txtAsk->setFixedHeight(listHeight);
    txtSend->setFixedHeight(listHeight);
    txtSD->setFixedHeight(listHeight);
    root->addLayout(lists);
    root->addWidget(divider(this, "Line3"));

    mfgOnline = new FlexGrid(this);
    mfgOnline->setObjectName(QStringLiteral("mfgOnline"));
    // A stretch of 1 gives the grid all the spare height of the window.
    root->addWidget(mfgOnline, 1);
}

void OnlineWindow::addTrayIcon()
{
    // A desktop without a tray leaves the server running without the icon.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    // The caption at load time: start-up may set its own caption later.
    tray_->setToolTip(windowTitle());
    // The reason is passed on as an int to the private slot.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        trayActivated(int(reason));
    });
    tray_->show();
}

void OnlineWindow::trayActivated(int reason)
{
    // Only a single click shows the window; a double click, middle click or context request does
    // nothing.
    if (reason == QSystemTrayIcon::Trigger)
        show();
}

void OnlineWindow::removeTrayIcon()
{
    // Returns at once when no icon was made or it was removed already, so the destructor's call
    // after the unload's does nothing.
    if (!tray_)
        return;
    tray_->hide();
    // The icon is hidden before it is deleted, and the pointer is cleared so trayIcon returns null
    // afterwards.
    delete tray_;
    tray_ = nullptr;
}

double OnlineWindow::ValueOrZero(double value)
{
    // The no-value marker itself and anything above it give 0.
    return value >= core::NoValue ? 0.0 : value;
}

void OnlineWindow::setVerify(const QString& text)
{
    lblVerify->setText(text);
}

// The unload: whatever closes the window, the server's closing handler runs
// (it ends the process); the close is never refused.
void OnlineWindow::closeEvent(QCloseEvent* event)
{
    // With no handler set the window just closes.
    if (queryUnload_)
        queryUnload_();
    event->accept();
}

} // namespace servers
