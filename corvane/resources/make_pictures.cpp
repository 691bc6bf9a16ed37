// Writes the pictures Corvane opens by name into the given "res" folder, or
// with --icons the program's icon as corvane-<size>.png at each size.
#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "corvane/resources/pictures.h"
#include "corvane/resources/resource_ids.h"

int main(int argc, char** argv) {
    const bool icons = argc >= 3 && QString(argv[1]) == "--icons";
    if (argc != 2 && !icons) {
        std::fprintf(stderr, "usage: %s FOLDER\n       %s --icons FOLDER SIZE...\n", argv[0],
                     argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[icons ? 2 : 1]));
    if (!folder.mkpath(".")) return 1;
    if (icons) {
        const QImage icon = corvane::ResourceBitmap(corvane::kIconProgram);
        for (int i = 3; i < argc; ++i) {
            const int size = std::atoi(argv[i]);
            const QImage scaled =
                icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            if (!scaled.save(folder.filePath(QString("corvane-%1.png").arg(size)))) return 1;
        }
        return 0;
    }
    for (const char* name : {"green.png", "red.png", "noimage.png", "i.png"}) {
        if (!corvane::NamedPicture(name).save(folder.filePath(name))) return 1;
    }
    return 0;
}
