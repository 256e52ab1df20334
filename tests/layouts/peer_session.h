// A port opened on the scripted peer, and a way to count exactly the frames one call wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_peer.h"
#include "tovi.h"

namespace tovi::test {

class PeerSession : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(OpenComm(peer.path().c_str(), 115200), TOVI_OPEN_OK); }
    void TearDown() override { CloseComm(); }

    // The frames written so far. A marker request (a read of block 1) goes out after them; once
    // the peer has answered it, every earlier frame has been recorded too.
    std::vector<std::string> frames_sent() {
        peer.answer(reply(0, std::string(32, '0')));
        char scratch[33];
        EXPECT_EQ(tovi_read(1, scratch), TOVI_OK);
        std::vector<std::string> frames = peer.frames();
        EXPECT_FALSE(frames.empty());
        if (frames.empty()) return frames;  // not even the marker came: no back() to look at
        EXPECT_EQ(frames.back(), frame("46 01 01"));
        frames.pop_back();
        return frames;
    }

    ScriptedPeer peer;
};

}  // namespace tovi::test
