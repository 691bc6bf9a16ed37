#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/oflist.h>
#include <dcmtk/ofstd/ofstring.h>

#include <set>
#include <string>

namespace corvane::online {

// DCMTK's log kept to fatal errors: its messages never reach the terminal.
void QuietDcmtkLog();

// The uncompressed transfer syntaxes, for commands.
OFList<OFString> PlainSyntaxes();

// Every syntax the reader decodes, for the images a retrieve brings.
OFList<OFString> ImageSyntaxes();

// The numeric addresses a host name stands for.
std::set<std::string> AddressesOf(const std::string& host);

}  // namespace corvane::online
