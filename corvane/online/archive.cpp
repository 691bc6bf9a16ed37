/*
 * Builds the error sentences for archives that list too many images or series, naming the node's
 * address and the limit. Also picks a node's Archive client: DICOMweb for NodeProtocol::DicomWeb,
 * and DIMSE for every other protocol.
 */
#include "corvane/online/archive.h"

#include "corvane/online/dicomweb_client.h"
#include "corvane/online/dimse_client.h"

namespace corvane::online {

std::string TooManyImages(const OnlineNode& node) {
    return "The archive at " + node.Address() + " lists more than " +
           std::to_string(kMaxImagesInSeries) + " images for one series";
}

std::string TooManySeries(const OnlineNode& node) {
    return "The archive at " + node.Address() + " lists more than " +
           std::to_string(kMaxSeriesInStudy) + " series for one study";
}

std::unique_ptr<Archive> ArchiveFor(const OnlineNode& node, int timeoutSeconds) {
    if (node.protocol == NodeProtocol::DicomWeb) {
        return std::make_unique<DicomWebClient>(node, timeoutSeconds);
    }
    return std::make_unique<DimseClient>(node, timeoutSeconds);
}

}  // namespace corvane::online
