#pragma once

#include <initializer_list>
#include <ostream>
#include <string>

namespace corvane {

// A field of a --scan line with what could break the line apart made
// visible: backslash, tab, line feed and carriage return as \\ \t \n \r,
// other control bytes as \xHH. Other bytes (UTF-8 text) stay as they are.
std::string EscapeField(const std::string& field);

// One tab-separated --scan line, every field escaped.
void PrintLine(std::ostream& out, std::initializer_list<std::string> fields);

}  // namespace corvane
