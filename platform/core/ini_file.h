#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform {

// Keys of an INI file by section, names compared as written. Lines starting
// with ';' or '#' are comments; blanks around names and values are dropped.
class IniFile {
  public:
    // A missing file is empty; one that is there but cannot be read to its
    // end is empty too, and says why in error().
    static IniFile Load(const std::string& path);
    std::optional<std::string> Value(const std::string& section, const std::string& key) const;
    int error() const { return error_; }  // 0, or the errno of the failed read

  private:
    std::map<std::string, std::map<std::string, std::string>> sections_;
    int error_ = 0;
};

}  // namespace platform
