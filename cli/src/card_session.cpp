#include "card_session.h"

#include "failure.h"
#include "hex_text.h"
#include "tovi.h"

namespace tovi::cli {
namespace {

constexpr int kRequestIdle = 0x26;

std::string block_step(const char* what, int block) {
    return std::string(what) + " block " + std::to_string(block);
}

}  // namespace

int key_mode(KeyType type) {
    return type == KeyType::a ? 0x60 : 0x61;
}

const char* key_name(KeyType type) {
    return type == KeyType::a ? "A" : "B";
}

void CardSession::select() {
    selected_ = false;
    opened_.reset();
    session_ended_ = false;
    check(tovi_request_2(kRequestIdle), "request");
    // A card in READY takes the select of a serial number the host knows (ISO/IEC 14443-3):
    // once the card is known, its anticollision goes from every selection, until a reader
    // that insists on its own refuses the shortcut. Then the whole road, from the request.
    if (!serial_.empty() && shortcut_) {
        const int code = tovi_select(serial_.c_str());
        if (link_failed(code)) throw Refused("select " + serial_, code);
        if (code == TOVI_OK) {
            selected_ = true;
            return;
        }
        shortcut_ = false;
        check(tovi_request_2(kRequestIdle), "request");
    }
    char serial[9] = {};
    check(tovi_anticoll(0, serial), "anticollision");
    // Another card in the field mid-command: what follows would mix two cards.
    if (!serial_.empty() && serial_ != serial) {
        throw Refused("anticollision", -1,
                      std::string("another card (") + serial + ") answered in place of " + serial_ +
                          ": stopped, so that nothing meant for one card reaches the other");
    }
    check(tovi_select(serial), std::string("select ") + serial);
    serial_ = serial;
    selected_ = true;
}

Uid CardSession::uid() const {
    return parse_hex_array<Uid>(serial_).value_or(Uid{});
}

int CardSession::finish(int code, const std::string& step) {
    if (link_failed(code)) throw Refused(step, code);
    if (code != TOVI_OK) {
        // The card has gone back to idle: nothing answers before the road is run again.
        selected_ = false;
        session_ended_ = true;
    }
    return code;
}

int CardSession::reopen() {
    if (!session_ended_ || !opened_) return 0;
    const Opened opened = *opened_;
    return try_authenticate(opened.sector, opened.type, opened.key);
}

int CardSession::try_authenticate(int sector, KeyType type, const Key& key) {
    if (!selected_) select();
    const std::string hex = to_hex(key);
    const std::string what = "sector " + std::to_string(sector) + " key " + key_name(type);
    if (!(loaded_ && loaded_->sector == sector && loaded_->type == type && loaded_->key == key)) {
        loaded_.reset();
        check(tovi_load_key(key_mode(type), sector, hex.c_str()), "load " + what);
        loaded_ = Opened{sector, type, key};
    }
    const int code = finish(tovi_authentication(key_mode(type), serial_.c_str(), sector),
                            "authenticate " + what);
    if (code == TOVI_OK) {
        opened_ = Opened{sector, type, key};
        session_ended_ = false;
    } else {
        opened_.reset();
    }
    return code;
}

void CardSession::authenticate(int sector, KeyType type, const Key& key) {
    const int code = try_authenticate(sector, type, key);
    if (code != TOVI_OK) {
        throw Refused("authenticate sector " + std::to_string(sector) + " with key " +
                          key_name(type) + " " + to_hex(key),
                      code);
    }
}

int CardSession::try_read(int block, Block& content) {
    if (const int code = reopen(); code != TOVI_OK) return code;
    char text[33] = {};
    const int code = finish(tovi_read(block, text), block_step("read", block));
    if (code != TOVI_OK) return code;
    const auto bytes = parse_hex_array<Block>(text);
    // A reply that is not a whole block is as good as no reply.
    if (!bytes)
        throw Refused(block_step("read", block), TOVI_ERR_REPLY, "the reply is not a whole block");
    content = *bytes;
    return 0;
}

int CardSession::try_write(int block, const Block& content) {
    if (const int code = reopen(); code != TOVI_OK) return code;
    const std::string text = to_hex(content);
    return finish(tovi_write(block, text.c_str()), block_step("write", block));
}

Block CardSession::read(int block) {
    Block content{};
    check(try_read(block, content), block_step("read", block));
    return content;
}

void CardSession::write(int block, const Block& content) {
    check(try_write(block, content), block_step("write", block));
}

}  // namespace tovi::cli
