#include "common/update/update_settings.h"

#include <filesystem>

#include "platform/core/ini_file.h"
#include "platform/core/program_files.h"

namespace update {

UpdateSettings LoadUpdateSettings(const std::string& path) {
    const platform::IniFile ini = platform::IniFile::Load(path);
    UpdateSettings settings;
    auto take = [&](const char* key, std::string& field) {
        if (auto value = ini.Value("update", key)) field = *value;
    };
    take("web_server", settings.webServer);
    take("ftp_server", settings.ftpServer);
    take("ftp_user", settings.ftpUser);
    take("ftp_password", settings.ftpPassword);
    take("public_key", settings.publicKey);
    while (!settings.webServer.empty() && settings.webServer.back() == '/')
        settings.webServer.pop_back();
    while (!settings.ftpServer.empty() && settings.ftpServer.back() == '/')
        settings.ftpServer.pop_back();
    return settings;
}

std::string SettingsPath(const std::string& programFolder) {
    const std::filesystem::path beside = std::filesystem::path(programFolder) / kSettingsFile;
    std::error_code error;
    if (std::filesystem::exists(beside, error)) return beside.string();
    return (std::filesystem::path(platform::InstalledDataFolder()) / kSettingsFile).string();
}

}  // namespace update
