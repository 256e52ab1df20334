// The pure frame core: request composition, reply checks and bounded delivery.
#include "link/frame_core.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

using tovi::link::compose_request;
using tovi::link::decode_reply;
using tovi::link::deliver_reply;
using tovi::link::Reply;

// Checks three steps on plain memory, with no line opened: compose_request builds the text to
// send, decode_reply checks a received text and fills a Reply, and deliver_reply writes that Reply
// into a caller's buffer. The reply texts here begin at the status, without the "60" prefix and
// the ETX. Delivery tests get their Reply through decoded(), so they depend on decode_reply
// accepting the text. This helper turns a negative result into "<refused>", so that a test can
// compare one string for both outcomes.
std::string compose(std::initializer_list<std::uint8_t> head, int length, const char* field,
                    bool trailing) {
    // The copy has no bound of its own, so a test may pass at most eight head bytes. The list may
    // be longer than `length`: the bytes beyond it are the trailing ones.
    std::uint8_t bytes[8] = {};
    std::copy(head.begin(), head.end(), bytes);
    char frame[tovi::link::kFrameArea];
    const int n = compose_request(bytes, length, field, trailing, frame);
    if (n < 0) return "<refused>";
    // Equal only if a NUL follows the frame directly and none lies inside it.
    EXPECT_EQ(static_cast<int>(std::strlen(frame)), n);
    return std::string(frame, static_cast<std::size_t>(n));
}

TEST(Compose, LaysOutPrefixHeadFieldTrailingAndEtx) {
    EXPECT_EQ(compose({0x46, 0x01, 0x05}, 3, "", false), "60460105\x03");
    // Length 3 puts 44 07 00 before the field and leaves 02 0B to follow it. The field is copied
    // as text and keeps its mixed case, while head bytes come out in upper case.
    EXPECT_EQ(compose({0x44, 0x07, 0x00, 0x02, 0x0B}, 3, "1a2B3c4D", true),
              "604407001a2B3c4D020B\x03");
    EXPECT_EQ(compose({0x4E, 0x00}, 2, "", false), "604E00\x03");
}

TEST(Compose, RefusesAFrameOverSixtyThreeCharacters) {
    const std::string fits(52, 'A');  // "60" + 8 head characters + 52 + ETX = 63
    EXPECT_EQ(compose({0x51, 0x1C, 0x31, 0x1A}, 4, fits.c_str(), false).size(), 63u);
    const std::string too_long(53, 'A');
    EXPECT_EQ(compose({0x51, 0x1C, 0x31, 0x1A}, 4, too_long.c_str(), false), "<refused>");
}

struct ReplyCase {
    const char* text;
    bool valid;
    int status;
    int length;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class DecodeReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(DecodeReply, AcceptsOnlyWholeReplies) {
    const auto& c = GetParam();
    Reply reply;
    EXPECT_EQ(decode_reply(c.text, static_cast<int>(std::strlen(c.text)), reply), c.valid)
        << c.text;
    // After a refusal the fields of `reply` are not checked, so the false rows carry zeros as mere
    // fillers.
    if (c.valid) {
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.length, c.length);
    }
}

// The first two digits are the status, the next two LEN in data bytes, and the rest data:
// "0502ABCD" is status 5 and two bytes. LEN may be smaller than the data carried but not larger.
INSTANTIATE_TEST_SUITE_P(
    Rules, DecodeReply,
    ::testing::Values(ReplyCase{"0000", true, 0, 0}, ReplyCase{"0502ABCD", true, 5, 2},
                      ReplyCase{"0001ab", true, 0, 1},         // lower case decodes alike
                      ReplyCase{"0001ABCD", true, 0, 1},       // LEN below the data carried
                      ReplyCase{"", false, 0, 0},              // prefix then ETX
                      ReplyCase{"00", false, 0, 0},            // no LEN
                      ReplyCase{"00010", false, 0, 0},         // odd count
                      ReplyCase{"0002AB", false, 0, 0},        // LEN beyond the data
                      ReplyCase{"001E", false, 0, 0},          // LEN 30 with no data
                      ReplyCase{"0G00", false, 0, 0},          // no hex digit, though the codec's
                      ReplyCase{"0004GGGGGGGG", false, 0, 0},  // lax rule gives it a value
                      ReplyCase{"00 0", false, 0, 0}));

// Frames carry no check sum, so the hex text is the only redundancy there is: a reply with any
// character that is no hex digit, at any place, is refused.
TEST(DecodeReply, TakesExactlyTheTwentyTwoHexDigitsAtEveryPlace) {
    // Places 2 and 3 are left out because a valid digit there can still spoil the reply: a 3 at
    // place 3 asks for three bytes where only two follow.
    const std::string good = "00020A0B";
    int accepted = 0;
    for (int value = 0; value < 256; ++value) {
        const char c = static_cast<char>(value);
        // Takes the int and not `c`, since isxdigit is undefined for negative values other than
        // EOF and char may be signed.
        const bool digit = std::isxdigit(value) != 0;
        accepted += digit ? 1 : 0;
        for (std::size_t at : {0, 1, 4, 5, 6, 7}) {  // status and data; LEN must stay 2
            std::string text = good;
            text[at] = c;
            Reply reply;
            // The length comes from size() because the round for value 0 puts a NUL inside the
            // text.
            EXPECT_EQ(decode_reply(text.data(), static_cast<int>(text.size()), reply), digit)
                << "character " << value << " at " << at;
        }
    }
    EXPECT_EQ(accepted, 22);
}

TEST(DecodeReply, SixtyFourCharactersCarryThirtyDataBytes) {
    const std::string text = "001E" + std::string(60, 'F');
    Reply reply;
    ASSERT_TRUE(decode_reply(text.c_str(), 64, reply));
    EXPECT_EQ(reply.data_count, 30);
    // LEN still says 30 here, so it is the count of 66 characters that gets the reply refused.
    EXPECT_FALSE(decode_reply((text + "FF").c_str(), 66, reply));
}

Reply decoded(const std::string& text) {
    Reply reply;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns one.
    EXPECT_TRUE(decode_reply(text.c_str(), static_cast<int>(text.size()), reply)) << text;
    return reply;
}

TEST(Deliver, HexModeWritesAtMostTheRoom) {
    const Reply reply = decoded("001E" + std::string(60, 'A'));
    char out[80];
    std::memset(out, '#', sizeof out);
    // The room counts data bytes, not characters: 4 gives eight digits with the NUL at index 8. A
    // caller in hex mode therefore needs 2 x room + 1 characters.
    deliver_reply(reply, false, out, 4);
    EXPECT_STREQ(out, "AAAAAAAA");
    EXPECT_EQ(out[9], '#');
    deliver_reply(reply, false, out, 30);
    EXPECT_EQ(std::strlen(out), 60u);
    EXPECT_EQ(out[61], '#');
}

TEST(Deliver, HexModeOfLenZeroIsTheEmptyText) {
    char out[4] = {'x', 'x', 'x', 'x'};
    // The status is 5 here, and the terminator is still written.
    deliver_reply(decoded("0500"), false, out, 30);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');
}

TEST(Deliver, RawModeStopsAtTheFirstZeroByteAndAtTheRoom) {
    char out[40];
    std::memset(out, '#', sizeof out);
    deliver_reply(decoded("0003310032"), true, out, 30);
    EXPECT_STREQ(out, "1");
    deliver_reply(decoded("0004"
                          "31323334"),
                  true, out, 30);
    EXPECT_STREQ(out, "1234");
    std::memset(out, '#', sizeof out);
    deliver_reply(decoded("001E" + std::string(60, '5')), true, out, 30);
    // In raw mode each data byte is one character, so a room of 30 needs 31 characters with the
    // NUL.
    EXPECT_EQ(std::strlen(out), 30u);
    EXPECT_EQ(out[31], '#');
    std::memset(out, '#', sizeof out);
    deliver_reply(decoded("001E" + std::string(60, '5')), true, out, 3);
    EXPECT_STREQ(out, "UUU");
    EXPECT_EQ(out[4], '#');
}

}  // namespace
