/*
 * Writes the --help and --version text to the stream it is given. The help is one long literal;
 * the data and database folders are inserted into it at the time it is printed. The version is the
 * one held in the version file that FindProgramFile locates, with the build's CORVANE_VERSION as
 * the fallback.
 */
#include "corvane/app/command_help.h"

#include "common/version/version_file.h"
#include "platform/core/program_files.h"

namespace corvane {

// The help states the exit codes 0, 1 and 2, the field escapes and the default group keys, so this
// text must change whenever those do. InstalledDataFolder and WritableProgramFolder are called on
// every print, so the folders shown are those of the running installation. The local database and
// the online cache both sit under WritableProgramFolder.
void PrintHelp(std::ostream& out) {
    out << "usage: Corvane [PATH...]\n"
           "       Corvane --scan [--tree] PATH... [--group-by KEYS] [--header N]\n"
           "                      [--bmp DIR [--window W] [--reformat PLANE]] [--export-local]\n"
           "                      [--measure SPEC...] [--series N] [--stack S]\n"
           "       Corvane --query NODE [--patient P] [--id ID] [--date FROM-TO] [--modality M]\n"
           "                       [--accession A] [--series]\n"
           "       Corvane --retrieve NODE STUDY_UID [SERIES_UID...]\n"
           "       Corvane --help | --version\n"
           "\n"
           "Without --scan, Corvane opens its window and reads the paths as a drop would:\n"
           "a folder's own files, or a patient's disc when the folder holds a DICOMDIR.\n"
           "With --scan it prints the catalogue as tab-separated lines without a window:\n"
           "patient, series, header, error (a file that failed), skipped (a file passed\n"
           "over, and why) and note (what else the reader should know); a series line\n"
           "ends in 'incomplete' when the series may lack images. It exits 0 when\n"
           "every file was read or passed over, 1 when any failed or a file the DICOMDIR\n"
           "names is missing, 2 for wrong arguments. In fields, \\\\ \\t \\n \\r stand for a\n"
           "backslash, tab, line feed and carriage return, \\xHH for other control bytes\n"
           "and for bytes that are not UTF-8.\n"
           "  --tree  read each PATH as a disc or folder tree: the files its DICOMDIR names\n"
           "        (found whatever their letter case, ;1 version or extension), else every\n"
           "        file of the folder and its sub-folders (16 levels deep); files that are\n"
           "        not DICOM are skipped, not failed\n"
           "  KEYS  comma list of slice,series,instance,time,protocol,sequence, or none\n"
           "        (default: series,time,protocol,sequence)\n"
           "  W     how --bmp writes the images: 'file' (each series' DICOM window: rescale,\n"
           "        the files' window, MONOCHROME1 turned round, colour in 24 bits) or\n"
           "        CENTRE/WIDTH such as -600/1500; without it each image is scaled by its\n"
           "        own maximum\n"
           "  PLANE axial, coronal or sagittal: --bmp writes every plane of that kind through\n"
           "        the first series' volume (images sorted by position, square millimetre\n"
           "        pixels, superior at the top, the patient's right or front at the left)\n"
           "  SPEC  a measurement of the first image of the first series (of image N with a\n"
           "        trailing @N, counted from 1 as the viewer's \"60/120\" and the CSV count),\n"
           "        in image pixels: column,row with pixel centres at 0, 1, ...\n"
           "        distance:C1,R1,C2,R2  angle:C1,R1,C2,R2,C3,R3 (vertex in the middle)\n"
           "        ellipse:CC,CR,RX,RY  rect:C1,R1,C2,R2 (inclusive)  polygon:C1,R1,...\n"
           "        probe:C,R. Each prints a line 'measure', the kind, its numbers (distance:\n"
           "        length; angle: degrees; region: mean, standard deviation, minimum,\n"
           "        maximum (for R, G and B in turn on colour), area, pixel count; probe:\n"
           "        the value), the units and what the millimetres rest on: mm (Pixel\n"
           "        Spacing), 'mm at detector' (Imager Pixel Spacing), 'mm (magnification\n"
           "        corrected)', 'ultrasound region' (the one region that holds it), or\n"
           "        px. Values are in modality units (HU for CT); padding is left out of\n"
           "        regions.\n"
           "  --series N  the series --reformat and --measure work on, numbered as the\n"
           "        series lines number them (0, the first, by default)\n"
           "  --stack S  of an enhanced multi-frame file whose frames make several stacks\n"
           "        (time points, b-values), the one --reformat works on, from 1 as its\n"
           "        'note Stack S of N' line counts them (1 by default)\n"
           "\n"
           "--query asks the archive NODE for studies and prints study lines (and series\n"
           "lines with --series); --retrieve fetches a study or some of its series into\n"
           "online/STUDY_UID beside the local database, skipping images already there, and\n"
           "prints that folder's catalogue as --scan does. NODE is the name of an archive\n"
           "set up in the Online Database window, AET@host:port of a DICOM archive (C-FIND,\n"
           "C-GET, or C-MOVE when set up with a port to receive on) or the http(s):// URL of\n"
           "a DICOMweb one (QIDO-RS, WADO-RS). Corvane calls itself CORVANE to the archive\n"
           "unless set up otherwise.\n"
           "\n"
           "Files:\n"
           "  pictures and version file  current folder, then beside the program, then "
        << platform::InstalledDataFolder()
        << "\n"
           "  local database             "
        << platform::WritableProgramFolder() << "/local\n"
        << "  online cache               " << platform::WritableProgramFolder() << "/online\n";
}

// A missing or corrupt version file is not reported, unlike in ReadVersionFile. The compiled-in
// CORVANE_VERSION is printed instead, so --version always prints one line.
void PrintVersion(std::ostream& out) {
    // FindProgramFile is given only the version file's name. The help text says this file is
    // looked for in the current folder, then beside the program, then in the installed data
    // folder.
    const auto found =
        version::ParseVersionFile(platform::FindProgramFile(version::kVersionFileName));
    // A file holding 1, 1 and 6 prints the name followed by 1.1.6.
    out << "Corvane " << (found ? version::FormatVersion(*found) : std::string(CORVANE_VERSION))
        << '\n';
}

}  // namespace corvane
