// Writes release.json and release.json.sig for the update server from the
// files of a release and the publisher's Ed25519 private key.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/update/release_manifest.h"
#include "common/update/verification.h"

namespace {

// Exit codes: 2 for a usage error, 1 for a failure, 0 for success.
constexpr const char* kUsage =
    "usage: fennup-sign --key PRIVATE.pem --version MAJOR.MINOR.BUILD --server-path PATH\n"
    "                   [--expires-days N] [--document URL] [--notes TEXTFILE]\n"
    "                   --out FOLDER FILE...\n"
    "       fennup-sign --public-key PRIVATE.pem\n"
    "Writes FOLDER/release.json, naming each FILE as PATH/<its name> with its size and\n"
    "SHA-256, valid for N days (30 by default, at most 90), with the text of TEXTFILE as\n"
    "the notes "
    "Fennup shows before the install, and FOLDER/release.json.sig. The second form\n"
    "prints the public key of a private key (for CORVANE_RELEASE_PUBLIC_KEY, or for\n"
    "public_key in a site's update.ini).\n";

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// "2.3.17" is accepted. "2.3" fails the extraction, "2,3,17" fails the dot checks, and "2.3.17x"
// fails because peek must find the end.
bool ParseVersion(const std::string& text, version::Version& out) {
    char dot1 = 0, dot2 = 0;
    std::istringstream in(text);
    return (in >> out.major >> dot1 >> out.minor >> dot2 >> out.build) && dot1 == '.' &&
           dot2 == '.' && in.peek() == EOF;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The key-printing form has to be exactly two arguments; anything else goes through the full
    // parse.
    if (args.size() == 2 && args[0] == "--public-key") {
        const std::string key = update::PublicKeyOf(ReadAll(args[1]));
        if (key.empty()) {
            std::cerr << args[1] << ": not an Ed25519 private key\n";
            return 1;
        }
        std::cout << key << '\n';
        return 0;
    }
    std::string keyFile, versionText, serverPath, out;
    long days = 30;
    update::ReleaseManifest manifest;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option given last with no value falls through to the "--" branch and prints the
        // usage.
        const bool hasValue = i + 1 < args.size();
        if (a == "--key" && hasValue) {
            keyFile = args[++i];
        } else if (a == "--version" && hasValue) {
            versionText = args[++i];
        } else if (a == "--server-path" && hasValue) {
            serverPath = args[++i];
        } else if (a == "--expires-days" && hasValue) {
            // Text that is not a number gives 0, which the check below rejects.
            days = std::strtol(args[++i].c_str(), nullptr, 10);
        } else if (a == "--document" && hasValue) {
            manifest.document = args[++i];
        } else if (a == "--notes" && hasValue) {
            std::ifstream notes(args[++i], std::ios::binary);
            if (!notes) {
                std::cerr << args[i] << ": cannot be read\n";
                return 1;
            }
            manifest.notes.assign(std::istreambuf_iterator<char>(notes), {});
        } else if (a == "--out" && hasValue) {
            out = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            std::cerr << kUsage;
            return 2;
        } else {
            files.push_back(a);
        }
    }
    // Validity must be from 1 day up to kLongestValidityDays, and the version must parse as three
    // dotted numbers.
    if (keyFile.empty() || serverPath.empty() || out.empty() || files.empty() || days <= 0 ||
        days > update::kLongestValidityDays || !ParseVersion(versionText, manifest.version)) {
        std::cerr << kUsage;
        return 2;
    }
    while (!serverPath.empty() && serverPath.back() == '/') serverPath.pop_back();
    for (const std::string& file : files) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        if (error) {
            std::cerr << file << ": " << error.message() << '\n';
            return 1;
        }
        const std::string name = std::filesystem::path(file).filename().string();
        // Only the file name goes into the manifest, as both the local name and the tail of the
        // server path.
        manifest.files.push_back({serverPath + "/" + name, name, size, update::FileSha256(file)});
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Seconds since the epoch plus days × 86400; the default 30 days adds 2,592,000.
    manifest.expires = std::chrono::duration_cast<std::chrono::seconds>(now).count() + days * 86400;

    const std::string json = update::FormatReleaseManifest(manifest);
    update::ReleaseManifest check;
    // The text is parsed back before signing, so a manifest the parser rejects is never signed.
    const std::string invalid = update::ParseReleaseManifest(json, check);
    if (!invalid.empty()) {
        std::cerr << "The release cannot be signed: " << invalid << '\n';
        return 1;
    }
    // The signature covers exactly the bytes written to release.json.
    const std::string signature = update::SignEd25519(ReadAll(keyFile), json);
    if (signature.empty()) {
        std::cerr << keyFile << ": not an Ed25519 private key\n";
        return 1;
    }
    std::error_code ignored;
    // A failure here is not reported on its own; it shows up as a write failure below.
    std::filesystem::create_directories(out, ignored);
    for (const auto& [name, bytes] :
         {std::pair{"/release.json", json}, std::pair{"/release.json.sig", signature + "\n"}}) {
        std::ofstream file(out + name, std::ios::binary | std::ios::trunc);
        if (!(file << bytes).flush()) {
            std::cerr << "cannot write " << out << name << '\n';
            return 1;
        }
    }
    return 0;
}
