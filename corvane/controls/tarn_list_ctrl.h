#pragma once

#include <QColor>
#include <QStringList>
#include <QTableWidget>

namespace corvane {

// A report list (grid lines, whole rows selected, not editable) whose rows
// are striped: even rows (0, 2, ...) in m_crEvenRows, odd rows and the empty
// area in m_crOddRows.
class CTarnListCtrl : public QTableWidget {
    Q_OBJECT

  public:
    explicit CTarnListCtrl(const QStringList& columns, const QList<int>& widths,
                           QWidget* parent = nullptr);

    void AppendRow(const QStringList& texts);
    void InsertRow(int row, const QStringList& texts);
    void SetRowTexts(int row, const QStringList& texts, int firstColumn = 0);
    void Clear();  // removes every row, keeps the columns
    // The selection mark: the current row, or -1.
    int SelectionMark() const { return currentRow(); }

    QColor m_crOddRows = QColor(0xFF, 0xFF, 0xFF);
    QColor m_crEvenRows = QColor(0xFF, 0xFF, 0xFF);

  private:
    void Restripe(int fromRow);
};

}  // namespace corvane
