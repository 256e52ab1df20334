// acl: the library's access-condition report, and the encoder from per-block codes to bits.
#include <memory>

#include "access_bits.h"
#include "access_table.h"
#include "arguments.h"
#include "context.h"
#include "failure.h"
#include "hex_text.h"
#include "report_text.h"
#include "tovi.h"

namespace tovi::cli {
namespace {

// Explains access bits or encodes them, without touching a card. add_acl_command registers the
// options and a callback, which picks run_report or run_encode once the command line is parsed.
// Both first turn the typed text into values, throwing UsageError on bad input, and end by handing
// the context one result as JSON and as text. In a report the library judges the bits before they
// are decoded here; codes_json gives both ways the same list of blocks.
constexpr int kReportRoom = 923;

// The texts stay as typed until the command runs. Exactly one of bits and encode may be filled;
// user_byte matters only with encode, report and cp936 only with bits.
struct AclArgs {
    std::string bits;
    std::vector<std::string> encode;
    std::string user_byte = "69";
    bool report = false;
    bool cp936 = false;
};

// Trailer bytes 6 to 8, or 6 to 9: the field's tools often leave out byte 9, which holds no
// access condition. The bytes for the library's report, with byte 9 as on a fresh card.
std::optional<AccessBits> parse_acl_bits(const std::string& typed) {
    const std::string text = strip_separators(typed);
    // Six digits such as FF0780 get the fresh card's byte 9 and become FF078069; other lengths are
    // left to parse_access_bits to accept or refuse.
    if (text.size() == 6) {
        const auto bytes = parse_hex(text, 3);
        if (!bytes) return std::nullopt;
        return AccessBits{(*bytes)[0], (*bytes)[1], (*bytes)[2], kTransportUserByte};
    }
    return parse_access_bits(text);
}

Json codes_json(const AccessCodes& codes) {
    Json blocks = Json::array();
    for (int block = 0; block < 4; ++block) {
        // Index 3 is the trailer, where a code stands for different rights than it does in a data
        // block.
        blocks.push_back(Json{{"block", block},
                              {"code", access_code_bits(codes[block])},
                              {"rights", block == 3 ? describe_trailer_code(codes[block])
                                                    : describe_data_code(codes[block])}});
    }
    return blocks;
}

void run_encode(Context& context, const AclArgs& args) {
    AccessCodes codes{};
    // Reads four entries with no size check, relying on expected(4) where the option is declared.
    for (int block = 0; block < 4; ++block) {
        const auto code = parse_access_code(args.encode[block]);
        if (!code) {
            throw UsageError("--encode: block " + std::to_string(block) +
                             ": a code is 0-7 or three bits C1C2C3, not \"" + args.encode[block] +
                             "\"");
        }
        codes[block] = *code;
    }
    const auto user = parse_hex_array<std::array<std::uint8_t, 1>>(args.user_byte);
    if (!user) throw UsageError("--user-byte: one byte as 2 hex digits");
    const std::string bits = access_bits_text(encode_access_bits(codes, (*user)[0]));
    std::string text = bits + "\n";
    // Only a warning: the bits are still given as the result. Entry 3 is the trailer's code, the
    // one that governs writing the access bits.
    if (!access_bits_writable(codes[3])) {
        context.out.message("note: with trailer code " + access_code_bits(codes[3]) +
                            " the access bits can never be changed again");
    }
    context.out.result(Json{{"bits", bits}, {"blocks", codes_json(codes)}}, text);
}

void run_report(Context& context, const AclArgs& args) {
    const auto bits = parse_acl_bits(args.bits);
    if (!bits) {
        throw UsageError(
            "BITS: access bits are 6 or 8 hex digits (trailer bytes 6 to 8, or 6 "
            "to 9), not \"" +
            args.bits + "\"");
    }
    char report[kReportRoom] = {};
    const std::string text = access_bits_text(*bits);
    // The bits as typed: 6 digits stay 6, not the 8 with a byte 9 the user never gave.
    const std::string shown = text.substr(0, strip_separators(args.bits).size());
    const int result = tovi_CheckControl(text.c_str(), report);
    if (result != TOVI_CONTROL_OK) {
        throw Refused("access bits " + shown, result,
                      "inconsistent access bits: a card blocks such a sector for good");
    }
    const std::string cp936(report);
    const std::string utf8 = cp936_report_to_utf8(cp936);
    // Dereferenced without a check, relying on the library having refused inconsistent bits above,
    // so this must stay after that test.
    const AccessCodes codes = *decode_access_bits(*bits);
    // With both flags given, --cp936 wins. The JSON carries the UTF-8 report whichever text is
    // chosen.
    std::string table = args.cp936 ? cp936 : utf8;
    if (!args.report && !args.cp936) table = "access bits " + shown + "\n" + access_table(codes);
    context.out.result(Json{{"bits", shown}, {"blocks", codes_json(codes)}, {"report", utf8}},
                       table);
}

}  // namespace

void add_acl_command(CLI::App& app, Context& context, Commands& commands) {
    // Shared, because the options write into it and the callback reads it after this function has
    // returned.
    auto args = std::make_shared<AclArgs>();
    auto* acl = add_command(app, "acl",
                            "explain access bits as a permission table, or --encode them from "
                            "per-block codes",
                            "tovi acl FF0780; tovi acl --encode 0 0 0 1");
    acl->add_option("BITS", args->bits,
                    "access bits: trailer bytes 6 to 8 or 6 to 9, as 6 or 8 hex digits");
    acl->add_option("--encode", args->encode,
                    "codes of blocks 0, 1, 2 and the trailer: 0-7 or C1C2C3 bits like 001")
        ->expected(4);
    // default_str sets only the help text; the value used is the initialiser in AclArgs, so the
    // two must agree.
    acl->add_option("--user-byte", args->user_byte, "with --encode: trailer byte 9, 2 hex digits")
        ->default_str("69");
    acl->add_flag("--report", args->report,
                  "print the library's own access-condition report (UTF-8) instead of the table");
    acl->add_flag("--cp936", args->cp936,
                  "print the library's report in its code page 936, as it comes");
    commands.push_back({acl, [&context, args] {
                            // Equal means that both are missing or both are given, and either is
                            // an error.
                            if (args->encode.empty() == args->bits.empty()) {
                                throw UsageError("acl: give BITS, or --encode with four codes");
                            }
                            if (args->encode.empty()) {
                                run_report(context, *args);
                            } else {
                                run_encode(context, *args);
                            }
                        }});
}

}  // namespace tovi::cli
