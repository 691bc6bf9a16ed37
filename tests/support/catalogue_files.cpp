/*
 * Builds one small DICOM file from a FileSpec. The spec sets the fixture's size, frames and a few
 * elements, a ramp of 16-bit samples fills every frame, and the file is written into the temporary
 * folder under spec.name.
 */
#include "tests/support/catalogue_files.h"

#include "tests/support/dicom_fixture.h"

namespace testing_support {

std::string Write(const TempDir& dir, const FileSpec& spec) {
    DicomFixture f = DicomFixture::Basic(spec.patient);
    f.rows = spec.rows;
    f.columns = spec.columns;
    f.frames = spec.frames;
    f.With(0x0010, 0x0030, "DA", spec.dob)
        .With(0x0020, 0x0013, "IS", std::to_string(spec.instance))
        .With(0x0020, 0x0011, "IS", spec.seriesNumber)
        .With(0x0018, 0x1030, "LO", spec.protocol);
    if (spec.patient.empty()) f.With(0x0010, 0x0010, "PN", "");
    if (!spec.patientId.empty()) f.With(0x0010, 0x0020, "LO", spec.patientId);
    if (spec.frames > 1) f.With(0x0028, 0x0008, "IS", std::to_string(spec.frames));
    // The count is computed in size_t, so the defaults give 2 * 2 * 1 = 4 samples.
    f.Samples16(testing_support::Ramp16(std::size_t(spec.rows) * spec.columns * spec.frames,
                                        spec.firstSample));
    const std::string path = dir.File(spec.name);
    testing_support::WriteDicom(path, f);
    return path;
}

}  // namespace testing_support
