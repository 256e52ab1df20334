/*
 * Checks a frame from the outside in and reports through the shape how far it got; command and
 * parameters are filled in only when every check has passed.
 */
#include "request.h"

#include <cctype>
#include <string>

#include "link/hex.h"
#include "tovi_sim/reader_model.h"

namespace tovi::sim {

Request parse_request(std::string_view frame) {
    Request request;
    if (frame.size() < 3 || frame.substr(0, 2) != "60" || frame.back() != kEtx) return request;
    request.shape = Request::Shape::malformed;
    const std::string text(frame.substr(2, frame.size() - 3));
    if (text.size() < 4 || text.size() % 2 != 0) return request;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return request;
    }
    std::vector<std::uint8_t> bytes(text.size() / 2);
    tovi::decode_hex(text.c_str(), bytes.data(), static_cast<int>(text.size()));
    // LEN counts the bytes after itself: 41 01 26 is three bytes, and 3 - 2 matches the 01.
    if (bytes[1] != bytes.size() - 2) return request;
    request.shape = Request::Shape::well_formed;
    request.command = bytes[0];
    request.params.assign(bytes.begin() + 2, bytes.end());
    return request;
}

}  // namespace tovi::sim
