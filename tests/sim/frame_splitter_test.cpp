// Finding request frames in the host's byte stream, and the line faults on a reply.
#include "frame_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reply_shaper.h"

namespace tovi::sim {
namespace {

// Feeds the stream one character at a time, as a serial line delivers it, and collects each frame
// that push completes. A partial frame left at the end is not reported.
std::vector<std::string> split(const std::string& stream) {
    FrameSplitter splitter;
    std::vector<std::string> frames;
    for (char c : stream) {
        if (auto frame = splitter.push(c)) frames.push_back(*frame);
    }
    return frames;
}

const std::string kRead = std::string("60460104") + '\x03';

TEST(FrameSplitter, FindsFramesAfterGarbageAndAfterPartialFrames) {
    // The rows with a cut frame expect the splitter to start afresh at a new prefix: in "604601"
    // followed by kRead, the first six characters are dropped and only the second frame comes out.
    const struct {
        const char* name;
        std::string stream;
        std::vector<std::string> frames;
    } cases[] = {
        {"plain", kRead, {kRead}},
        {"two in a row", kRead + kRead, {kRead, kRead}},
        {"garbage before", "\xFFzz6" + kRead, {kRead}},
        {"a six before the prefix", "66" + kRead, {kRead}},
        {"cut short by the next", "604601" + kRead, {kRead}},
        {"cut short twice", "6046" + std::string("6041") + kRead, {kRead}},
        {"no prefix at all", std::string("4101\x03"), {}},
        {"over-long garbage then a frame", "60" + std::string(80, 'A') + kRead, {kRead}},
        // Nothing sound in it: handed on whole, for the model to refuse.
        {"malformed", std::string("6046\x03"), {std::string("6046\x03")}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.stream), c.frames) << c.name;
}

TEST(FrameSplitter, ResetDropsAPartialFrame) {
    FrameSplitter splitter;
    for (char c : std::string("604601")) splitter.push(c);
    EXPECT_TRUE(splitter.in_frame());
    splitter.reset();
    EXPECT_FALSE(splitter.in_frame());
    // These three characters would complete 60460104 and its terminator if the partial frame had
    // survived the reset, so each push must return nothing.
    EXPECT_FALSE(splitter.push('0'));
    EXPECT_FALSE(splitter.push('4'));
    EXPECT_FALSE(splitter.push('\x03'));
}

// The prefix 60, the status 00, then the rest up to the terminator 0x03. The faults below replace
// or cut these parts by position.
const std::string kReply = std::string("6000041A2B3C4D") + '\x03';

TEST(ReplyShaper, EachFaultChangesTheReplyAsNamed) {
    // The shaper takes a generator on every call, but with the default noise rate the reply comes
    // back unchanged.
    std::mt19937 noise(1);
    LineFaults faults;
    EXPECT_EQ(shape_reply(kReply, faults, noise).bytes, kReply);
    faults.lower_case = true;
    EXPECT_EQ(shape_reply(kReply, faults, noise).bytes, "6000041a2b3c4d\x03");
    // Each fault is cleared before the next is set, so that every expectation shows one fault
    // alone.
    faults = {};
    faults.wrong_prefix = "61";
    EXPECT_EQ(shape_reply(kReply, faults, noise).bytes, "6100041A2B3C4D\x03");
    faults = {};
    faults.status_override = 0x5C;
    EXPECT_EQ(shape_reply(kReply, faults, noise).bytes, "605C041A2B3C4D\x03");
    faults = {};
    faults.cut_after = 5;
    // Five characters are kept: the prefix, the status and one digit more, so a cut can split a
    // byte's two digits.
    EXPECT_EQ(shape_reply(kReply, faults, noise).bytes, "60000");
    faults = {};
    faults.endless = true;
    const ShapedReply endless = shape_reply(kReply, faults, noise);
    EXPECT_TRUE(endless.endless);
    // The terminator is left off, since with it the host would see a finished reply; the flag
    // tells the caller that the reply has no end.
    EXPECT_EQ(endless.bytes, "6000041A2B3C4D");
}

TEST(ReplyShaper, NoiseIsRepeatableForASeed) {
    LineFaults faults;
    faults.noise_rate = 0.5;
    // Two generators with the same seed must give the same damage, a third with another seed a
    // different one.
    std::mt19937 first(7), second(7), other(8);
    const std::string a = shape_reply(kReply, faults, first).bytes;
    EXPECT_EQ(a, shape_reply(kReply, faults, second).bytes);
    EXPECT_NE(a, kReply);
    // Noise replaces characters and neither adds nor drops any.
    EXPECT_EQ(a.size(), kReply.size());
    EXPECT_NE(a, shape_reply(kReply, faults, other).bytes);
    faults.noise_rate = 1.0;
    // This generator has already been advanced by the first call, which does not matter here: at
    // rate 1.0 every character must differ, the terminator included, so a replacement may never
    // equal the character it replaces.
    const std::string all = shape_reply(kReply, faults, first).bytes;
    for (std::size_t i = 0; i < kReply.size(); ++i) EXPECT_NE(all[i], kReply[i]) << i;
}

}  // namespace
}  // namespace tovi::sim
