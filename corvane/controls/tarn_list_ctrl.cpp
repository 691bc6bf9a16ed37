/*
 * A read-only table that selects one whole row at a time, restripes its rows after each insert,
 * and can shrink its columns to fit its viewport. The constructor stores the designed widths.
 * ApplyColumnWidths scales them all by one share when fitting is on and their sum exceeds the
 * viewport width, and resizeEvent reapplies this while fitting is on. InsertRow gives every column
 * an item, so SetRowTexts and Restripe later find cells to change.
 */
#include "corvane/controls/tarn_list_ctrl.h"

#include <QHeaderView>
#include <algorithm>

namespace corvane {

CTarnListCtrl::CTarnListCtrl(const QStringList& columns, const QList<int>& widths, QWidget* parent)
    : QTableWidget(0, int(columns.size()), parent) {
    setHorizontalHeaderLabels(columns);
    m_designedWidths = widths;
    for (int i = 0; i < widths.size(); ++i) setColumnWidth(i, widths[i]);
    verticalHeader()->hide();
    // Each row is the font's height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
}

void CTarnListCtrl::FitColumnsToWidth(bool fit) {
    m_fitColumns = fit;
    // Applied at once, so turning fitting off brings back the designed widths (share 1.0).
    ApplyColumnWidths();
}

void CTarnListCtrl::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    if (m_fitColumns) ApplyColumnWidths();
}

void CTarnListCtrl::ApplyColumnWidths() {
    int designed = 0;
    for (const int width : m_designedWidths) designed += width;
    const int room = viewport()->width();
    // Widths 100, 200 and 100 sum to 400; in a 300-pixel viewport the share is 0.75, giving 75,
    // 150 and 75. A 40 becomes 30 and is raised to kNarrowestColumn. A zero-width viewport keeps
    // the designed widths.
    const double share =
        m_fitColumns && designed > room && room > 0 ? double(room) / designed : 1.0;
    for (int i = 0; i < m_designedWidths.size(); ++i)
        setColumnWidth(i, std::max(kNarrowestColumn, int(m_designedWidths[i] * share)));
}

void CTarnListCtrl::AppendRow(const QStringList& texts) {
    InsertRow(rowCount(), texts);
}

void CTarnListCtrl::InsertRow(int row, const QStringList& texts) {
    // Texts past the last column are dropped and missing ones become empty cells.
    insertRow(row);
    for (int column = 0; column < columnCount(); ++column) {
        setItem(row, column,
                new QTableWidgetItem(column < texts.size() ? texts[column] : QString()));
    }
    // Every row below the new one changes parity, so all of them are recoloured.
    Restripe(row);
}

void CTarnListCtrl::SetRowTexts(int row, const QStringList& texts, int firstColumn) {
    // Stops at the last column; positions without a cell are skipped.
    for (int i = 0; i < texts.size() && firstColumn + i < columnCount(); ++i) {
        if (QTableWidgetItem* cell = item(row, firstColumn + i)) cell->setText(texts[i]);
    }
}

void CTarnListCtrl::Clear() {
    setRowCount(0);
}

void CTarnListCtrl::Restripe(int fromRow) {
    for (int row = fromRow; row < rowCount(); ++row) {
        // Row 0 counts as even.
        const QColor colour = row % 2 == 0 ? m_crEvenRows : m_crOddRows;
        for (int column = 0; column < columnCount(); ++column) {
            if (QTableWidgetItem* cell = item(row, column)) {
                cell->setBackground(colour);
                cell->setForeground(Qt::black);
            }
        }
    }
}

}  // namespace corvane
