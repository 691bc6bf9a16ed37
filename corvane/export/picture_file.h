#pragma once

#include <string>

namespace corvane {

// What a picture is saved as: a chosen name ending in .png, .jpg or .jpeg
// (in any letter case) asks for that format; any other name is a BMP, with
// ".bmp" appended as before.
enum class PictureFormat { Bmp, Png, Jpeg };
struct PictureFile {
    std::string path;
    PictureFormat format = PictureFormat::Bmp;
};
PictureFile PictureFileOf(const std::string& chosen);

// The format's name as image writers take it: "BMP", "PNG", "JPEG".
const char* PictureFormatName(PictureFormat format);

// JPEG pictures of images are written at this quality: text and lines stay sharp.
constexpr int kJpegQuality = 95;

constexpr const char* kPictureFilter =
    "BMP pictures (*.bmp);;PNG pictures (*.png);;JPEG pictures (*.jpg *.jpeg)";

}  // namespace corvane
