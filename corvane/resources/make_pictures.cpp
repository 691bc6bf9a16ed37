// Writes the pictures Corvane opens by name into the given "res" folder.
#include <QDir>
#include <cstdio>

#include "resources/pictures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(".")) return 1;
    for (const char* name : {"green.png", "red.png", "noimage.png", "i.png"}) {
        if (!corvane::NamedPicture(name).save(folder.filePath(name))) return 1;
    }
    return 0;
}
