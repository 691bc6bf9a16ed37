/*
 * Sets DCMTK's logging to fatal errors only, builds the lists of transfer syntax UIDs offered in
 * presentation contexts, and resolves a host name to its numeric addresses. The functions share no
 * state except the once-flag that guards the log setup.
 */
#include "corvane/online/dimse_basics.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/oflog/oflog.h>
#include <netdb.h>
#include <sys/socket.h>

#include <mutex>

namespace corvane::online {

void QuietDcmtkLog() {
    static std::once_flag once;
    // call_once configures the log a single time, however many threads or associations call this.
    std::call_once(once, [] { OFLog::configure(OFLogger::FATAL_LOG_LEVEL); });
}

OFList<OFString> PlainSyntaxes() {
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    return syntaxes;
}

OFList<OFString> ImageSyntaxes() {
    // The uncompressed syntaxes stay first, with the compressed ones appended after them in this
    // order.
    OFList<OFString> syntaxes = PlainSyntaxes();
    for (const char* uid :
         {UID_JPEGProcess14SV1TransferSyntax, UID_JPEGProcess1TransferSyntax,
          UID_JPEGProcess2_4TransferSyntax, UID_JPEGProcess14TransferSyntax,
          UID_JPEGLSLosslessTransferSyntax, UID_JPEGLSLossyTransferSyntax,
          UID_JPEG2000LosslessOnlyTransferSyntax, UID_JPEG2000TransferSyntax,
          UID_RLELosslessTransferSyntax, UID_DeflatedExplicitVRLittleEndianTransferSyntax}) {
        syntaxes.push_back(uid);
    }
    return syntaxes;
}

std::set<std::string> AddressesOf(const std::string& host) {
    std::set<std::string> addresses;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A name that does not resolve gives an empty set.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        // NI_NUMERICHOST yields address text, not a name; an address that cannot be converted is
        // skipped, and the set drops duplicates.
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) == 0) {
            addresses.insert(text);
        }
    }
    ::freeaddrinfo(found);
    return addresses;
}

}  // namespace corvane::online
