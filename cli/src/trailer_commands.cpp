// keys and access: changing a sector trailer, with the checks that keep a sector usable.
#include <algorithm>
#include <memory>

#include "access_bits.h"
#include "arguments.h"
#include "card_actions.h"
#include "card_session.h"
#include "context.h"
#include "failure.h"
#include "hex_text.h"
#include "tovi.h"
#include "trailer_readback.h"

namespace tovi::cli {
namespace {

const char* trailer_step(int step) {
    switch (step) {
        case TOVI_STEP_LOAD_KEY:
            return "key load";
        case TOVI_STEP_REQUEST:
            return "request";
        case TOVI_STEP_ANTICOLL:
            return "anticollision";
        case TOVI_STEP_SELECT:
            return "select";
        case TOVI_STEP_AUTH:
            return "authentication";
        case TOVI_STEP_READ:
            return "trailer read";
        case TOVI_STEP_WRITE:
            return "trailer write";
        default:
            return "unknown step";
    }
}

struct KeysArgs {
    KeyChoice key;
    std::string sector;
    std::string new_a;
    std::string new_b;
};

void run_keys(Context& context, const KeysArgs& args) {
    const int sector = parse_sector(args.sector).as_int();
    const Key key = args.key.parsed();
    const Key new_a = parse_key(args.new_a, "--new-a");
    const Key new_b = parse_key(args.new_b, "--new-b");
    context.connect();
    change_keys(context.connection->reader(), sector, args.key.type(), key, new_a, new_b);
    const std::string a = to_hex(new_a), b = to_hex(new_b);
    context.out.result(Json{{"sector", sector}, {"key_a", a}, {"key_b", b}},
                       "sector " + std::to_string(sector) + ": key A " + a + ", key B " + b + "\n");
}

struct AccessArgs {
    KeyChoice key;
    std::string sector;
    std::string bits;
    std::string key_a;
    std::string key_b;
    bool force = false;
};

void run_access(Context& context, const AccessArgs& args) {
    const int sector = parse_sector(args.sector).as_int();
    const Key key = args.key.parsed();
    // Bytes 6 to 8, as `acl` takes them, keep the card's byte 9 (it rules no access).
    const std::string typed = strip_separators(args.bits);
    const bool keep_user_byte = typed.size() == 6;
    const auto bits = parse_access_bits(keep_user_byte ? typed + "69" : typed);
    if (!bits) {
        throw UsageError(
            "BITS: access bits are 6 or 8 hex digits (trailer bytes 6 to 8, or 6 to "
            "9), not \"" +
            args.bits + "\"");
    }
    check_access_bits(*bits, sector, args.force);
    std::optional<Key> key_a, key_b;
    if (!args.key_a.empty()) key_a = parse_key(args.key_a, "--key-a");
    if (!args.key_b.empty()) key_b = parse_key(args.key_b, "--key-b");
    require_key_a(key_a, args.key.type());
    context.connect();
    const AccessChange change =
        change_access_bits(context.connection->reader(), sector, *bits, args.key.type(), key, key_a,
                           key_b, args.force, keep_user_byte);
    context.out.result(
        Json{{"sector", sector}, {"before", change.before}, {"access_bits", change.after}},
        "sector " + std::to_string(sector) + ": access bits " + change.before + " -> " +
            change.after + "\n");
}

}  // namespace

void change_keys(const ReaderLink& reader, int sector, KeyType type, const Key& key,
                 const Key& new_a, const Key& new_b) {
    const std::string step = "change the keys of sector " + std::to_string(sector);
    const auto failed_at = [&step](int at) {
        return Refused(step, at, "failed at step " + std::to_string(at) + ", " + trailer_step(at));
    };
    // The card would keep the keys this key may not write and still report success: look first.
    Block wanted{};
    CardSession session(reader);
    if (session.try_authenticate(sector, type, key) != TOVI_OK) throw failed_at(TOVI_STEP_AUTH);
    if (session.try_read(trailer_of(sector), wanted) != TOVI_OK) throw failed_at(TOVI_STEP_READ);
    refuse_unwritable(wanted, type, {true, false, true}, step);
    int failed_step = 0;
    const int result = tovi_reader_change_keys(reader.handle, key_mode(type), sector, key.data(),
                                               new_a.data(), new_b.data(), &failed_step);
    if (result != TOVI_OK) throw failed_at(failed_step);
    std::copy(new_a.begin(), new_a.end(), wanted.begin());
    std::copy(new_b.begin(), new_b.end(), wanted.begin() + card::kKeyBOffset);
    confirm_trailer(reader, sector, wanted, step);
}

std::string keys_change_refusal(const ReaderLink& reader, int sector, KeyType type,
                                const Key& key) {
    const std::string where = " in sector " + std::to_string(sector);
    CardSession session(reader);
    session.authenticate(sector, type, key);
    Block trailer{};
    if (session.try_read(trailer_of(sector), trailer) != TOVI_OK) {
        // Every code lets key B read the access bits, except those where key B is readable.
        if (type == KeyType::b)
            return std::string("Not with key B") + where + ": " + kKeyBReadableNote;
        return "the card does not let key A read the trailer" + where;
    }
    const auto codes =
        decode_access_bits(AccessBits{trailer[6], trailer[7], trailer[8], trailer[9]});
    if (!codes) return "the access bits" + where + " are inconsistent: the card keeps its trailer";
    const std::string refused = parts_not_writable((*codes)[3], type, {true, false, true});
    if (refused.empty()) return "";
    const KeyType other = type == KeyType::a ? KeyType::b : KeyType::a;
    const bool other_may = parts_not_writable((*codes)[3], other, {true, false, true}).empty();
    return std::string("the access bits") + where + " do not let key " + key_name(type) +
           " write " + refused +
           (other_may ? std::string("; key ") + key_name(other) + " may change both keys"
                      : std::string("; no key may change both keys here"));
}

AccessCodes check_access_bits(const AccessBits& bits, int sector, bool force) {
    const auto codes = decode_access_bits(bits);
    const std::string what = "access bits " + access_bits_text(bits);
    if (!codes) {
        throw UsageError(what + " are inconsistent: the card would block sector " +
                         std::to_string(sector) + " for good");
    }
    if (!force && !access_bits_writable((*codes)[3])) {
        throw UsageError(what + " make the trailer permanently unwritable (" +
                         (trailer_frozen((*codes)[3]) ? "keys and access bits" : "access bits") +
                         " could never be changed again); give --force to write them anyway");
    }
    return *codes;
}

void require_key_a(const std::optional<Key>& key_a, KeyType type) {
    // Key A never reads back: it must come from the user, as -k when that is key A.
    if (!key_a && type != KeyType::a) throw UsageError("give --key-a: the card never shows key A");
}

AccessChange change_access_bits(const ReaderLink& reader, int sector, AccessBits bits, KeyType type,
                                const Key& key, std::optional<Key> key_a, std::optional<Key> key_b,
                                bool force, bool keep_user_byte) {
    check_access_bits(bits, sector, force);
    require_key_a(key_a, type);
    if (!key_a) key_a = key;
    if (!key_b && type == KeyType::b) key_b = key;

    CardSession session(reader);
    session.authenticate(sector, type, key);
    const int trailer = trailer_of(sector);
    Block content = session.read(trailer);
    const auto current = trailer_access_codes(content);
    if (!key_b) {
        // Key B comes back from the read only where the sector lets this key read it.
        if (!current || !key_b_readable((*current)[3])) {
            throw UsageError("give --key-b: sector " + std::to_string(sector) +
                             " does not let key " + key_name(type) + " read key B");
        }
        Key read_b{};
        std::copy_n(content.begin() + card::kKeyBOffset, card::kKeySize, read_b.begin());
        key_b = read_b;
    }
    // A card takes a trailer write in part and keeps the parts the key may not write, with no
    // word to the host: do not report bits as changed that the card would keep.
    const std::string step = "change the access bits of sector " + std::to_string(sector);
    refuse_unwritable(content, type, {false, true, false}, step);
    if (keep_user_byte) bits[3] = content[9];
    AccessChange change{trailer_access_bits_text(content), access_bits_text(bits)};
    std::copy(key_a->begin(), key_a->end(), content.begin());
    std::copy(bits.begin(), bits.end(), content.begin() + card::kAccessBitsOffset);
    std::copy(key_b->begin(), key_b->end(), content.begin() + card::kKeyBOffset);
    session.write(trailer, content);
    confirm_trailer(reader, sector, content, step);
    return change;
}

void add_trailer_commands(CLI::App& app, Context& context, Commands& commands) {
    auto keys_args = std::make_shared<KeysArgs>();
    auto* keys = add_command(app, "keys", "give a sector new keys A and B in one call",
                             "tovi keys 1 --new-a A0A1A2A3A4A5 --new-b B0B1B2B3B4B5");
    keys->add_option("SECTOR", keys_args->sector, "sector number, 0-15")->required();
    keys->add_option("--new-a", keys_args->new_a, "the new key A, 12 hex digits")->required();
    keys->add_option("--new-b", keys_args->new_b, "the new key B, 12 hex digits")->required();
    add_key_options(*keys, keys_args->key);
    commands.push_back({keys, [&context, keys_args] { run_keys(context, *keys_args); }});

    auto access_args = std::make_shared<AccessArgs>();
    auto* access =
        add_command(app, "access", "change a sector's access bits safely (read, check, write)",
                    "tovi access 1 7F078869");
    access->add_option("SECTOR", access_args->sector, "sector number, 0-15")->required();
    access
        ->add_option("BITS", access_args->bits,
                     "the new access bits: 8 hex digits, or 6 (bytes 6 to 8; byte 9 kept)")
        ->required();
    access->add_option("--key-a", access_args->key_a,
                       "key A to write back (default: -k when authenticating with key A)");
    access->add_option("--key-b", access_args->key_b,
                       "key B to write back (default: as read, where the sector shows it)");
    access->add_flag("--force", access_args->force,
                     "also write bits that make the trailer permanently unwritable");
    add_key_options(*access, access_args->key);
    commands.push_back({access, [&context, access_args] { run_access(context, *access_args); }});
}

}  // namespace tovi::cli
