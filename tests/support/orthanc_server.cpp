/*
 * Runs Orthanc as a LocalServer, using a JSON configuration written into its own temporary folder.
 * Both its ports come from FreePort. The configuration requires HTTP authentication for one user,
 * refuses remote access, loads the DICOMweb plugin and registers two modalities at movePort.
 * LocalServer waits on the DICOM port and the constructor then waits on the HTTP port, so both are
 * up when it returns. Upload posts a file's bytes to the REST API with the same credentials.
 */
#include "tests/support/orthanc_server.h"

#include <curl/curl.h>

#include <fstream>
#include <iterator>

namespace testing_support {

// folder_ is declared before server_, so the folder exists before the configuration is written. It
// is also destroyed after server_, so Orthanc is stopped before its storage is removed.
OrthancServer::OrthancServer(int movePort)
    : dicomPort_(FreePort()), httpPort_(FreePort()), movePort_(movePort) {
    // Storage and index share one directory.
    const std::string storage = folder_.File("storage");
    std::ofstream(folder_.File("orthanc.json"))
        << "{\n"
           "  \"Name\": \"CorvaneTests\",\n"
           "  \"StorageDirectory\": \""
        << storage << "\",\n  \"IndexDirectory\": \"" << storage
        << "\",\n"
           "  \"HttpPort\": "
        << httpPort_ << ",\n  \"DicomPort\": " << dicomPort_
        << ",\n"
           "  \"DicomAet\": \"ORTHANC\",\n"
           "  \"DicomCheckCalledAet\": true,\n"
           "  \"RemoteAccessAllowed\": false,\n"
           "  \"AuthenticationEnabled\": true,\n"
           "  \"RegisteredUsers\": { \""
        << kUser << "\": \"" << kPassword
        << "\" },\n"
           "  \"Plugins\": [\"/usr/lib/orthanc/libOrthancDicomWeb.so.1.7\"],\n"
           "  \"DicomWeb\": { \"Enable\": true, \"Root\": \"/dicom-web/\" },\n"
           "  \"DicomModalities\": {\n"
           "    \"corvane\": [\"CORVANE\", \"127.0.0.1\", "
        << movePort
        << "],\n"
           "    \"mover\": { \"AET\": \"MOVER\", \"Host\": \"127.0.0.1\", \"Port\": "
        << movePort << ", \"AllowGet\": false }\n  }\n}\n";
    server_ = std::make_unique<LocalServer>(
        std::vector<std::string>{"/usr/sbin/Orthanc", "--logdir=" + folder_.path().string(),
                                 folder_.File("orthanc.json")},
        dicomPort_);
    WaitUntilAccepts(httpPort_);
}

std::string OrthancServer::Node() const {
    return "ORTHANC@127.0.0.1:" + std::to_string(dicomPort_);
}

std::string OrthancServer::WebUrl() const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + "/dicom-web";
}

// Reads the whole file into memory, so a missing file gives an empty body that is still posted.
// Only HTTP 200 counts as taken.
bool OrthancServer::Upload(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    const std::string url = "http://127.0.0.1:" + std::to_string(httpPort_) + "/instances";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, kUser);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, kPassword);
    // POSTFIELDS does not copy the data, and body outlives curl_easy_perform. The explicit size
    // lets bytes after a NUL go out too.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return result == CURLE_OK && status == 200;
}

}  // namespace testing_support
