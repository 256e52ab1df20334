// The library's version and the names of the reader handles' results.
#include "tovi.h"

namespace {

// What the built-in virtual reader means by its status bytes; a real reader may differ.
const char* reader_status_text(int status) {
    // The texts are literals, so the returned pointer stays valid for as long as the library is
    // loaded and the caller must not free it.
    switch (status) {
        case 0x01:
            return "reader status 0x01: no card answered";
        case 0x02:
            return "reader status 0x02: no card with that serial number";
        case 0x03:
            return "reader status 0x03: authentication failed";
        case 0x04:
            return "reader status 0x04: block not in the authenticated sector";
        case 0x05:
            return "reader status 0x05: refused by the access conditions";
        case 0x06:
            return "reader status 0x06: sector blocked";
        case 0x0A:
            return "reader status 0x0A: bad parameter";
        case 0x0B:
            return "reader status 0x0B: unknown command";
        case 0x0C:
            return "reader status 0x0C: no PIN entry waiting";
        case 0x0D:
            return "reader status 0x0D: EEPROM address or length out of range";
        // Takes the rest of 1-255, such as 0x07, without naming the number in the text.
        default:
            return "reader status: a meaning only the reader defines";
    }
}

const char* library_text(int result) {
    switch (result) {
        case TOVI_OK:
            return "ok";
        case TOVI_E_ARGUMENT:
            return "a null pointer or a negative size";
        case TOVI_E_PORT:
            return "the port did not open (absent, held by another program or reader, or refused)";
        case TOVI_E_PORT_CONFIG:
            return "the port refused its configuration (no serial port, or the rate)";
        case TOVI_E_IO:
            return "a transfer on the port failed (the device may have gone away)";
        case TOVI_E_SEND:
            return "the request was not written whole";
        case TOVI_E_NO_REPLY:
            return "no reply from the reader";
        case TOVI_E_BROKEN_REPLY:
            return "a broken reply from the reader";
        // A trailer update also ends with this when the trailer it read has fewer than 32 hex
        // characters, before it writes anything.
        case TOVI_E_SHORT_REPLY:
            return "a reply shorter than the command gives";
        // deliver_up_to gives this after copying the bytes that fit, so the output then holds the
        // start of the reply.
        case TOVI_E_OVERFLOW:
            return "a reply longer than the room given";
        case TOVI_E_RANGE:
            return "an argument out of range";
        // read_value also gives this for a successful reply with too few bytes to be a value
        // block.
        case TOVI_E_VALUE_CHECK:
            return "not a value block (its redundancy checks failed)";
        // Found by comparing before the sum or difference is formed, so the block on the card
        // keeps its value.
        case TOVI_E_VALUE_RANGE:
            return "the value would leave 0-4294967295";
        case TOVI_E_CLOSE:
            return "the port's close failed";
        case TOVI_E_MEMORY:
            return "no memory for a reader";
        case TOVI_E_ACCESS_BITS:
            return "inconsistent access bits (a nibble not beside its complement)";
        // Null marks a number without a text here; tovi_strerror replaces it, so its callers get a
        // string for any int.
        default:
            return nullptr;
    }
}

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_version(void) {
    return TOVI_VERSION_NUMBER;
}

extern "C" TOVI_API const char* TOVI_CALL tovi_strerror(int result) {
    // Results 1-255 are reader status bytes and the rest, 0 included, go to library_text. So 5
    // names the access conditions, while 256 ends as "unknown result".
    if (result >= 1 && result <= 255) return reader_status_text(result);
    const char* text = library_text(result);
    return text != nullptr ? text : "unknown result";
}
