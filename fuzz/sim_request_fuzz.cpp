// The virtual reader's side of the wire on any byte stream from a host: the splitter finds the
// frames, the parser judges each, and the model answers every frame with a reply that the
// library itself accepts (prefix, upper-case hex in pairs, 64 characters at most, LEN equal to
// the data that follows, ETX).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame_splitter.h"
#include "link/frame_core.h"
#include "request.h"
#include "tovi_sim/reader_model.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool upper_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

void check_request(const std::string& frame) {
    const auto request = tovi::sim::parse_request(frame);
    const bool sound = request.shape == tovi::sim::Request::Shape::well_formed;
    require(sound == tovi::sim::ReaderModel::well_formed(frame));
    if (sound) require(request.params.size() == (frame.size() - 3) / 2 - 2);
}

void check_reply(const std::string& reply) {
    require(reply.size() >= 7 && reply.compare(0, 2, "60") == 0 && reply.back() == 0x03);
    const std::string text = reply.substr(2, reply.size() - 3);
    require(text.size() % 2 == 0 && text.size() <= tovi::link::kMaxReplyText);
    for (char c : text) require(upper_hex(c));
    tovi::link::Reply decoded;
    require(tovi::link::decode_reply(text.c_str(), static_cast<int>(text.size()), decoded));
    require(decoded.length == decoded.data_count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    check_request(std::string(stream));

    tovi::sim::ReaderModel model;
    tovi::sim::FrameSplitter splitter;
    for (char byte : stream) {
        const auto frame = splitter.push(byte);
        if (!frame) continue;
        check_request(*frame);
        const auto reply = model.handle(*frame);
        // Every frame the splitter hands over has the prefix and ETX, so it is answered.
        require(reply.has_value());
        check_reply(*reply);
    }
    return 0;
}
