/*
 * Fetches the manifest and its signature from the web server and hands both, with the current time
 * in seconds since 1970, to AcceptRelease. Both requests are made whatever the first one answers.
 * A failed request is passed on as empty text, which AcceptRelease refuses as unsigned.
 */
#include "common/update/signed_release.h"

#include <chrono>

#include "platform/net/http_client.h"

namespace update {

SignedRelease FetchSignedRelease(const UpdateSettings& settings, const version::Version& installed,
                                 const std::atomic<bool>* cancel) {
    const std::string url = settings.webServer + kManifestPath;
    const platform::HttpAnswer manifest = platform::HttpGetText(url, cancel);
    const platform::HttpAnswer signature = platform::HttpGetText(url + kSignatureSuffix, cancel);
    SignedRelease release;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    release.refusal = AcceptRelease(
        settings.publicKeys, manifest.ok ? manifest.body : "", signature.ok ? signature.body : "",
        installed, std::chrono::duration_cast<std::chrono::seconds>(now).count(), release.manifest);
    return release;
}

}  // namespace update
