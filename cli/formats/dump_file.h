// Picks the dump format from a file name: .bin and .mfd raw, .eml text lines, .json JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "card_image.h"
#include "parsed.h"

namespace tovi::cli {

enum class DumpFormat { raw, eml, json };

// By the name's extension, in either case; nullopt for any other name.
std::optional<DumpFormat> format_for_path(const std::string& path);
const char* format_name(DumpFormat format);

Parsed<CardImage> read_dump(DumpFormat format, std::string_view content);
std::string write_dump(DumpFormat format, const CardImage& image);

}  // namespace tovi::cli
