#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <string>

namespace corvane {

// DCMTK's warnings on the files it reads never reach the terminal.
void QuietDcmtk();

// Loads a DICOM file; values longer than maxReadLength stay in the file
// until asked for. False for a file DCMTK cannot read, or throws on.
bool LoadDicom(DcmFileFormat& file, const std::string& path,
               Uint32 maxReadLength = DCM_MaxReadLength);

// An attribute's value as text, all its values with their backslashes;
// empty when the item has none.
std::string TextOf(DcmItem& item, const DcmTagKey& tag);

}  // namespace corvane
