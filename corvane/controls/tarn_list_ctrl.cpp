#include "corvane/controls/tarn_list_ctrl.h"

#include <QHeaderView>

namespace corvane {

CTarnListCtrl::CTarnListCtrl(const QStringList& columns, const QList<int>& widths, QWidget* parent)
    : QTableWidget(0, int(columns.size()), parent) {
    setHorizontalHeaderLabels(columns);
    for (int i = 0; i < widths.size(); ++i) setColumnWidth(i, widths[i]);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
}

void CTarnListCtrl::AppendRow(const QStringList& texts) {
    InsertRow(rowCount(), texts);
}

void CTarnListCtrl::InsertRow(int row, const QStringList& texts) {
    insertRow(row);
    for (int column = 0; column < columnCount(); ++column) {
        setItem(row, column,
                new QTableWidgetItem(column < texts.size() ? texts[column] : QString()));
    }
    Restripe(row);
}

void CTarnListCtrl::SetRowTexts(int row, const QStringList& texts, int firstColumn) {
    for (int i = 0; i < texts.size() && firstColumn + i < columnCount(); ++i) {
        if (QTableWidgetItem* cell = item(row, firstColumn + i)) cell->setText(texts[i]);
    }
}

void CTarnListCtrl::Clear() {
    setRowCount(0);
}

void CTarnListCtrl::Restripe(int fromRow) {
    for (int row = fromRow; row < rowCount(); ++row) {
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
