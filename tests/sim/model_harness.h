// Talking to a ReaderModel the way the wire does, with replies taken apart for the checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tovi_sim/reader_model.h"

namespace tovi::sim::test {

struct Answer {
    int status = -1;   // -1: no reply at all
    std::string data;  // the data bytes as upper-case hex
};

inline std::string frame(const std::string& body) {
    return "60" + body + '\x03';
}

inline Answer ask(ReaderModel& model, const std::string& body) {
    const auto reply = model.handle(frame(body));
    Answer answer;
    if (!reply) return answer;
    // "60", status, LEN, data, ETX: and LEN must say how much data came.
    EXPECT_EQ(reply->substr(0, 2), "60");
    EXPECT_EQ(reply->back(), '\x03');
    const std::string text = reply->substr(2, reply->size() - 3);
    answer.status = std::stoi(text.substr(0, 2), nullptr, 16);
    answer.data = text.substr(4);
    EXPECT_EQ(std::stoi(text.substr(2, 2), nullptr, 16) * 2, static_cast<int>(answer.data.size()));
    return answer;
}

inline int status_of(ReaderModel& model, const std::string& body) {
    return ask(model, body).status;
}

constexpr const char* kUid = "1A2B3C4D";

// Request, anticollision and select of the default card, from any state. The request is tried
// twice, as the library does: a card in the middle of a dialogue takes the first as its end.
inline void select_card(ReaderModel& model) {
    if (status_of(model, "410152") != 0) {
        ASSERT_EQ(status_of(model, "410152"), 0);
    }
    ASSERT_EQ(status_of(model, "42050000000000"), 0);
    ASSERT_EQ(status_of(model, std::string("4304") + kUid), 0);
}

inline std::string sector_hex(int sector) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", sector);
    return text;
}

// Key load into RAM, then the card road and the authentication: the status of the latter.
inline int authenticate(ReaderModel& model, int sector, char key_type, const std::string& key) {
    const std::string mode = key_type == 'A' ? "60" : "61";
    EXPECT_EQ(status_of(model, "4C08" + mode + sector_hex(sector) + key), 0);
    select_card(model);
    return status_of(model, "4407" + mode + kUid + sector_hex(sector) + sector_hex(sector * 4 + 3));
}

}  // namespace tovi::sim::test
