#include "servers/template/window.h"

#include "core/tank.h"
#include "platform/runtime/error.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>

namespace servers {

namespace {

constexpr int TwipsPerPixel = 15;
// The cell's own colour value (0x00BBGGRR) is kept beside its text.
constexpr int ColourRole = Qt::UserRole + 1;

QColor fromColourValue(quint32 value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// A small tank with liquid in it, drawn at the given size.
QPixmap tankPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    const QRectF body(2 * unit, 1.5 * unit, 12 * unit, 13 * unit);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 240, 245));
    p.drawRoundedRect(body, 2 * unit, 2 * unit);
    p.setBrush(QColor(30, 110, 200));
    p.drawRoundedRect(QRectF(body.left(), body.top() + 6 * unit, body.width(), body.height() - 6 * unit), 2 * unit,
                      2 * unit);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 40, 40), unit));
    p.drawRoundedRect(body, 2 * unit, 2 * unit);
    p.setPen(QPen(QColor(240, 60, 40), unit));
    p.drawLine(QPointF(0.5 * unit, 7.5 * unit), QPointF(15.5 * unit, 7.5 * unit));
    return pixmap;
}

// Cell texts with narrow margins, so that numbers fit the grid's 800-twip
// columns; a text that still does not fit ends in an ellipsis, never loses
// its leading digits.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString text = o.text;
        o.text.clear();
        const QStyle* style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget); // background and selection

        const QRect area = o.rect.adjusted(2, 0, -2, 0);
        const bool selected = o.state & QStyle::State_Selected;
        painter->save();
        painter->setFont(o.font);
        painter->setPen(o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(area, int(o.displayAlignment), o.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
        painter->restore();
    }
};

QFrame* divider(QWidget* parent, const char* name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// --- FlexGrid ----------------------------------------------------------------

FlexGrid::FlexGrid(QWidget* parent)
    : QTableWidget(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    setItemDelegate(new CellDelegate(this));
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setMinimumSectionSize(1);
    // The original control's start: two rows and two columns, one of each fixed.
    setRows(2);
    setCols(2);
    setFixedRows(1);
    setFixedCols(1);
}

void FlexGrid::setRows(int rows)
{
    if (rows < 0)
        runtime::raise(runtime::err::InvalidPropertyValue);
    setRowCount(rows);
    styleFixed();
}

void FlexGrid::setCols(int cols)
{
    if (cols < 0)
        runtime::raise(runtime::err::InvalidPropertyValue);
    setColumnCount(cols);
    colTwips_.resize(std::size_t(cols), -1);
    leftAligned_.resize(std::size_t(cols), false);
    styleFixed();
}

void FlexGrid::setFixedRows(int rows)
{
    if (rows < 0 || rows > rowCount())
        runtime::raise(runtime::err::InvalidPropertyValue);
    fixedRows_ = rows;
    styleFixed();
}

void FlexGrid::setFixedCols(int cols)
{
    if (cols < 0 || cols > columnCount())
        runtime::raise(runtime::err::InvalidPropertyValue);
    fixedCols_ = cols;
    styleFixed();
}

void FlexGrid::checkCell(int row, int col) const
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount())
        runtime::raise(runtime::err::SubscriptOutOfRange);
}

QTableWidgetItem* FlexGrid::cell(int row, int col)
{
    checkCell(row, col);
    QTableWidgetItem* it = item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        styleCell(it, row, col);
        setItem(row, col, it);
    }
    return it;
}

void FlexGrid::styleCell(QTableWidgetItem* it, int row, int col)
{
    const bool fixed = isFixed(row, col);
    // Tags and names to the left, headers centred, numbers to the right.
    Qt::Alignment alignment = Qt::AlignRight;
    if (leftAligned_[std::size_t(col)] || (col < fixedCols_ && row >= fixedRows_))
        alignment = Qt::AlignLeft;
    else if (row < fixedRows_)
        alignment = Qt::AlignHCenter;
    it->setTextAlignment(alignment | Qt::AlignVCenter);
    if (fixed) {
        it->setFlags(Qt::ItemIsEnabled);
        it->setBackground(palette().button());
        it->setForeground(palette().buttonText());
        return;
    }
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    it->setData(Qt::ForegroundRole, QVariant());
    const quint32 colour = it->data(ColourRole).toUInt();
    if (colour == 0)
        it->setData(Qt::BackgroundRole, QVariant());
    else
        it->setBackground(fromColourValue(colour));
}

// Fixed cells get an item each, so that their header look shows when empty;
// every other cell that has an item takes the look of its place again.
void FlexGrid::styleFixed()
{
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            if (QTableWidgetItem* it = item(r, c))
                styleCell(it, r, c);
            else if (isFixed(r, c))
                cell(r, c);
        }
    }
}

QString FlexGrid::textMatrix(int row, int col) const
{
    checkCell(row, col);
    const QTableWidgetItem* it = item(row, col);
    return it ? it->text() : QString();
}

void FlexGrid::setTextMatrix(int row, int col, const QString& text)
{
    cell(row, col)->setText(text);
}

void FlexGrid::setCellBackColor(int row, int col, quint32 colour)
{
    QTableWidgetItem* it = cell(row, col);
    it->setData(ColourRole, colour);
    styleCell(it, row, col);
}

quint32 FlexGrid::cellBackColor(int row, int col) const
{
    checkCell(row, col);
    const QTableWidgetItem* it = item(row, col);
    return it ? it->data(ColourRole).toUInt() : 0;
}

void FlexGrid::setColWidthTwips(int col, int twips)
{
    if (col < 0 || col >= columnCount())
        runtime::raise(runtime::err::SubscriptOutOfRange);
    colTwips_[std::size_t(col)] = twips;
    setColumnWidth(col, qRound(double(twips) / TwipsPerPixel));
}

int FlexGrid::colWidthTwips(int col) const
{
    if (col < 0 || col >= columnCount())
        runtime::raise(runtime::err::SubscriptOutOfRange);
    const int twips = colTwips_[std::size_t(col)];
    return twips >= 0 ? twips : columnWidth(col) * TwipsPerPixel;
}

int FlexGrid::textWidthTwips(const QString& text) const
{
    return QFontMetrics(window()->font()).horizontalAdvance(text) * TwipsPerPixel;
}

void FlexGrid::setColAlignmentLeft(int col)
{
    if (col < 0 || col >= columnCount())
        runtime::raise(runtime::err::SubscriptOutOfRange);
    leftAligned_[std::size_t(col)] = true;
    for (int r = 0; r < rowCount(); ++r)
        if (QTableWidgetItem* it = item(r, col))
            styleCell(it, r, col);
}

void FlexGrid::setRedraw(bool redraw)
{
    setUpdatesEnabled(redraw);
    if (redraw)
        viewport()->update();
}

// --- OnlineWindow ------------------------------------------------------------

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
    setFixedSize(sizeHint().expandedTo(QSize(940, 660)));

    if (options.trayIcon)
        addTrayIcon();
}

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
    if (QLineEdit::text() != text_)
        QLineEdit::setText(text_);
}

OnlineWindow::~OnlineWindow()
{
    removeTrayIcon();
}

void OnlineWindow::buildControls(const Options& options)
{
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
    const int listHeight = QFontMetrics(fixedFont).lineSpacing() * 10 + 12;
    txtAsk->setFixedHeight(listHeight);
    txtSend->setFixedHeight(listHeight);
    txtSD->setFixedHeight(listHeight);
    root->addLayout(lists);
    root->addWidget(divider(this, "Line3"));

    mfgOnline = new FlexGrid(this);
    mfgOnline->setObjectName(QStringLiteral("mfgOnline"));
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
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        trayActivated(int(reason));
    });
    tray_->show();
}

void OnlineWindow::trayActivated(int reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        show();
}

void OnlineWindow::removeTrayIcon()
{
    if (!tray_)
        return;
    tray_->hide();
    delete tray_;
    tray_ = nullptr;
}

double OnlineWindow::ValueOrZero(double value)
{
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
    if (queryUnload_)
        queryUnload_();
    event->accept();
}

} // namespace servers
