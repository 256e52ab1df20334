/*
 * Turns the text that command-line binary tools print into sets and maps that tests can compare.
 * run_command collects a tool's whole output as one string; the parse functions take such a
 * string, split it with lines_of and pick out entries by pattern or by field, while
 * read_def_exports reads its file directly. Lines that match nothing are skipped without an error,
 * so a changed listing format shows up as missing entries. Only parse_pe_exports carries state
 * from one line to the next.
 */
#include "binary_listing.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace tovi::exports {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // A listing with CRLF line ends would otherwise keep the carriage return, and blank()
        // would not count such an empty line as blank.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool blank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

std::string run_command(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string output;
    std::array<char, 4096> chunk{};
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0;) {
        output.append(chunk.data(), n);
    }
    // release() gives up the pointer first, so that the deleter does not close the pipe a second
    // time. The explicit close is needed for the exit status, which the deleter would drop.
    const int status = ::pclose(pipe.release());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    return output;
}

PeExports parse_pe_exports(const std::string& listing) {
    static const std::regex file_format(R"(file format (\S+))");
    static const std::regex module_name(R"(^Name\s+[0-9A-Fa-f]+\s+(\S+)\s*$)");
    static const std::regex address_header(R"(^Export Address Table -- Ordinal Base (\d+))");
    static const std::regex address_entry(R"(^\s*\[\s*\d+\]\s*\+base\[\s*(\d+)\])");
    static const std::regex name_entry(R"(^\s*\[\s*(\d+)\]\s+(\S+)\s*$)");

    // The section being read. Entries count only in their own section, so a bracketed line or a
    // Name line elsewhere is not taken; a blank line after the first name ends the name table.
    enum class Where { before, directory, addresses, names, after } where = Where::before;
    PeExports exports;
    int base = 0;
    bool names_are_ordinals = false;  // newer objdump prints ordinals, older ones indices
    std::smatch m;
    for (const auto& line : lines_of(listing)) {
        if (exports.file_format.empty() && std::regex_search(line, m, file_format)) {
            exports.file_format = m[1];
        }
        if (line.rfind("There is an export table", 0) == 0) {
            where = Where::directory;
        } else if (std::regex_search(line, m, address_header)) {
            base = std::stoi(m[1]);
            where = Where::addresses;
        } else if (line.rfind("[Ordinal/Name Pointer] Table", 0) == 0) {
            names_are_ordinals = line.find("Ordinal Base") != std::string::npos;
            where = Where::names;
        } else if (where == Where::directory && std::regex_search(line, m, module_name)) {
            exports.module_name = m[1];
        } else if (where == Where::addresses && std::regex_search(line, m, address_entry)) {
            exports.addressed.insert(std::stoi(m[1]));
        } else if (where == Where::names && std::regex_search(line, m, name_entry)) {
            const int number = std::stoi(m[1]);
            // An index counts from the ordinal base: with base 1, index 19 becomes ordinal 20. A
            // number that is already an ordinal is taken as it is.
            exports.named.emplace(m[2], names_are_ordinals ? number : base + number);
        } else if (where == Where::names && blank(line) && !exports.named.empty()) {
            where = Where::after;
        }
    }
    return exports;
}

std::vector<std::string> parse_pe_imports(const std::string& listing) {
    static const std::regex dll_name(R"(^\s*DLL Name:\s*(\S+))");
    std::vector<std::string> imports;
    std::smatch m;
    for (const auto& line : lines_of(listing)) {
        if (std::regex_search(line, m, dll_name)) imports.push_back(m[1]);
    }
    return imports;
}

std::set<std::string> parse_dynamic_symbols(const std::string& listing) {
    std::set<std::string> symbols;
    for (const auto& line : lines_of(listing)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        // Without an '@', find gives npos and the whole name is kept; foo@@V1 becomes foo.
        symbols.insert(name.substr(0, name.find('@')));  // drop any symbol version
    }
    return symbols;
}

std::set<std::string> parse_relocated_symbols(const std::string& listing) {
    // offset, info, type, the symbol's value, then its name and "+ addend".
    static const std::regex entry(R"(^[0-9a-f]+\s+[0-9a-f]+\s+R_\w+\s+[0-9a-f]+\s+([^\s@]+))");
    std::set<std::string> symbols;
    std::smatch m;
    for (const auto& line : lines_of(listing)) {
        // A relative relocation has no symbol name after its value, so it does not match.
        if (std::regex_search(line, m, entry)) symbols.insert(m[1]);
    }
    return symbols;
}

std::map<std::string, int> read_def_exports(const std::string& path) {
    static const std::regex entry(R"(^\s*([A-Za-z_][A-Za-z_0-9]*)\s+@(\d+))");
    std::ifstream in(path);
    // An unreadable file throws, since an empty map would look like a file with no exports.
    if (!in) throw std::runtime_error("cannot read " + path);
    std::map<std::string, int> exports;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, entry)) exports.emplace(m[1], std::stoi(m[2]));
    }
    return exports;
}

}  // namespace tovi::exports
