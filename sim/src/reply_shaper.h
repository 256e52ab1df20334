// Applies the line faults to one reply frame, before it goes on the wire.
#pragma once

#include <random>
#include <string>

#include "tovi_sim/line_server.h"

namespace tovi::sim {

struct ShapedReply {
    std::string bytes;
    bool endless = false;  // after `bytes`, hex characters go on until the next request
};

// `noise` draws the replaced characters, so that a seed gives the same damage every run.
ShapedReply shape_reply(const std::string& reply, const LineFaults& faults, std::mt19937& noise);

// The characters that an endless reply goes on with.
char endless_filler(std::size_t index);

}  // namespace tovi::sim
