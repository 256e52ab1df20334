#include "link/telnet_codec.h"

namespace tovi::link::telnet {
namespace {

constexpr std::uint8_t kCr = 13;
constexpr char kSignature[] = "ToviDLL";

void put(std::string& out, std::uint8_t byte) {
    out.push_back(static_cast<char>(byte));
}

void put_verb(std::string& out, std::uint8_t verb, std::uint8_t option) {
    put(out, kIac);
    put(out, verb);
    put(out, option);
}

}  // namespace

std::string Codec::start() {
    std::string out;
    for (const std::uint8_t option : {kComPort, kBinary, kSuppressGoAhead}) {
        put_verb(out, kWill, option);
        us_[option] = State::asked;
        if (option == kComPort) continue;  // the server side of COM-PORT-OPTION is not ours to ask
        put_verb(out, kDo, option);
        them_[option] = State::asked;
    }
    return out;
}

void Codec::encode(const void* data, std::size_t size, std::string& out) const {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        put(out, bytes[i]);
        if (bytes[i] == kIac) put(out, kIac);
        if (bytes[i] == kCr && us_[kBinary] != State::yes) put(out, 0);
    }
}

std::size_t Codec::encoded_size(std::uint8_t byte) const {
    if (byte == kIac) return 2;
    if (byte == kCr && us_[kBinary] != State::yes) return 2;
    return 1;
}

std::string Codec::command(ComCommand which, std::uint32_t value, int value_bytes) {
    std::string out;
    put(out, kIac);
    put(out, kSb);
    put(out, kComPort);
    put(out, static_cast<std::uint8_t>(which));
    for (int i = value_bytes - 1; i >= 0; --i) {
        const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
        put(out, byte);
        if (byte == kIac) put(out, kIac);
    }
    put(out, kIac);
    put(out, kSe);
    return out;
}

void Codec::feed(const void* input, std::size_t size, std::string& data, std::string& reply) {
    const auto* bytes = static_cast<const std::uint8_t*>(input);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (parse_) {
            case Parse::cr:
                parse_ = Parse::data;
                // Outside binary mode a lone CR travels as CR NUL.
                if (byte == 0 && them_[kBinary] != State::yes) break;
                [[fallthrough]];
            case Parse::data:
                if (byte == kIac) {
                    parse_ = Parse::iac;
                } else {
                    put(data, byte);
                    if (byte == kCr) parse_ = Parse::cr;
                }
                break;
            case Parse::iac:
                if (byte == kIac) {
                    put(data, kIac);
                    parse_ = Parse::data;
                } else if (byte >= kWill && byte <= kDont) {
                    verb_ = byte;
                    parse_ = Parse::verb;
                } else if (byte == kSb) {
                    sb_size_ = 0;
                    parse_ = Parse::sb;
                } else {
                    parse_ = Parse::data;  // NOP, GA, DM, BRK, AYT...: nothing to do
                }
                break;
            case Parse::verb:
                negotiate(verb_, byte, reply);
                parse_ = Parse::data;
                break;
            case Parse::sb:
                if (byte == kIac) {
                    parse_ = Parse::sb_iac;
                } else if (sb_size_ < kSbRoom) {
                    sb_[sb_size_++] = byte;
                }
                break;
            case Parse::sb_iac:
                if (byte == kSe) {
                    end_subnegotiation(reply);
                    parse_ = Parse::data;
                } else {
                    // IAC IAC is a data 255; anything else after IAC is a broken
                    // subnegotiation, taken as ended so that the data behind it is not lost.
                    if (byte == kIac && sb_size_ < kSbRoom) sb_[sb_size_++] = kIac;
                    parse_ = byte == kIac ? Parse::sb : Parse::data;
                }
                break;
        }
    }
}

// RFC 1143 in short: answer only what changes a state, refuse what we do not want, so that
// two sides never echo each other's answers for ever.
void Codec::negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply) {
    State& ours = us_[option];
    State& theirs = them_[option];
    switch (verb) {
        case kDo:
            if (!wanted(option)) {
                put_verb(reply, kWont, option);
            } else if (ours == State::no) {
                put_verb(reply, kWill, option);
                ours = State::yes;
            } else {
                ours = State::yes;
            }
            if (option == kComPort) com_port_refused_ = false;
            break;
        case kDont:
            if (ours == State::yes) put_verb(reply, kWont, option);
            ours = State::no;
            if (option == kComPort) com_port_refused_ = true;
            break;
        case kWill:
            // COM-PORT-OPTION is ours to offer; a server offering its own side is refused.
            if (!wanted(option) || option == kComPort) {
                put_verb(reply, kDont, option);
            } else if (theirs == State::no) {
                put_verb(reply, kDo, option);
                theirs = State::yes;
            } else {
                theirs = State::yes;
            }
            break;
        case kWont:
            if (theirs == State::yes) put_verb(reply, kDont, option);
            theirs = State::no;
            break;
        default:
            break;
    }
}

void Codec::end_subnegotiation(std::string& reply) {
    if (sb_size_ < 2 || sb_[0] != kComPort || sb_[1] < kServerOffset) return;
    const int command = sb_[1] - kServerOffset;
    if (command >= kComCommands) return;
    const std::uint8_t* value = sb_ + 2;
    const std::size_t value_size = sb_size_ - 2;
    if (command == static_cast<int>(ComCommand::signature)) {
        // An empty signature asks for ours; a full one is the server's name.
        if (value_size == 0) {
            std::string text = std::string(1, static_cast<char>(kIac)) + static_cast<char>(kSb);
            put(text, kComPort);
            put(text, static_cast<std::uint8_t>(ComCommand::signature));
            text += kSignature;
            put(text, kIac);
            put(text, kSe);
            reply += text;
        }
        return;
    }
    // Line-state and modem-state notifications and flow-control requests carry nothing
    // the reader's frames depend on; they are counted like answers and otherwise dropped.
    Answer& answer = answers_[command];
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < value_size && i < 4; ++i) number = (number << 8) | value[i];
    answer.value = number;
    ++answer.count;
}

}  // namespace tovi::link::telnet
