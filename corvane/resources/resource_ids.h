#pragma once

namespace corvane {

// Bitmap and icon resources of Corvane.
constexpr int kBitmapAbout = 134;
constexpr int kIconProgram = 135;
constexpr int kBitmapPlay = 141;
constexpr int kBitmapPrevious = 142;
constexpr int kBitmapNext = 143;
constexpr int kBitmapSave = 144;
constexpr int kBitmapClear = 145;
constexpr int kBitmapSearch = 146;
constexpr int kBitmapPause = 152;

}  // namespace corvane
