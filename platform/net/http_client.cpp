#include "net/http_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <sstream>

namespace platform {
namespace {

std::size_t Append(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

int Progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    return flag && flag->load() ? 1 : 0;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

HttpAnswer HttpGetText(const std::string& url, const std::atomic<bool>* cancel,
                       long timeoutSeconds) {
    static CurlGlobal global;
    HttpAnswer answer;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        answer.error = "cannot start a transfer";
        return answer;
    }
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE, 1L << 20);
    const CURLcode result = curl_easy_perform(curl.get());
    if (result != CURLE_OK) {
        answer.error = curl_easy_strerror(result);
        return answer;
    }
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.status < 200 || answer.status > 299) {
        answer.error = "HTTP status " + std::to_string(answer.status);
        return answer;
    }
    answer.body = body;
    std::istringstream text(body);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        answer.lines.push_back(line);
    }
    answer.ok = true;
    return answer;
}

}  // namespace platform

namespace platform {
namespace {

struct FtpTarget {
    std::FILE* file;
    const std::atomic<bool>* cancel;
    const std::function<void(std::uint64_t)>* onBytes;
    std::uint64_t received = 0;
};

std::size_t WriteFile(char* data, std::size_t size, std::size_t count, void* target) {
    auto* t = static_cast<FtpTarget*>(target);
    if (t->cancel && t->cancel->load()) return 0;
    const std::size_t written = std::fwrite(data, size, count, t->file) * size;
    t->received += written;
    if (*t->onBytes) (*t->onBytes)(t->received);
    return written;
}

}  // namespace

std::string FtpDownload(const std::string& url, const std::string& user,
                        const std::string& password, const std::string& localPath,
                        const std::atomic<bool>* cancel,
                        const std::function<void(std::uint64_t)>& onBytes) {
    static CurlGlobal global;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return "cannot start a transfer";
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(localPath.c_str(), "wb"),
                                                            std::fclose);
    if (!file) return "cannot create " + localPath;
    FtpTarget target{file.get(), cancel, &onBytes};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    if (!user.empty()) {
        curl_easy_setopt(curl.get(), CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, password.c_str());
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteFile);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    const CURLcode result = curl_easy_perform(curl.get());
    if (std::fflush(file.get()) != 0) return "cannot write " + localPath;
    if (result != CURLE_OK) return curl_easy_strerror(result);
    return std::string();
}

}  // namespace platform
