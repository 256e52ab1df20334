// The card road over the public interface: request, anticollision and select once, then key
// load and authentication per sector, selecting anew only after the card dropped out (a failed
// authentication or block access sends a real card back to idle).
#pragma once

#include <string>

#include "card_image.h"

namespace tovi::cli {

enum class KeyType { a, b };

// The mode byte of key load and authentication.
int key_mode(KeyType type);
const char* key_name(KeyType type);  // "A" or "B"
inline int sector_of(int block) {
    return block / 4;
}

class CardSession {
  public:
    // Request (idle cards), anticollision, select; throws Refused naming the failed step.
    void select();
    const std::string& serial() const { return serial_; }
    Uid uid() const;

    // Key load and authentication of `sector`, selecting first when needed. 0 on success or
    // the authentication's status; throws Refused when the reader is gone or refuses the key
    // load.
    int try_authenticate(int sector, KeyType type, const Key& key);
    // Like try_authenticate, throwing Refused on any failure.
    void authenticate(int sector, KeyType type, const Key& key);

    // Block read and write in the authenticated sector: 0 or the status; throws Refused when
    // the reader is gone.
    int try_read(int block, Block& content);
    int try_write(int block, const Block& content);
    Block read(int block);
    void write(int block, const Block& content);

  private:
    int finish(int code, const std::string& step);

    std::string serial_;
    bool selected_ = false;
};

}  // namespace tovi::cli
