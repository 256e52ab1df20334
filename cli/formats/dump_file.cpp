/*
 * Picks one of four dump formats and passes the content to that format's reader or writer.
 * read_any_dump lets the path decide and falls back on the content; the chosen format comes back
 * beside the parse result, so a caller has it even when parsing failed. A new format needs a place
 * in both detection functions and in each switch.
 */
#include "dump_file.h"

#include <algorithm>
#include <cctype>

#include "eml_dump.h"
#include "json_dump.h"
#include "mct_dump.h"
#include "raw_dump.h"

namespace tovi::cli {

std::optional<DumpFormat> format_for_path(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: dumps.v2/card has no extension, while
    // dumps.v2/card.MFD gives mfd.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::nullopt;
    }
    std::string extension = path.substr(dot + 1);
    // Through unsigned char, because tolower is undefined for the negative values that a non-ASCII
    // name can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "bin" || extension == "mfd" || extension == "dump") return DumpFormat::raw;
    if (extension == "eml") return DumpFormat::eml;
    if (extension == "json") return DumpFormat::json;
    if (extension == "mct") return DumpFormat::mct;
    return std::nullopt;
}

DumpFormat format_for_content(std::string_view content) {
    // The size is tested first because raw bytes may happen to begin like one of the text formats.
    if (content.size() == static_cast<std::size_t>(kImageSize)) return DumpFormat::raw;
    const std::size_t start = content.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos) {
        if (content[start] == '{') return DumpFormat::json;
        if (content.substr(start, 8) == "+Sector:") return DumpFormat::mct;
    }
    // Empty content ends here too, and the .eml reader then refuses it for holding 0 blocks.
    return DumpFormat::eml;
}

const char* format_name(DumpFormat format) {
    switch (format) {
        case DumpFormat::raw:
            return "raw";
        case DumpFormat::eml:
            return "eml";
        case DumpFormat::mct:
            return "mct";
        case DumpFormat::json:
            break;
    }
    return "json";
}

Parsed<CardImage> read_dump(DumpFormat format, std::string_view content) {
    switch (format) {
        case DumpFormat::raw:
            return read_raw_dump(content);
        case DumpFormat::eml:
            return read_eml_dump(content);
        case DumpFormat::mct:
            return read_mct_dump(content);
        case DumpFormat::json:
            break;
    }
    return read_json_dump(content);
}

std::string write_dump(DumpFormat format, const CardImage& image) {
    switch (format) {
        case DumpFormat::raw:
            return write_raw_dump(image);
        case DumpFormat::eml:
            return write_eml_dump(image);
        case DumpFormat::mct:
            return write_mct_dump(image);
        case DumpFormat::json:
            break;
    }
    return write_json_dump(image);
}

DumpRead read_any_dump(const std::string& path, std::string_view content) {
    const DumpFormat format = format_for_path(path).value_or(format_for_content(content));
    return DumpRead{format, read_dump(format, content)};
}

}  // namespace tovi::cli
