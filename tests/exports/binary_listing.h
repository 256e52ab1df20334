// Reads the symbol tables of built libraries from the listings of objdump and nm, and the
// module definition file, into plain maps that the tests compare with the export table.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tovi::exports {

struct PeExports {
    std::string file_format;           // "pei-x86-64" or "pei-i386"
    std::string module_name;           // the name the export directory gives itself
    std::map<std::string, int> named;  // exported name -> ordinal
    std::set<int> addressed;           // every ordinal with an entry in the address table
};

// Runs a shell command and returns its standard output; throws when it does not exit 0.
std::string run_command(const std::string& command);

// The export directory of an `objdump -p` listing of a PE file.
PeExports parse_pe_exports(const std::string& listing);
// The "DLL Name" of every import descriptor of an `objdump -p` listing.
std::vector<std::string> parse_pe_imports(const std::string& listing);
// The defined dynamic symbols of an `nm -D --defined-only` listing.
std::set<std::string> parse_dynamic_symbols(const std::string& listing);
// The symbols named by the relocations of a `readelf -rW` listing (versions dropped): what
// the object's code reaches through the PLT or the GOT.
std::set<std::string> parse_relocated_symbols(const std::string& listing);
// The EXPORTS of a module definition file, name -> ordinal.
std::map<std::string, int> read_def_exports(const std::string& path);

}  // namespace tovi::exports
