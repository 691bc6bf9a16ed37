/*
 * Lays out and draws two-column label/value text blocks. FitTextRows sizes the label column and
 * the row height from the font, and TextRowsWidth adds the widest value and a viewer margin on
 * each side. DrawTextRows stacks each non-blank row under the last one and passes every cell to
 * DrawCell, which elides the text and draws it with a rim.
 */
#include "corvane/app/text_rows.h"

#include <algorithm>

#include "corvane/imaging/viewer_geometry.h"

namespace corvane {
namespace {

constexpr int kLabelGap = 12;

// The text in the pen's colour over a dark rim, so that it reads over white
// bone as well as over black air.
void DrawCell(QPainter& painter, const QRect& cell, Qt::Alignment alignment, const QString& text) {
    // Right-aligned text loses its start rather than its end, so the part at the cell's right edge
    // stays in view.
    const Qt::TextElideMode elide = alignment & Qt::AlignRight ? Qt::ElideLeft : Qt::ElideRight;
    const QString shown = painter.fontMetrics().elidedText(text, elide, cell.width());
    const QPen pen = painter.pen();
    painter.setPen(QColor(0, 0, 0));
    // The black copies go down first, one pixel to the left, right, top and bottom. The text in
    // the saved pen is then drawn over their middle, leaving only a rim.
    for (const QPoint& offset : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
        painter.drawText(cell.translated(offset), alignment | Qt::TextSingleLine, shown);
    painter.setPen(pen);
    painter.drawText(cell, alignment | Qt::TextSingleLine, shown);
}

}  // namespace

TextRows FitTextRows(const QFontMetrics& metrics, const QStringList& labels) {
    TextRows rows;
    for (const QString& label : labels) {
        if (label.isEmpty()) continue;
        // A label's width plus the 12-pixel gap raises the 100-pixel floor only when it is wider.
        // A 70-pixel label keeps 100; a 120-pixel label gives 132. Empty labels add nothing.
        rows.labelWidth = std::max(rows.labelWidth, metrics.horizontalAdvance(label) + kLabelGap);
    }
    rows.rowHeight = std::max(rows.rowHeight, metrics.height());
    return rows;
}

int TextRowsWidth(const QFontMetrics& metrics, const QStringList& labels,
                  const QStringList& values) {
    int widest = 0;
    for (const QString& value : values) widest = std::max(widest, metrics.horizontalAdvance(value));
    return 2 * kViewerMargin + FitTextRows(metrics, labels).labelWidth + widest;
}

void DrawTextRows(QPainter& painter, QRect area, const QStringList& labels,
                  const QStringList& values, Qt::Alignment alignment) {
    const TextRows rows = FitTextRows(painter.fontMetrics(), labels);
    int n = 0;
    for (int i = 0; i < values.size(); ++i) {
        // n counts only the rows actually drawn, so a blank value leaves no empty row. labels must
        // hold at least as many entries as values.
        if (values[i].trimmed().isEmpty()) continue;
        const int x = area.x() + kViewerMargin;
        const int y = area.y() + kViewerMargin + rows.rowHeight * n;
        const QRect labelCell(x, y, rows.labelWidth, rows.rowHeight);
        const QRect valueCell(x + rows.labelWidth, y, area.width() - rows.labelWidth,
                              rows.rowHeight);
        if (labels[i].isEmpty()) {
            DrawCell(painter, labelCell.united(valueCell), alignment, values[i]);
        } else {
            DrawCell(painter, labelCell, alignment, labels[i]);
            DrawCell(painter, valueCell, alignment, values[i]);
        }
        ++n;
    }
}

}  // namespace corvane
