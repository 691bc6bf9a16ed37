#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace corvane {

// A field of a --scan line, valid UTF-8, with what could break the line
// apart made visible: backslash, tab, line feed and carriage return as
// \\ \t \n \r, other control characters (C0, DEL and C1) as \xHH, and
// bytes that are not UTF-8 as \xHH too. Other text stays as it is.
std::string EscapeField(const std::string& field);

// One tab-separated --scan line, every field escaped.
void PrintLine(std::ostream& out, const std::vector<std::string>& fields);

}  // namespace corvane
