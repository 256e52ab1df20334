#include "eml_dump.h"

#include "hex_text.h"

namespace tovi::cli {

Parsed<CardImage> read_eml_dump(std::string_view text) {
    CardImage image;
    int block = 0;
    std::size_t line_number = 0;
    while (!text.empty()) {
        const std::string_view line = take_line(text);
        ++line_number;
        if (line.empty() && block == kBlockCount) continue;
        const auto content = parse_hex_array<Block>(line);
        if (!content || block == kBlockCount) {
            return Parsed<CardImage>::fail("line " + std::to_string(line_number) +
                                           (block == kBlockCount
                                                ? ": more than 64 blocks"
                                                : ": not a block of 32 hex digits"));
        }
        image.blocks[block] = *content;
        image.known[block] = true;
        ++block;
    }
    if (block != kBlockCount) {
        return Parsed<CardImage>::fail("an .eml dump holds 64 lines, not " + std::to_string(block));
    }
    image.uid = Uid{image.blocks[0][0], image.blocks[0][1], image.blocks[0][2], image.blocks[0][3]};
    return Parsed<CardImage>::ok(image);
}

std::string write_eml_dump(const CardImage& image) {
    std::string text;
    for (int block = 0; block < kBlockCount; ++block) {
        text += to_hex(image.blocks[block]) + "\n";
    }
    return text;
}

}  // namespace tovi::cli
