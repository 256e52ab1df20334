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

// Request and select that keep what the reader gave: a reply that carries fewer data bytes
// than asked for is still the step done, the value then unknown.
int request(tovi_reader* reader, std::optional<std::array<unsigned char, 2>>& atqa) {
    std::array<unsigned char, 2> bytes{};
    const int code = tovi_reader_request(reader, kRequestIdle, bytes.data());
    atqa.reset();
    if (code == TOVI_OK) atqa = bytes;
    return code == TOVI_E_SHORT_REPLY ? TOVI_OK : code;
}

int select_serial(tovi_reader* reader, const Uid& serial, std::optional<unsigned char>& sak) {
    unsigned char byte = 0;
    const int code = tovi_reader_select(reader, serial.data(), &byte);
    sak.reset();
    if (code == TOVI_OK) sak = byte;
    return code == TOVI_E_SHORT_REPLY ? TOVI_OK : code;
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
    sak_.reset();
    reader_.check(request(reader_.handle, atqa_), "request");
    // A card in READY takes the select of a serial number the host knows (ISO/IEC 14443-3):
    // once the card is known, its anticollision goes from every selection, until a reader
    // that insists on its own refuses the shortcut. Then the whole road, from the request.
    if (!serial_.empty() && shortcut_) {
        const Uid known = uid();
        const int code = select_serial(reader_.handle, known, sak_);
        if (link_failed(code)) throw reader_.refused("select " + serial_, code);
        if (code == TOVI_OK) {
            selected_ = true;
            return;
        }
        shortcut_ = false;
        reader_.check(request(reader_.handle, atqa_), "request");
    }
    Uid bytes{};
    reader_.check(tovi_reader_anticoll(reader_.handle, 0, bytes.data()), "anticollision");
    const std::string serial = to_hex(bytes);
    // Another card in the field mid-command: what follows would mix two cards.
    if (!serial_.empty() && serial_ != serial) {
        throw Refused("anticollision", -1,
                      "another card (" + serial + ") answered in place of " + serial_ +
                          ": stopped, so that nothing meant for one card reaches the other");
    }
    reader_.check(select_serial(reader_.handle, bytes, sak_), "select " + serial);
    serial_ = serial;
    selected_ = true;
}

Uid CardSession::uid() const {
    return parse_hex_array<Uid>(serial_).value_or(Uid{});
}

int CardSession::finish(int code, const std::string& step) {
    if (link_failed(code)) throw reader_.refused(step, code);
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
    const std::string what = "sector " + std::to_string(sector) + " key " + key_name(type);
    if (!(loaded_ && loaded_->sector == sector && loaded_->type == type && loaded_->key == key)) {
        loaded_.reset();
        reader_.check(tovi_reader_load_key(reader_.handle, key_mode(type), sector, key.data()),
                      "load " + what);
        loaded_ = Opened{sector, type, key};
    }
    const Uid serial = uid();
    const int code =
        finish(tovi_reader_authenticate(reader_.handle, key_mode(type), serial.data(), sector),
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
        throw reader_.refused("authenticate sector " + std::to_string(sector) + " with key " +
                                  key_name(type) + " " + to_hex(key),
                              code);
    }
}

int CardSession::try_read(int block, Block& content) {
    if (const int code = reopen(); code != TOVI_OK) return code;
    Block bytes{};
    const int code = tovi_reader_read_block(reader_.handle, block, bytes.data());
    // A reply that is not a whole block is as good as no reply.
    if (code == TOVI_E_SHORT_REPLY) {
        throw Refused(block_step("read", block), TOVI_E_BROKEN_REPLY,
                      "the reply is not a whole block");
    }
    if (finish(code, block_step("read", block)) != TOVI_OK) return code;
    content = bytes;
    return 0;
}

int CardSession::try_write(int block, const Block& content) {
    if (const int code = reopen(); code != TOVI_OK) return code;
    return finish(tovi_reader_write_block(reader_.handle, block, content.data()),
                  block_step("write", block));
}

Block CardSession::read(int block) {
    Block content{};
    reader_.check(try_read(block, content), block_step("read", block));
    return content;
}

void CardSession::write(int block, const Block& content) {
    reader_.check(try_write(block, content), block_step("write", block));
}

}  // namespace tovi::cli
