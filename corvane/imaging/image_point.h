#pragma once

namespace corvane {

// A place in the image: column and row, pixel centres at whole numbers from 0.
struct ImagePoint {
    double column = 0.0;
    double row = 0.0;
    bool operator==(const ImagePoint& o) const { return column == o.column && row == o.row; }
};

}  // namespace corvane
