/*
 * A table widget with a cell-grid interface: text by row and column, a background colour value per
 * cell, column widths in twips, and leading rows and columns that look like headers. Cells get
 * their item only when first written or coloured, through cell(), which checks bounds and styles
 * the new item for its place. Each change to row, column or fixed counts runs styleFixed() again,
 * so every item keeps the look of its place. setRedraw(false) around bulk writes holds back
 * painting until the grid is switched on again.
 */
#include "servers/template/flexgrid.h"

#include "platform/runtime/error.h"

#include <QApplication>
#include <algorithm>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace servers {

namespace {

// Example: setColWidthTwips(c, 800) sets qRound(800 / 15.0) = 53 pixels.
constexpr int TwipsPerPixel = 15;
// The cell's own colour value (0x00BBGGRR) is kept beside its text.
constexpr int ColourRole = Qt::UserRole + 1;

QColor fromColourValue(quint32 value)
{
    // Example: 0x8080FF gives red 255, green 128 and blue 128, a light red.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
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
        // The style draws only background and selection; the text is drawn below with its own
        // margins and elision.
        o.text.clear();
        const QStyle* style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget); // background and selection

        const QRect area = o.rect.adjusted(2, 0, -2, 0);
        const bool selected = o.state & QStyle::State_Selected;
        painter->save();
        painter->setFont(o.font);
        painter->setPen(o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // Elided at the right, a long number keeps its leading digits and loses its trailing ones.
        painter->drawText(area, int(o.displayAlignment), o.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
        painter->restore();
    }
};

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
    // Rows are the font's height plus 4 pixels.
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
    // styleFixed() runs after the count changes, so new cells inside the fixed area get a
    // header-look item at once.
    setRowCount(rows);
    styleFixed();
}

void FlexGrid::setCols(int cols)
{
    if (cols < 0)
        runtime::raise(runtime::err::InvalidPropertyValue);
    setColumnCount(cols);
    // Columns added here start at -1, meaning no twip width set; colWidthTwips then reports the
    // pixel width instead.
    colTwips_.resize(std::size_t(cols), -1);
    leftAligned_.resize(std::size_t(cols), false);
    styleFixed();
}

void FlexGrid::setFixedRows(int rows)
{
    // A fixed count may equal the row count, making every row fixed.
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
    // Items are created lazily; a new item takes the look of its place before it is put in the
    // grid.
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
    // A column set to left alignment, or a fixed column below the header rows, is aligned left;
    // other header-row cells are centred.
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
    // Colour value 0 means no colour of the cell's own, so the default background returns; black
    // cannot be set as a cell colour.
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
    // A cell that was never written reads as an empty string.
    return it ? it->text() : QString();
}

void FlexGrid::setTextMatrix(int row, int col, const QString& text)
{
    cell(row, col)->setText(text);
}

void FlexGrid::setCellBackColor(int row, int col, quint32 colour)
{
    QTableWidgetItem* it = cell(row, col);
    // A fixed cell keeps the stored value but still shows the button look, because styleCell
    // returns before using it.
    it->setData(ColourRole, colour);
    styleCell(it, row, col);
}

quint32 FlexGrid::cellBackColor(int row, int col) const
{
    checkCell(row, col);
    const QTableWidgetItem* it = item(row, col);
    // A cell without an item reports 0, the same as no colour.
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
    // Example: a column 53 pixels wide that was never set in twips reports 795 twips.
    return twips >= 0 ? twips : columnWidth(col) * TwipsPerPixel;
}

int FlexGrid::textWidthTwips(const QString& text) const
{
    // Width is measured with the window's font, not the grid's.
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
    // The queued viewport update repaints everything written while updates were off.
    if (redraw)
        viewport()->update();
}

// --- OnlineWindow ------------------------------------------------------------

void FlexGrid::setTagNameColumns(const std::vector<std::pair<QString, QString>>& tagsAndNames)
{
    int widestTag = 0;
    int widestName = 0;
    // Rows are filled from 1, under header row 0, so the grid needs more rows than there are
    // pairs, or setTextMatrix raises SubscriptOutOfRange.
    int row = 1;
    for (const auto& [tag, name] : tagsAndNames) {
        setTextMatrix(row, 0, tag);
        setTextMatrix(row, 1, name);
        widestTag = std::max(widestTag, textWidthTwips(tag));
        widestName = std::max(widestName, textWidthTwips(name));
        ++row;
    }
    // Each column is the widest text plus 100 twips of padding.
    setColWidthTwips(0, widestTag + 100);
    setColWidthTwips(1, widestName + 100);
    setColAlignmentLeft(0);
    setColAlignmentLeft(1);
}

} // namespace servers
