// uid, read, write and read-sector: the card road and single blocks.
#include <algorithm>
#include <memory>

#include "access_bits.h"
#include "arguments.h"
#include "block_table.h"
#include "card_actions.h"
#include "card_session.h"
#include "card_wait.h"
#include "context.h"
#include "failure.h"
#include "hex_text.h"
#include "tovi.h"
#include "trailer_readback.h"

namespace tovi::cli {
namespace {

struct BlockArgs {
    KeyChoice key;
    std::string block;
    std::string data;
    bool force = false;
    bool permanent = false;
};

void run_uid(Context& context, bool wait) {
    context.connect();
    CardSession session(context.connection->reader());
    if (wait) {
        wait_for_card(session, context.out);
    } else {
        session.select();
    }
    context.out.result(Json{{"uid", session.serial()}}, session.serial() + "\n");
}

void run_read(Context& context, const BlockArgs& args) {
    const Number block = parse_block(args.block);
    if (block.value == 0) {
        throw UsageError("BLOCK " + block.typed +
                         ": the reader reads no block 0 (the manufacturer's); `tovi uid` prints "
                         "the card's UID");
    }
    const Key key = args.key.parsed();
    context.connect();
    CardSession session(context.connection->reader());
    session.authenticate(sector_of(block.as_int()), args.key.type(), key);
    const Block content = session.read(block.as_int());
    context.out.result(Json{{"block", block.value}, {"data", to_hex(content)}},
                       block_row(block.as_int(), content, true, ""));
}

void run_write(Context& context, const BlockArgs& args) {
    const Number block = parse_block(args.block);
    const Key key = args.key.parsed();
    const Block content = parse_block_data(args.data);
    check_block_write(block, content, args.force);
    check_trailer_bits(block, content, args.permanent);
    context.connect();
    CardSession session(context.connection->reader());
    write_block(session, block, content, args.key.type(), key, args.force);
    context.out.result(Json{{"block", block.value}, {"written", to_hex(content)}},
                       "block " + block.typed + " written\n");
}

void run_read_sector(Context& context, const KeyChoice& choice, const std::string& typed) {
    const int sector = parse_sector(typed).as_int();
    const Key key = choice.parsed();
    context.connect();
    CardSession session(context.connection->reader());
    session.authenticate(sector, choice.type(), key);
    CardImage image;
    image.uid = session.uid();
    Json blocks = Json::array();
    std::vector<int> statuses(4, 0);
    for (int i = 0; i < 4; ++i) {
        const int block = first_block(sector) + i;
        // The reader reads no block 0: say so rather than sending a request it refuses.
        const int code = block == 0 ? TOVI_E_RANGE : session.try_read(block, image.blocks[block]);
        image.known[block] = code == TOVI_OK;
        statuses[i] = code;
        Json entry{{"block", block}};
        entry["data"] = code == TOVI_OK ? Json(to_hex(image.blocks[block])) : Json(nullptr);
        if (code != TOVI_OK)
            entry["error"] =
                block == 0 ? "the reader reads no block 0" : session.reader().text(code);
        blocks.push_back(entry);
    }
    std::string text = "sector " + std::to_string(sector) + " (key " + key_name(choice.type()) +
                       " " + to_hex(key) + ")\n";
    for (int i = 0; i < 4; ++i) {
        const int block = first_block(sector) + i;
        std::string access = block_access_column(image, block);
        if (block == 0) access = "the reader reads no block 0";
        if (block != 0 && !image.known[block])
            access = "unreadable: " + session.reader().text(statuses[i]);
        text += block_row(block, image.blocks[block], image.known[block], access);
    }
    Json document{{"sector", sector}, {"blocks", blocks}};
    if (image.known[trailer_of(sector)]) {
        document["access_bits"] = trailer_access_bits_text(image.blocks[trailer_of(sector)]);
    }
    context.out.result(document, text);
}

}  // namespace

void check_block_write(const Number& block, const Block& content, bool force) {
    if (block.value == 0) {
        throw UsageError("block 0 holds the card's serial number and is never written");
    }
    if (!is_trailer(block.as_int())) return;
    if (!force) {
        throw UsageError("block " + block.typed +
                         " is a sector trailer (keys and access bits): give --force to write it, "
                         "or use `tovi keys` / `tovi access`");
    }
    const AccessBits bits{content[6], content[7], content[8], content[9]};
    if (!decode_access_bits(bits)) {
        throw UsageError("block " + block.typed + ": the access bits " + access_bits_text(bits) +
                         " are inconsistent and would block the sector for good");
    }
}

void check_trailer_bits(const Number& block, const Block& content, bool permanent) {
    if (!is_trailer(block.as_int())) return;
    const auto codes = trailer_access_codes(content);
    if (!codes || permanent || access_bits_writable((*codes)[3])) return;
    throw UsageError("block " + block.typed + ": the access bits " +
                     access_bits_text(AccessBits{content[6], content[7], content[8], content[9]}) +
                     " make the trailer permanently unwritable (" +
                     (trailer_frozen((*codes)[3]) ? "keys and access bits" : "access bits") +
                     " could never be changed again); give --permanent as well to write them");
}

namespace {

Key key_in(const Block& block, int first) {
    Key key{};
    std::copy_n(block.begin() + first, key.size(), key.begin());
    return key;
}

// A trailer the card takes part by part: the parts this key may not write are refused before
// the write, and the trailer is read back after it, naming any part the card kept.
void write_trailer(CardSession& session, int trailer, const Block& content, KeyType type,
                   const Key& key) {
    const int sector = sector_of(trailer);
    const std::string step = "write block " + std::to_string(trailer);
    const Block now = session.read(trailer);
    const auto codes = trailer_access_codes(now);
    // Key A never reads back, key B only where the bits let it: a part is left alone only when
    // it is known to stay the same.
    TrailerParts wanted;
    wanted.key_a = !(type == KeyType::a && key_in(content, 0) == key);
    wanted.bits =
        !std::equal(now.begin() + card::kAccessBitsOffset, now.begin() + card::kKeyBOffset,
                    content.begin() + card::kAccessBitsOffset);
    const bool b_shown = codes && key_b_readable((*codes)[3]);
    wanted.key_b = b_shown ? key_in(now, 10) != key_in(content, 10)
                           : !(type == KeyType::b && key_in(content, 10) == key);
    refuse_unwritable(now, type, wanted, step);
    session.write(trailer, content);
    confirm_trailer(session.reader(), sector, content, step);
}

}  // namespace

void write_block(CardSession& session, const Number& block, const Block& content, KeyType type,
                 const Key& key, bool force) {
    check_block_write(block, content, force);
    session.authenticate(sector_of(block.as_int()), type, key);
    if (is_trailer(block.as_int())) {
        write_trailer(session, block.as_int(), content, type, key);
        return;
    }
    session.write(block.as_int(), content);
}

void add_card_commands(CLI::App& app, Context& context, Commands& commands) {
    auto* uid =
        add_command(app, "uid", "find the card and print its serial number (UID)", "tovi uid");
    auto wait = std::make_shared<bool>(false);
    uid->add_flag("--wait", *wait, "ask until a card answers (Ctrl-C stops)");
    commands.push_back({uid, [&context, wait] { run_uid(context, *wait); }});

    auto read_args = std::make_shared<BlockArgs>();
    auto* read = add_command(app, "read", "read one block (1-63) as hex and ASCII", "tovi read 4");
    read->add_option("BLOCK", read_args->block, "block number, 1-63 (decimal or 0x hex)")
        ->required();
    add_key_options(*read, read_args->key);
    commands.push_back({read, [&context, read_args] { run_read(context, *read_args); }});

    auto write_args = std::make_shared<BlockArgs>();
    auto* write =
        add_command(app, "write", "write one block; never block 0, trailers only with --force",
                    "tovi write 4 00112233445566778899AABBCCDDEEFF");
    write->add_option("BLOCK", write_args->block, "block number, 1-63 (decimal or 0x hex)")
        ->required();
    write->add_option("DATA", write_args->data, "16 bytes as 32 hex digits")->required();
    write->add_flag("--force", write_args->force,
                    "allow writing a sector trailer (refused where the key may not write a part "
                    "it changes; read back after)");
    write->add_flag("--permanent", write_args->permanent,
                    "with --force: also access bits that leave the trailer unwritable for good");
    add_key_options(*write, write_args->key);
    commands.push_back({write, [&context, write_args] { run_write(context, *write_args); }});

    auto sector_args = std::make_shared<BlockArgs>();
    auto* sector =
        add_command(app, "read-sector", "read the four blocks of a sector with their access bits",
                    "tovi read-sector 1");
    sector->add_option("SECTOR", sector_args->block, "sector number, 0-15")->required();
    add_key_options(*sector, sector_args->key);
    commands.push_back({sector, [&context, sector_args] {
                            run_read_sector(context, sector_args->key, sector_args->block);
                        }});
}

}  // namespace tovi::cli
