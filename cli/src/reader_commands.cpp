// beep, reset, pin and eeprom: the reader's own facilities.
#include <cstring>
#include <memory>

#include "arguments.h"
#include "card_actions.h"
#include "context.h"
#include "failure.h"
#include "hex_text.h"
#include "tovi.h"

namespace tovi::cli {
namespace {

// Size of the buffer that take_pin hands to the library, which is told the same number.
constexpr int kPinRoom = 31;
constexpr std::uint32_t kMostEepromWrite = 26;  // what one request frame carries
constexpr std::uint32_t kMostEepromRead = 30;   // what one reply carries
constexpr std::uint32_t kLastReadAddress = 0x7F;
// Writes cover a narrower range than reads: 0x00 to 0x30 and 0x7E to 0x7F can be read but are
// refused as a start address for writing.
constexpr std::uint32_t kFirstWriteAddress = 0x31;
constexpr std::uint32_t kLastWriteAddress = 0x7D;

// Shared by the commands here, each filling only the fields it has options for. Numbers stay as
// typed text, because the run functions parse them and can name the wrong argument in their error.
struct ReaderArgs {
    std::string param = "10";
    std::string address;
    std::string count;
    std::string data;
    bool show = false;
};

void run_beep(Context& context, const ReaderArgs& args) {
    // Parsed before connect(), so a bad PARAM is refused without opening the port.
    const std::uint32_t param = parse_number(args.param, 255, "PARAM");
    context.connect();
    sound_buzzer(context.connection->reader(), param);
    // The reader sends no reply to it: all tovi can know is that the request went out.
    context.out.result(Json{{"buzzer", param}, {"sent", true}},
                       "buzzer request sent (the reader does not confirm it)\n");
}

void run_reset(Context& context) {
    context.connect();
    const ReaderLink reader = context.connection->reader();
    reader.check(tovi_reader_reset(reader.handle), "reset");
    context.out.result(Json{{"reset", true}, {"sent", true}},
                       "reset request sent (the reader does not confirm it)\n");
}

// Both PIN requests have the same signature, so the library function is passed in as `entry`, and
// `step` names it in errors. The string is built from the length the library reports and does not
// rely on a terminating null.
std::string take_pin(const ReaderLink& reader,
                     int(TOVI_CALL* entry)(tovi_reader*, unsigned char*, int, int*),
                     const char* step) {
    unsigned char pin[kPinRoom] = {};
    int length = 0;
    reader.check(entry(reader.handle, pin, kPinRoom, &length), step);
    return std::string(reinterpret_cast<const char*>(pin), static_cast<std::size_t>(length));
}

void run_pin(Context& context, const ReaderArgs& args) {
    context.connect();
    // A message, not a note: the user must see the prompt even with -q, and standard output stays
    // free for the result.
    context.out.message("type the PIN on the reader's keypad, then again to confirm");
    const PinEntry entry = take_pin_twice(context.connection->reader());
    // Match and length are always in the document, but the PIN itself only with --show.
    Json document{{"match", entry.match}, {"length", entry.pin.size()}};
    if (args.show) document["pin"] = entry.pin;
    if (entry.match) {
        context.out.result(document, args.show ? entry.pin + "\n" : "PIN confirmed\n");
        return;
    }
    // Said once: on standard error, and with --json also in the document.
    if (context.out.json) context.out.result(document, "");
    // Thrown after the JSON document is printed, so a script still gets "match": false along with
    // the failure.
    throw Refused("PIN compare", -1, "the two entries differ");
}

void run_eeprom_read(Context& context, const ReaderArgs& args) {
    // Both arguments are checked before connect(), so a wrong address or count never reaches the
    // reader.
    const EepromRead request = parse_eeprom_read(args.address, args.count);
    context.connect();
    const std::string hex = read_eeprom(context.connection->reader(), request);
    // The address is printed as the parsed number, so "0x31" appears in the JSON as 49.
    context.out.result(Json{{"address", request.address.value}, {"data", hex}}, hex + "\n");
}

void run_eeprom_write(Context& context, const ReaderArgs& args) {
    const EepromWrite request = parse_eeprom_write(args.address, args.data);
    context.connect();
    write_eeprom(context.connection->reader(), request);
    context.out.result(Json{{"address", request.address.value}, {"written", to_hex(request.bytes)}},
                       std::to_string(request.bytes.size()) + " bytes written\n");
}

}  // namespace

// The reader never confirms the sound, so a check that passes says only that the request was sent.
void sound_buzzer(const ReaderLink& reader, std::uint32_t param) {
    reader.check(tovi_reader_buzzer(reader.handle, static_cast<int>(param)), "buzzer");
}

// The two entries are compared here, on the host, and the reader is then told which sound to play.
// The order matters, as the second call is the library's re-entry request. On a mismatch the
// result still carries the first entry, so callers must look at `match` before they use the PIN.
PinEntry take_pin_twice(const ReaderLink& reader) {
    const std::string first = take_pin(reader, tovi_reader_input_password, "PIN entry");
    const std::string second = take_pin(reader, tovi_reader_reinput_password, "PIN re-entry");
    const bool same = first == second;
    reader.check(same ? tovi_reader_sound_password_ok(reader.handle)
                      : tovi_reader_sound_password_err(reader.handle),
                 same ? "PIN accepted sound" : "PIN refused sound");
    return PinEntry{same, first};
}

EepromRead parse_eeprom_read(const std::string& address, const std::string& count) {
    return EepromRead{
        parse_in_range(address, 0, kLastReadAddress, "ADDR", "the EEPROM reads at 0 to 0x7F"),
        parse_in_range(count, 1, kMostEepromRead, "COUNT", "1 to 30 bytes come back in one reply")};
}

// The buffer holds the 30 bytes that parse_eeprom_read allows at most, so a request built
// elsewhere must keep to that limit. Only the bytes the library reports in `length` are turned
// into hex.
std::string read_eeprom(const ReaderLink& reader, const EepromRead& request) {
    unsigned char data[kMostEepromRead] = {};
    int length = 0;
    reader.check(
        tovi_reader_read_eeprom(reader.handle, request.address.as_int(), request.count.as_int(),
                                data, static_cast<int>(sizeof data), &length),
        "EEPROM read at " + request.address.typed);
    return to_hex(data, static_cast<std::size_t>(length));
}

// Checks everything that can be checked without a reader. The address must lie in 0x31 to 0x7D,
// and the data must come to 1 to 26 bytes.
EepromWrite parse_eeprom_write(const std::string& address, const std::string& data) {
    const Number where = parse_in_range(address, kFirstWriteAddress, kLastWriteAddress, "ADDR",
                                        "the EEPROM takes writes at 0x31 to 0x7D");
    const std::string hex = strip_separators(data);
    // The expected byte count comes from the text itself: "CAFE" has 4 digits, so 2 bytes are
    // asked for.
    const auto bytes = parse_hex(hex, hex.size() / 2);
    // The failed parse is tested first, since the two size checks read through `bytes`. 27 bytes
    // are refused here, as they would not fit one request frame.
    if (!bytes || bytes->empty() || bytes->size() > kMostEepromWrite) {
        // Quotes the text as typed, separators included, so that the user recognises it.
        throw UsageError("HEX: 1 to 26 bytes as hex digits, not \"" + data + "\"");
    }
    return EepromWrite{where, *bytes};
}

void write_eeprom(const ReaderLink& reader, const EepromWrite& request) {
    reader.check(
        tovi_reader_write_eeprom(reader.handle, request.address.as_int(), request.bytes.data(),
                                 static_cast<int>(request.bytes.size())),
        "EEPROM write at " + request.address.typed);
}

// Registers each command with its options and pairs it with the function to run. The option fields
// are bound by reference and filled after this function returns, so they live in shared pointers
// that the lambdas keep alive. `context` is captured by reference and must outlive `commands`.
void add_reader_commands(CLI::App& app, Context& context, Commands& commands) {
    auto beep_args = std::make_shared<ReaderArgs>();
    auto* beep = add_command(app, "beep", "sound the reader's buzzer", "tovi beep 30");
    // default_str only sets what the help shows. The value in use is the initial "10" in
    // ReaderArgs, so the two must be changed together.
    beep->add_option("PARAM", beep_args->param,
                     "the buzzer's parameter byte (the reader's meaning)")
        ->default_str("10");
    commands.push_back({beep, [&context, beep_args] { run_beep(context, *beep_args); }});

    auto* reset = add_command(app, "reset", "send the reader its reset command", "tovi reset");
    commands.push_back({reset, [&context] { run_reset(context); }});

    auto pin_args = std::make_shared<ReaderArgs>();
    auto* pin = add_command(app, "pin",
                            "take a PIN and its confirmation on the keypad, then sound OK or error",
                            "tovi --sim-pin 1234 --sim-pin 1234 pin");
    pin->add_flag("--show", pin_args->show, "print the PIN itself");
    commands.push_back({pin, [&context, pin_args] { run_pin(context, *pin_args); }});

    auto* eeprom = add_command(app, "eeprom", "the reader's EEPROM", "tovi eeprom read 0x31 8");
    // "tovi eeprom" alone is a usage error: exactly one of read and write must follow. That is why
    // `eeprom` itself gets no entry in `commands`.
    eeprom->require_subcommand(1);
    auto read_args = std::make_shared<ReaderArgs>();
    auto* read = add_command(*eeprom, "read", "read COUNT bytes (1-30) at ADDR (0-0x7F)",
                             "tovi eeprom read 0x31 8");
    read->add_option("ADDR", read_args->address, "address, decimal or 0x hex")->required();
    read->add_option("COUNT", read_args->count, "number of bytes")->required();
    commands.push_back({read, [&context, read_args] { run_eeprom_read(context, *read_args); }});
    // A separate object from the one for read, so that the two ADDR options do not share a field.
    auto write_args = std::make_shared<ReaderArgs>();
    auto* write = add_command(*eeprom, "write", "write bytes at ADDR (0x31-0x7D)",
                              "tovi eeprom write 0x31 CAFE");
    write->add_option("ADDR", write_args->address, "address, decimal or 0x hex")->required();
    write->add_option("HEX", write_args->data, "1 to 26 bytes as hex digits")->required();
    commands.push_back({write, [&context, write_args] { run_eeprom_write(context, *write_args); }});
}

}  // namespace tovi::cli
