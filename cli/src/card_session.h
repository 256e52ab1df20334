// The card road over the public interface: request, anticollision and select once, then key
// load and authentication per sector. Any refusal (a failed authentication, a refused read or
// write) ends the card's session and sends it back to idle: the next command runs the road
// again, and a block read or write first opens its sector again with the key that opened it.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "card/access_rights.h"
#include "card_image.h"
#include "reader_link.h"
#include "tovi.h"

namespace tovi::cli {

using card::KeyType;

// The mode byte of key load and authentication.
int key_mode(KeyType type);
const char* key_name(KeyType type);  // "A" or "B"

class CardSession {
  public:
    // A session on `reader`, which outlives it.
    explicit CardSession(ReaderLink reader) : reader_(reader) {}
    const ReaderLink& reader() const { return reader_; }
    // Request (idle cards), anticollision, select; throws Refused naming the failed step. Once
    // the serial number is known, request and select only, falling back to the whole road for
    // a reader that refuses that.
    void select();
    // Whether a reader refused the select without anticollision in this session.
    bool shortcut_refused() const { return !shortcut_; }
    const std::string& serial() const { return serial_; }
    bool selected() const { return selected_; }
    Uid uid() const;
    // What the reader gave on the last select(): the ATQA of its request (as the reader sends
    // it, 00 04 for a 1K card) and the SAK of its select; unset when the reply carried none.
    const std::optional<std::array<unsigned char, 2>>& atqa() const { return atqa_; }
    const std::optional<unsigned char>& sak() const { return sak_; }

    // Key load and authentication of `sector`, selecting first when needed. 0 on success or
    // the authentication's status; throws Refused when the reader is gone or refuses the key
    // load.
    int try_authenticate(int sector, KeyType type, const Key& key);
    // Like try_authenticate, throwing Refused on any failure.
    void authenticate(int sector, KeyType type, const Key& key);

    // Block read and write in the authenticated sector: 0 or the status; throws Refused when
    // the reader is gone. After a refusal, the sector is authenticated again first (its status
    // is returned when that fails).
    int try_read(int block, Block& content);
    int try_write(int block, const Block& content);
    Block read(int block);
    void write(int block, const Block& content);

  private:
    struct Opened {
        int sector;
        KeyType type;
        Key key;
    };
    int finish(int code, const std::string& step);
    int reopen();

    ReaderLink reader_;
    std::string serial_;
    bool selected_ = false;
    bool shortcut_ = true;          // select the known serial without anticollision
    std::optional<Opened> opened_;  // the last authentication that succeeded
    // The key this session last loaded into the reader, per key type and sector: the reader
    // keeps it when a card session ends, so the road back needs no key load.
    std::optional<Opened> loaded_;
    bool session_ended_ = false;  // a refusal came after it
    std::optional<std::array<unsigned char, 2>> atqa_;
    std::optional<unsigned char> sak_;
};

}  // namespace tovi::cli
