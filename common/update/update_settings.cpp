#include "common/update/update_settings.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/core/ini_file.h"
#include "platform/core/program_files.h"

namespace update {

std::vector<std::string> BuiltInReleaseKeys() {
    const std::string key = CORVANE_RELEASE_PUBLIC_KEY;
    if (key.empty()) return {};
    return {key};
}

UpdateSettings LoadUpdateSettings(const std::string& path, std::vector<std::string> builtInKeys) {
    UpdateSettings settings;
    settings.publicKeys = std::move(builtInKeys);
    const platform::IniFile ini = platform::IniFile::Load(path);
    // A file that is there but cannot be read is said, never taken for the
    // defaults: its keys and servers are what the site chose.
    if (ini.error() != 0) {
        settings.error = "Cannot read " + path + " (" + std::strerror(ini.error()) +
                         "); ask whoever installed Corvane to make it readable";
        return settings;
    }
    auto take = [&](const char* key, std::string& field) {
        if (auto value = ini.Value("update", key)) field = *value;
    };
    take("web_server", settings.webServer);
    take("ftp_server", settings.ftpServer);
    take("ftp_user", settings.ftpUser);
    take("ftp_password", settings.ftpPassword);
    std::string added;
    take("public_key", added);
    std::replace(added.begin(), added.end(), ',', ' ');
    std::istringstream keys(added);
    for (std::string key; keys >> key;) settings.publicKeys.push_back(key);
    while (!settings.webServer.empty() && settings.webServer.back() == '/')
        settings.webServer.pop_back();
    while (!settings.ftpServer.empty() && settings.ftpServer.back() == '/')
        settings.ftpServer.pop_back();
    return settings;
}

std::string SettingsPath(const std::string& programFolder) {
    const std::filesystem::path beside = std::filesystem::path(programFolder) / kSettingsFile;
    // Anything by that name beside the program is its settings, a link that
    // loops or leads nowhere included: reading it then says what is wrong,
    // rather than the installed defaults being taken in its place.
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(beside, error)))
        return beside.string();
    return (std::filesystem::path(platform::InstalledDataFolder()) / kSettingsFile).string();
}

}  // namespace update
