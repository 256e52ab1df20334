/*
 * Damages a finished reply in a fixed order: status, letter case, prefix, length, then noise.
 * Later steps see the result of earlier ones, so noise can also hit a replaced prefix.
 */
#include "reply_shaper.h"

#include <cctype>

#include "link/hex.h"
#include "tovi_sim/reader_model.h"

namespace tovi::sim {

ShapedReply shape_reply(const std::string& reply, const LineFaults& faults, std::mt19937& noise) {
    ShapedReply shaped;
    std::string text = reply;
    // Characters 2 and 3 are the two status digits, right after "60".
    if (faults.status_override && text.size() >= 4) {
        text[2] = tovi::hex_digit(*faults.status_override >> 4);
        text[3] = tovi::hex_digit(*faults.status_override & 0x0F);
    }
    if (faults.lower_case) {
        for (std::size_t i = 2; i < text.size(); ++i) {
            text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        }
    }
    if (faults.wrong_prefix) text.replace(0, 2, *faults.wrong_prefix);
    // A cut that really shortens the reply wins over endless; a cut at or past the end changes
    // nothing and lets endless apply.
    if (faults.cut_after >= 0 && static_cast<std::size_t>(faults.cut_after) < text.size()) {
        text.resize(static_cast<std::size_t>(faults.cut_after));
    } else if (faults.endless && !text.empty() && text.back() == kEtx) {
        text.pop_back();
        shaped.endless = true;
    }
    if (faults.noise_rate > 0.0) {
        std::bernoulli_distribution hit(faults.noise_rate);
        // Adding 1 to 255 modulo 256 cannot return the same byte: 0x30 + 255 gives 0x2F.
        std::uniform_int_distribution<int> other(1, 255);
        for (char& c : text) {
            // A replaced character always differs from the one it replaces.
            if (hit(noise))
                c = static_cast<char>((static_cast<unsigned char>(c) + other(noise)) & 0xFF);
        }
    }
    shaped.bytes = std::move(text);
    return shaped;
}

char endless_filler(std::size_t index) {
    return tovi::hex_digit(index % 16);
}

}  // namespace tovi::sim
