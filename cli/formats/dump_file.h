// The dump formats, found by a file's name or by its content: raw (.bin, .mfd, .dump),
// emulator (.eml), JSON (.json) and MIFARE Classic Tool (.mct).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "card_image.h"
#include "parsed.h"

namespace tovi::cli {

enum class DumpFormat { raw, eml, json, mct };

// By the name's extension, in either case; nullopt for any other name.
std::optional<DumpFormat> format_for_path(const std::string& path);
// By what the content looks like: "{" JSON, "+Sector:" MCT, 1024 bytes raw, else emulator.
DumpFormat format_for_content(std::string_view content);
const char* format_name(DumpFormat format);

Parsed<CardImage> read_dump(DumpFormat format, std::string_view content);
std::string write_dump(DumpFormat format, const CardImage& image);

// A dump file of any format: the name's extension decides, or with none known the content.
struct DumpRead {
    DumpFormat format;
    Parsed<CardImage> image;
};
DumpRead read_any_dump(const std::string& path, std::string_view content);

}  // namespace tovi::cli
