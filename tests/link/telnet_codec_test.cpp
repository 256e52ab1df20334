// The rfc2217:// port's telnet codec: negotiation, commands, IAC both ways, and a parser that
// takes commands split anywhere between two reads.
#include "link/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovi::link::telnet {
namespace {

// The list holds int because 255 doesn't fit a signed char, and braces would reject the narrowing;
// the cast keeps the low eight bits.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (const int b : list) out.push_back(static_cast<char>(b));
    return out;
}

// What ser2net 4.3 sends first on a telnet(rfc2217) accepter.
const std::string kSer2netGreeting = bytes(
    {255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 254, 1, 255, 253, 0, 255, 251, 0, 255, 253, 44});

// What one call to feed yields: data is for the host, reply has to go back to the server.
struct Fed {
    std::string data;
    std::string reply;
};

Fed feed(Codec& codec, const std::string& input) {
    Fed fed;
    codec.feed(input.data(), input.size(), fed.data, fed.reply);
    return fed;
}

// The opening offers are dropped, but the codec remembers having made them, so a server that
// agrees to one needs no further reply.
Codec started() {
    Codec codec;
    codec.start();
    return codec;
}

TEST(TelnetCodec, OpensWithTheOffersOfComPortBinaryAndSuppressGoAhead) {
    Codec codec;
    // Read in threes: 255 is IAC, 251 WILL or 253 DO, then the option, 44 for COM-PORT, 0 for
    // binary and 3 for suppress-go-ahead. COM-PORT is offered for our side only, the other two in
    // both directions.
    EXPECT_EQ(codec.start(),
              bytes({255, 251, 44, 255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3}));
}

TEST(TelnetCodec, AnswersSer2netsGreetingByRefusingItsEchoOnly) {
    Codec codec = started();
    const Fed fed = feed(codec, kSer2netGreeting);
    // Only the greeting's WILL ECHO needs an answer. Its DONT ECHO concerns an option that is off
    // already, and the rest agrees to our own offers; the closing DO 44 is what makes
    // com_port_accepted true.
    EXPECT_EQ(fed.reply, bytes({255, 254, 1}));  // DONT ECHO
    EXPECT_EQ(fed.data, "");
    EXPECT_TRUE(codec.com_port_accepted());
    EXPECT_FALSE(codec.com_port_refused());
}

// Two ends that confirmed each repeated request would answer one another without end.
TEST(TelnetCodec, NeverAnswersARequestForAStateAlreadyTaken) {
    Codec codec = started();
    feed(codec, kSer2netGreeting);
    // The same offers again, as ser2net repeats DO SUPPRESS-GO-AHEAD: no reply, no loop.
    EXPECT_EQ(feed(codec, bytes({255, 253, 3, 255, 251, 3, 255, 253, 0})).reply, "");
}

TEST(TelnetCodec, RefusesOptionsItDoesNotWantAndAgreesToOnesItWasNotAskedFor) {
    struct Case {
        std::string in;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {bytes({255, 253, 24}), bytes({255, 252, 24})},  // DO TERMINAL-TYPE: WONT
        {bytes({255, 251, 1}), bytes({255, 254, 1})},    // WILL ECHO: DONT
        {bytes({255, 251, 44}), bytes({255, 254, 44})},  // the server's own COM-PORT side: DONT
        {bytes({255, 254, 5}), ""},                      // DONT on an option that is off: nothing
    };
    // A new codec for each case keeps the options settled in one from changing the reply in the
    // next.
    for (const auto& c : cases) {
        Codec codec = started();
        EXPECT_EQ(feed(codec, c.in).reply, c.reply);
    }
    // Without our offers first, a DO of a wanted option is agreed to once.
    Codec fresh;
    // This codec made no offer, so the DO is a new request and needs a WILL; the repeat below
    // finds the option on and gets nothing.
    EXPECT_EQ(feed(fresh, bytes({255, 253, 0})).reply, bytes({255, 251, 0}));
    EXPECT_EQ(feed(fresh, bytes({255, 253, 0})).reply, "");
}

TEST(TelnetCodec, ADontOfComPortIsARefusal) {
    Codec codec = started();
    const Fed fed = feed(codec, bytes({255, 254, 44}));
    EXPECT_EQ(fed.reply, "");  // it was only asked, never on
    EXPECT_TRUE(codec.com_port_refused());
    EXPECT_FALSE(codec.com_port_accepted());
}

TEST(TelnetCodec, CommandsCarryTheirValueBigEndianWithIacDoubled) {
    // 9600 is 0x2580, sent as the four bytes 0, 0, 0x25, 0x80 between IAC SB (255, 250) and IAC SE
    // (255, 240).
    EXPECT_EQ(Codec::set_baudrate(9600), bytes({255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240}));
    // The value's bytes are 0, 255, 0, 255. If the last one were not doubled, it would pair with
    // the IAC of the closing 255, 240 and the end of the command would be lost.
    EXPECT_EQ(Codec::set_baudrate(0xFF00FF),
              bytes({255, 250, 44, 1, 0, 255, 255, 0, 255, 255, 255, 240}));
    EXPECT_EQ(Codec::set_datasize(8), bytes({255, 250, 44, 2, 8, 255, 240}));
    EXPECT_EQ(Codec::set_parity(kParityNone), bytes({255, 250, 44, 3, 1, 255, 240}));
    EXPECT_EQ(Codec::set_stopsize(kStopOne), bytes({255, 250, 44, 4, 1, 255, 240}));
    EXPECT_EQ(Codec::purge_data(kPurgeReceived), bytes({255, 250, 44, 12, 1, 255, 240}));
}

TEST(TelnetCodec, DataGoesOutWithIacDoubledAndCrGuardedUntilBinaryIsAgreed) {
    const std::string data = bytes({'6', '0', 255, 13, 3});
    Codec before = started();
    std::string out;
    before.encode(data.data(), data.size(), out);
    // Outside binary mode telnet wants a CR followed by LF or NUL, so 13 goes out as 13, 0. The
    // 255 is doubled in either mode.
    EXPECT_EQ(out, bytes({'6', '0', 255, 255, 13, 0, 3}));
    EXPECT_EQ(before.encoded_size(13), 2u);

    Codec agreed = started();
    // The greeting holds both DO and WILL for option 0, which settles binary in both directions.
    feed(agreed, kSer2netGreeting);
    out.clear();
    agreed.encode(data.data(), data.size(), out);
    EXPECT_EQ(out, bytes({'6', '0', 255, 255, 13, 3}));
    EXPECT_EQ(agreed.encoded_size(255), 2u);
    EXPECT_EQ(agreed.encoded_size('A'), 1u);
}

TEST(TelnetCodec, DataComesInWithIacUndoubledAndCrNulOnlyOutsideBinary) {
    Codec before = started();
    // 255, 255 becomes one 255 and 13, 0 becomes 13, while 13, 10 passes through whole.
    EXPECT_EQ(feed(before, bytes({'6', 255, 255, 13, 0, 13, 10, '0'})).data,
              bytes({'6', 255, 13, 13, 10, '0'}));
    Codec agreed = started();
    feed(agreed, kSer2netGreeting);
    // Once binary is agreed the NUL after a CR is data and must stay.
    EXPECT_EQ(feed(agreed, bytes({13, 0, 255, 255})).data, bytes({13, 0, 255}));
}

// A reply frame with a baud-rate answer, a modem-state notification and a no-operation in it.
const std::string kMixed = bytes({'6', '0', 255, 250, 44, 101, 0,    1,   0xC2, 255, 255, 255, 240,
                                  '0', '0', 255, 250, 44, 107, 0x30, 255, 240,  255, 241, '1', 3});

TEST(TelnetCodec, TakesAnswersAndDropsNotificationsBetweenData) {
    Codec codec = started();
    const Fed fed = feed(codec, kMixed);
    EXPECT_EQ(fed.data, "6000" + bytes({'1', 3}));
    EXPECT_EQ(fed.reply, "");
    const Answer& baud = codec.answer(ComCommand::set_baudrate);
    EXPECT_EQ(baud.count, 1u);
    // The value arrives as 0, 1, 0xC2, 255, 255; the doubled 255 counts once, which leaves the
    // four bytes 0x0001C2FF.
    EXPECT_EQ(baud.value, 0x0001C2FFu);
    // The notification, code 107, must not be counted as an answer to a command.
    EXPECT_EQ(codec.answer(ComCommand::purge_data).count, 0u);
}

TEST(TelnetCodec, AStreamSplitAtAnyPointParsesAsWhole) {
    const std::string stream = kSer2netGreeting + kMixed;
    Codec whole = started();
    const Fed expected = feed(whole, stream);
    // The cuts fall at each place inside the stream, also between IAC and its command, within a
    // doubled 255 and inside the baud-rate value, so the parser has to carry its state from one
    // feed to the next.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        Codec codec = started();
        Fed first = feed(codec, stream.substr(0, cut));
        const Fed second = feed(codec, stream.substr(cut));
        // The cut decides which half yields a byte, so only the two joined together can be
        // compared.
        EXPECT_EQ(first.data + second.data, expected.data) << "cut at " << cut;
        EXPECT_EQ(first.reply + second.reply, expected.reply) << "cut at " << cut;
        EXPECT_EQ(codec.answer(ComCommand::set_baudrate).value, 0x0001C2FFu) << "cut at " << cut;
        EXPECT_EQ(codec.answer(ComCommand::set_baudrate).count, 1u) << "cut at " << cut;
    }
    // Fed one byte at a time, each command is broken at all of its inner points at once.
    Codec bytewise = started();
    std::string data;
    std::string reply;
    for (const char c : stream) bytewise.feed(&c, 1, data, reply);
    EXPECT_EQ(data, expected.data);
    EXPECT_EQ(reply, expected.reply);
}

TEST(TelnetCodec, AnOverlongSubnegotiationIsSkippedWithoutLosingTheDataAfterIt) {
    Codec codec = started();
    std::string stream = bytes({255, 250, 44, 100});
    stream += std::string(500, 'x');  // a signature far longer than any answer
    stream += bytes({255, 240, '6', '0'});
    // However much of the signature is thrown away, its closing 255, 240 must still be found, or
    // the 60 would be swallowed with it.
    EXPECT_EQ(feed(codec, stream).data, "60");
    // Subnegotiations of other options are skipped the same way.
    EXPECT_EQ(feed(codec, bytes({255, 250, 24, 1, 255, 240, 'A'})).data, "A");
}

TEST(TelnetCodec, AnEmptySignatureFromTheServerGetsOurs) {
    Codec codec = started();
    // Code 100 with no text asks for our signature. The reply carries the client's code 0, as
    // server codes are the client's plus 100.
    const Fed fed = feed(codec, bytes({255, 250, 44, 100, 255, 240}));
    EXPECT_EQ(fed.reply, bytes({255, 250, 44, 0}) + "ToviDLL" + bytes({255, 240}));
}

TEST(TelnetCodec, AnswersAreCountedOneByOne) {
    Codec codec = started();
    const std::string purge = bytes({255, 250, 44, 112, 1, 255, 240});
    feed(codec, purge + purge);
    // Both answers carry the value 1, so only the count shows that a second one came, even when
    // the two arrive in a single feed.
    EXPECT_EQ(codec.answer(ComCommand::purge_data).count, 2u);
    EXPECT_EQ(codec.answer(ComCommand::purge_data).value, 1u);
}

}  // namespace
}  // namespace tovi::link::telnet
