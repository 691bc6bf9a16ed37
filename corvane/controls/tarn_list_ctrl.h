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

    // Columns narrower than designed where the list is narrower than they
    // are, so every column is in sight without scrolling sideways.
    void FitColumnsToWidth(bool fit);
    static constexpr int kNarrowestColumn = 32;

    QColor m_crOddRows = QColor(0xFF, 0xFF, 0xFF);
    QColor m_crEvenRows = QColor(0xFF, 0xFF, 0xFF);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Restripe(int fromRow);
    void ApplyColumnWidths();
    QList<int> m_designedWidths;
    bool m_fitColumns = false;
};

}  // namespace corvane
