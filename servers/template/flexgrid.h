#pragma once
// The debug screen's grid: a table widget with the operations of the
// original grid control.

#include <QTableWidget>
#include <QString>
#include <utility>
#include <vector>

namespace servers {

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
    // Columns 0 and 1 of rows 1 to n: the tags and names, each column as wide
    // as its widest text and 100 twips, left aligned.
    void setTagNameColumns(const std::vector<std::pair<QString, QString>>& tagsAndNames);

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

} // namespace servers
