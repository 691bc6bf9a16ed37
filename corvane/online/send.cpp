/*
 * Sends DICOM files to an archive by DIMSE C-STORE or, for a DICOMweb node, by handing them to
 * StowFiles. Every file is first read up to its pixels to learn its SOP class and transfer syntax,
 * and files that cannot be read that way become failures. For DIMSE, each distinct pair of SOP
 * class and syntax becomes one presentation context. The association is negotiated once, and the
 * files are stored one by one in the context accepted for their kind. The association is released
 * after a clean run and aborted after one that broke off.
 */
#include "corvane/online/send.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/scu.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <set>

#include "corvane/online/dimse_basics.h"
#include "corvane/online/stow.h"

namespace corvane::online {
namespace {

// What a presentation context must carry for a file.
struct FileKind {
    std::string sopClass, syntax;
};

// Reads no more of the file than its attributes up to the pixels.
std::optional<FileKind> KindOf(const std::string& path) {
    DcmFileFormat file;
    try {
        // Loading stops at Pixel Data, so the pixels are never read, and values longer than 256
        // bytes are not loaded. DCMTK exceptions are caught, so a bad file only counts as not
        // sendable.
        if (file.loadFileUntilTag(path.c_str(), EXS_Unknown, EGL_noChange, 256, ERM_autoDetect,
                                  DCM_PixelData)
                .bad())
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    OFString sopClass;
    if (file.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass).bad() || sopClass.empty())
        return std::nullopt;
    // This is the syntax the file is stored in, which is the one it is sent in unless the archive
    // accepted another uncompressed one.
    const DcmXfer syntax(file.getDataset()->getOriginalXfer());
    return FileKind{sopClass.c_str(), syntax.getXferID()};
}

bool Uncompressed(const std::string& syntax) {
    const DcmXfer xfer(syntax.c_str());
    return !xfer.isEncapsulated();
}

// The syntaxes offered for a file in this one: itself first, and for
// uncompressed files the other uncompressed ones, into which DCMTK can turn
// them.
OFList<OFString> SyntaxesFor(const std::string& syntax) {
    OFList<OFString> offered;
    offered.push_back(syntax.c_str());
    // Only uncompressed files get alternatives; an encapsulated file is offered in its own syntax
    // alone.
    if (Uncompressed(syntax))
        for (const OFString& plain : PlainSyntaxes())
            if (plain != syntax.c_str()) offered.push_back(plain);
    return offered;
}

std::string StatusText(Uint16 status) {
    char text[64];
    std::snprintf(text, sizeof text, "refused by the archive (status 0x%04X)", status);
    return text;
}

// Success and the warnings of a stored image (coerced, elements discarded,
// not quite of its SOP class).
bool Stored(Uint16 status) {
    // Any other status makes the file a failure, with the status in hex.
    return status == 0x0000 || status == 0xB000 || status == 0xB006 || status == 0xB007;
}

}  // namespace

SendOutcome SendFiles(const OnlineNode& node, const std::vector<std::string>& files,
                      const std::function<void()>& onFile, const platform::StopToken& stop,
                      int timeoutSeconds) {
    SendOutcome outcome;
    QuietDcmtkLog();
    std::vector<std::pair<std::string, FileKind>> sendable;
    // A set, so files of the same SOP class and syntax share one presentation context; its size is
    // what is checked against kMostKindsInASend.
    std::set<std::pair<std::string, std::string>> kinds;
    for (const std::string& file : files) {
        if (const std::optional<FileKind> kind = KindOf(file)) {
            sendable.emplace_back(file, *kind);
            kinds.insert({kind->sopClass, kind->syntax});
        } else {
            outcome.failures.push_back({file, "Not a DICOM file with a SOP class: not sent"});
        }
    }
    // With nothing sendable no connection is made, and the outcome holds only the failures.
    if (sendable.empty()) return outcome;
    if (node.protocol != NodeProtocol::Dimse) {
        std::vector<std::string> paths;
        for (const auto& each : sendable) paths.push_back(each.first);
        StowFiles(node, paths, onFile, stop, timeoutSeconds, outcome);
        return outcome;
    }
    if (kinds.size() > kMostKindsInASend) {
        outcome.error = "The files are of " + std::to_string(kinds.size()) +
                        " kinds; one send takes at most " + std::to_string(kMostKindsInASend) +
                        ": send fewer series at once";
        return outcome;
    }

    DcmSCU scu;
    scu.setAETitle(node.callingAe.c_str());
    scu.setPeerAETitle(node.calledAe.c_str());
    scu.setPeerHostName(node.host.c_str());
    scu.setPeerPort(Uint16(node.port));
    scu.setConnectionTimeout(timeoutSeconds);
    scu.setACSETimeout(Uint32(timeoutSeconds));
    scu.setDIMSETimeout(Uint32(timeoutSeconds));
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    for (const auto& [sopClass, syntax] : kinds)
        scu.addPresentationContext(sopClass.c_str(), SyntaxesFor(syntax));
    OFCondition result = scu.initNetwork();
    if (result.good()) result = scu.negotiateAssociation();
    if (result.bad()) {
        // A rejected association points the user at the AE titles; any other failure is reported
        // as the archive being unreachable.
        outcome.error =
            result == DUL_ASSOCIATIONREJECTED
                ? "The archive at " + node.Address() +
                      " refused the association: check its AE title and ours (" + node.callingAe +
                      ")"
                : "Cannot reach the archive at " + node.Address() + " (" + result.text() + ")";
        return outcome;
    }
    for (const auto& [file, kind] : sendable) {
        if (stop.StopRequested()) {
            outcome.stopped = true;
            break;
        }
        const T_ASC_PresentationContextID context =
            scu.findAnyPresentationContextID(kind.sopClass.c_str(), kind.syntax.c_str());
        Uint16 status = 0;
        if (context == 0) {
            outcome.failures.push_back({file, "The archive takes no files of its kind"});
        } else if (const OFCondition sent =
                       scu.sendSTORERequest(context, file.c_str(), nullptr, status);
                   sent.bad()) {
            outcome.error =
                "The archive at " + node.Address() + " stopped taking files (" + sent.text() + ")";
            break;
        } else if (Stored(status)) {
            ++outcome.sent;
        } else {
            outcome.failures.push_back({file, StatusText(status)});
        }
        // onFile runs for stored and refused files alike, but not for the file that broke off the
        // send.
        if (onFile) onFile();
    }
    if (scu.isConnected()) {
        // A stop leaves error empty, so the association is released normally.
        if (outcome.error.empty()) {
            scu.releaseAssociation();
        } else {
            scu.abortAssociation();
        }
    }
    return outcome;
}

}  // namespace corvane::online
