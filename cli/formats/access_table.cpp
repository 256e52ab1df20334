#include "access_table.h"

#include <algorithm>
#include <vector>

namespace tovi::cli {
namespace {

using Row = std::vector<std::string>;

std::string who(Keys keys) {
    return keys_text(keys, KeysWording::plain);
}

// A boxed table of `rows` under `head`, each column as wide as its widest cell.
std::string boxed(const Row& head, const std::vector<Row>& rows) {
    std::vector<std::size_t> widths(head.size());
    for (std::size_t c = 0; c < head.size(); ++c) {
        widths[c] = head[c].size();
        for (const Row& row : rows) widths[c] = std::max(widths[c], row[c].size());
    }
    std::string rule = "+";
    for (std::size_t width : widths) rule += std::string(width + 2, '-') + "+";
    rule += "\n";
    const auto line = [&widths](const Row& row) {
        std::string text = "|";
        for (std::size_t c = 0; c < row.size(); ++c) {
            text += " " + row[c] + std::string(widths[c] - row[c].size(), ' ') + " |";
        }
        return text + "\n";
    };
    std::string table = rule + line(head) + rule;
    for (const Row& row : rows) table += line(row);
    return table + rule;
}

}  // namespace

std::string access_table(const AccessCodes& codes) {
    std::vector<Row> data;
    for (int block = 0; block < 3; ++block) {
        const DataRights r = data_rights(codes[block]);
        data.push_back({"block " + std::to_string(block), access_code_bits(codes[block]),
                        who(r.read), who(r.write), who(r.increment), who(r.decrement)});
    }
    const TrailerRights t = trailer_rights(codes[3]);
    const std::vector<Row> trailer = {
        {"key A", access_code_bits(codes[3]), who(t.key_a_read), who(t.key_a_write)},
        {"access bits", "", who(t.bits_read), who(t.bits_write)},
        {"key B", "", who(t.key_b_read), who(t.key_b_write)},
    };
    std::string text = boxed({"data", "code", "read", "write", "increment", "decrement"}, data);
    text += boxed({"trailer (block 3)", "code", "read", "write"}, trailer);
    if (key_b_readable(codes[3])) {
        text += std::string(kKeyBReadableNote) + "\n";
    }
    if (trailer_frozen(codes[3])) {
        text += "Nothing in the trailer can ever be written again.\n";
    } else if (!access_bits_writable(codes[3])) {
        text += "The access bits can never be changed again.\n";
    }
    return text;
}

}  // namespace tovi::cli
