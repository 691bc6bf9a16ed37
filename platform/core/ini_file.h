#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform {

// Keys of an INI file by section, names compared as written. Lines starting
// with ';' or '#' are comments; blanks around names and values are dropped.
class IniFile {
  public:
    static IniFile Load(const std::string& path);  // a missing file is empty
    std::optional<std::string> Value(const std::string& section, const std::string& key) const;

  private:
    std::map<std::string, std::map<std::string, std::string>> sections_;
};

}  // namespace platform
