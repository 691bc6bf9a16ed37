#pragma once

#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QStringList>

namespace corvane {

// The two-column text blocks drawn over a viewer's picture (the help legend
// and the information overlay): cells sized from the font, so no label wraps
// into the next row whatever font the system gives.
struct TextRows {
    int labelWidth = 100;
    int rowHeight = 20;
};

// The label column fits the widest label with a gap after it, and is never
// narrower than 100 pixels; rows are 20 pixels apart, or a line of the font
// when that is taller.
TextRows FitTextRows(const QFontMetrics& metrics, const QStringList& labels);

// The width a block needs to show every label and value whole.
int TextRowsWidth(const QFontMetrics& metrics, const QStringList& labels,
                  const QStringList& values);

// Draws each row whose value is not blank; drawn rows follow one another
// without gaps. Text longer than its cell is elided, never wrapped; a value
// whose label is empty may use the label's cell too.
void DrawTextRows(QPainter& painter, QRect area, const QStringList& labels,
                  const QStringList& values, Qt::Alignment alignment);

}  // namespace corvane
