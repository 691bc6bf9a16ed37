#include "update/update_settings.h"

#include "core/ini_file.h"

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

}  // namespace update
