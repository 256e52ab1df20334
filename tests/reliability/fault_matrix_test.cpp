// Every line fault of the virtual reader against every command family: the result is one of
// the codes documented for that call, no buffer is written past its room, the call ends within
// its bound, and once the fault is gone the next command succeeds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "measure.h"
#include "resources.h"
#include "tovi.h"
#include "tovi_sim/line_server.h"

namespace {

using namespace std::chrono_literals;
using tovi::sim::LineFaults;
using tovi::sim::LineServer;
using tovi::test::GuardedBuffer;

constexpr char kKey[] = "FFFFFFFFFFFF";
constexpr char kSerial[] = "1A2B3C4D";  // the virtual reader's default card
constexpr char kBlock[] = "00112233445566778899AABBCCDDEEFF";
constexpr int kRequestIdle = 0x26;
constexpr int kStatusOverride = 0x42;  // no reader status and no library code

// What a fault does to a reply.
enum class Effect {
    breaks,      // no valid reply: TOVI_ERR_REPLY for a call that reads one
    harmless,    // the reply still arrives whole and in time
    status,      // a valid reply with kStatusOverride as its status
    noise,       // anything a damaged reply can give
    babbles,     // a reply that never ends: taken at 64 characters, but what the reader still
                 // sends after the next request's purge may spoil that request's reply
    device_gone  // the line goes away at the request
};

struct Fault {
    const char* name;
    LineFaults faults;
    Effect effect;
};

LineFaults with(const std::function<void(LineFaults&)>& set) {
    LineFaults faults;
    set(faults);
    return faults;
}

const std::vector<Fault>& faults() {
    static const std::vector<Fault> all = {
        {"Silence", with([](LineFaults& f) { f.silent = true; }), Effect::breaks},
        {"PrefixTooLate", with([](LineFaults& f) { f.late_prefix = 90ms; }), Effect::breaks},
        {"PrefixLateButInTime", with([](LineFaults& f) { f.late_prefix = 20ms; }),
         Effect::harmless},
        {"WrongPrefix", with([](LineFaults& f) { f.wrong_prefix = "61"; }), Effect::breaks},
        {"PrefixOnly", with([](LineFaults& f) { f.cut_after = 2; }), Effect::breaks},
        {"CutReply", with([](LineFaults& f) { f.cut_after = 5; }), Effect::breaks},
        {"CharactersTooSlow", with([](LineFaults& f) { f.slow_chars = 45ms; }), Effect::breaks},
        {"CharactersSlowButInTime", with([](LineFaults& f) { f.slow_chars = 1ms; }),
         Effect::harmless},
        {"LowerCaseHex", with([](LineFaults& f) { f.lower_case = true; }), Effect::harmless},
        {"StatusOverride", with([](LineFaults& f) { f.status_override = kStatusOverride; }),
         Effect::status},
        {"Noise", with([](LineFaults& f) {
             f.noise_rate = 0.2;
             f.noise_seed = 7;
         }),
         Effect::noise},
        {"NeverEndingReply", with([](LineFaults& f) { f.endless = true; }), Effect::babbles},
        {"HangUp", with([](LineFaults& f) { f.hang_up_on_request = true; }), Effect::device_gone},
    };
    return all;
}

// How a call reports its steps.
enum class Kind {
    command,        // one reader command whose reply is read
    no_reply,       // a command whose reply is never read: 0 once written
    value,          // chains block read and write, passing their status on
    trailer_update  // chains seven steps, reporting the failing step's number
};

struct Family {
    const char* name;
    Kind kind;
    int exchanges;     // at most
    std::size_t room;  // the output buffer's documented room; 0 for none
    // Untimed: brings reader and card to where the call makes sense.
    std::function<void(LineServer&)> prepare;
    std::function<int(char* output)> call;
};

// A new card in the field, idle: what an earlier call did to the last one is gone.
void fresh_card(LineServer& reader) {
    reader.remove_card();
    reader.insert_card(tovi::sim::Card());
}
void card_ready(LineServer& reader) {
    fresh_card(reader);
    ASSERT_EQ(tovi_request_2(kRequestIdle), TOVI_OK);
}
void card_selected(LineServer& reader) {
    card_ready(reader);
    char serial[9];
    ASSERT_EQ(tovi_anticoll(0, serial), TOVI_OK);
    ASSERT_EQ(tovi_select(serial), TOVI_OK);
    ASSERT_EQ(tovi_load_key(0, 1, kKey), TOVI_OK);
    ASSERT_EQ(tovi_load_keyE2(0, 1, kKey), TOVI_OK);
}
void sector_open(LineServer& reader) {
    card_selected(reader);
    ASSERT_EQ(tovi_authentication(0, kSerial, 1), TOVI_OK);
}
void value_ready(LineServer& reader) {
    sector_open(reader);
    ASSERT_EQ(tovi_initValue(5, 1000), TOVI_OK);
}
void pin_typed(LineServer& reader) {
    ASSERT_TRUE(reader.queue_pin("1234"));
}
void nothing(LineServer&) {}

const std::vector<Family>& families() {
    static const std::vector<Family> all = {
        {"Request", Kind::command, 2, 0, fresh_card, [](char*) { return tovi_request_2(0x26); }},
        {"Anticollision", Kind::command, 1, 9, card_ready,
         [](char* out) { return tovi_anticoll(0, out); }},
        {"Select", Kind::command, 1, 0, card_ready, [](char*) { return tovi_select(kSerial); }},
        {"LoadKey", Kind::command, 1, 0, nothing, [](char*) { return tovi_load_key(0, 1, kKey); }},
        {"LoadKeyE2", Kind::command, 1, 0, nothing,
         [](char*) { return tovi_load_keyE2(0, 1, kKey); }},
        {"Authentication", Kind::command, 1, 0, card_selected,
         [](char*) { return tovi_authentication(0, kSerial, 1); }},
        {"AuthenticationE2", Kind::command, 1, 0, card_selected,
         [](char*) { return tovi_authenticationE2(0, kSerial, 1); }},
        {"BlockRead", Kind::command, 1, 33, sector_open,
         [](char* out) { return tovi_read(4, out); }},
        {"BlockWrite", Kind::command, 1, 0, sector_open,
         [](char*) { return tovi_write(4, kBlock); }},
        {"EepromRead", Kind::command, 1, 61, nothing,
         [](char* out) { return tovi_readE2(0x40, 30, out); }},
        {"EepromWrite", Kind::command, 1, 0, nothing,
         [](char*) { return tovi_writeE2(0x40, 4, "A1B2C3D4"); }},
        {"PinEntry", Kind::command, 1, 31, pin_typed,
         [](char* out) { return tovi_InputPassword(out); }},
        {"PinReEntry", Kind::command, 1, 31, pin_typed,
         [](char* out) { return tovi_ReInputPassword(out); }},
        {"Buzzer", Kind::no_reply, 1, 0, nothing, [](char*) { return Buzzer(0x1E); }},
        {"Reset", Kind::no_reply, 1, 0, nothing, [](char*) { return tovi_Reset(); }},
        {"SoundOk", Kind::no_reply, 1, 0, nothing, [](char*) { return tovi_SoundPasswordOK(); }},
        {"SoundError", Kind::no_reply, 1, 0, nothing,
         [](char*) { return tovi_SoundPasswordERR(); }},
        {"ValueRead", Kind::value, 1, 0, value_ready,
         [](char*) {
             unsigned value = 0;
             return tovi_readValue(5, &value);
         }},
        {"ValueAdd", Kind::value, 2, 0, value_ready, [](char*) { return tovi_addValue(5, 7); }},
        {"KeyChange", Kind::trailer_update, 8, 0, fresh_card,
         [](char*) { return tovi_changecardkey(0, 2, kKey, kKey, kKey); }},
        {"AccessBitsChange", Kind::trailer_update, 8, 0, fresh_card,
         [](char*) { return tovi_ChangeCardControl(0, 2, kKey, "FF078069"); }},
    };
    return all;
}

// The results a call may give under a fault, given what it gives on a clean line (0).
// A trailer update reports success or the step that failed.
const std::set<int> kAnyStep = {
    TOVI_OK,          TOVI_STEP_LOAD_KEY, TOVI_STEP_REQUEST, TOVI_STEP_ANTICOLL,
    TOVI_STEP_SELECT, TOVI_STEP_AUTH,     TOVI_STEP_READ,    TOVI_STEP_WRITE};

std::set<int> allowed_results(const Family& family, Effect effect) {
    switch (effect) {
        case Effect::harmless:
            return {TOVI_OK};
        case Effect::breaks:
            if (family.kind == Kind::no_reply) return {TOVI_OK};
            if (family.kind == Kind::trailer_update) return {TOVI_STEP_LOAD_KEY};
            return {TOVI_ERR_REPLY};
        case Effect::status:
            if (family.kind == Kind::no_reply) return {TOVI_OK};
            if (family.kind == Kind::trailer_update) return {TOVI_STEP_LOAD_KEY};
            return {kStatusOverride};
        case Effect::device_gone:
            if (family.kind == Kind::no_reply) return {TOVI_OK, TOVI_ERR_SEND};
            if (family.kind == Kind::trailer_update) return {TOVI_STEP_LOAD_KEY};
            return {TOVI_ERR_SEND, TOVI_ERR_REPLY};
        case Effect::babbles:
            if (family.kind == Kind::trailer_update) return kAnyStep;
            if (family.kind == Kind::value && family.exchanges > 1)
                return {TOVI_OK, TOVI_ERR_REPLY};
            return {TOVI_OK};  // the first exchange starts on a clean line
        case Effect::noise:
            break;
    }
    // Damage may leave a reply valid with any status, or make it invalid.
    if (family.kind == Kind::trailer_update) return kAnyStep;
    std::set<int> any;
    for (int status = 0; status <= 255; ++status) any.insert(status);
    return any;
}

struct Case {
    Fault fault;
    Family family;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.fault.name << " x " << c.family.name;
}

class FaultMatrix : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        tovi::sim::LineServerOptions options;
        options.symlink = link_;
        options.pacing = tovi::sim::Pacing::host_rate;
        reader = std::make_unique<LineServer>(tovi::sim::ReaderModel(), options);
        ASSERT_EQ(OpenComm(reader->path().c_str(), 115200), TOVI_OPEN_OK);
    }
    void TearDown() override {
        CloseComm();
        reader.reset();
    }
    // A stable name, so that the port can be opened again after the device went away; never
    // one a killed run left behind with the same process number.
    const std::string link_ = tovi::test::unique_name("/tmp/tovi-fault");
    std::unique_ptr<LineServer> reader;
};

TEST_P(FaultMatrix, GivesADocumentedCodeWithinItsBoundAndTheLineRecovers) {
    const Fault& fault = GetParam().fault;
    const Family& family = GetParam().family;

    // On a clean line the call succeeds: the fixture is sound.
    family.prepare(*reader);
    GuardedBuffer clean(family.room);
    ASSERT_EQ(family.call(family.room ? clean.data() : nullptr), TOVI_OK);
    // A reply of 64 characters is taken without its ETX, which may still be on its way: let
    // the reader finish, or that ETX lands after the next purge, in front of the next reply.
    ASSERT_TRUE(reader->wait_for_requests(reader->requests().size()));

    family.prepare(*reader);
    reader->set_faults(fault.faults);
    GuardedBuffer output(family.room);
    tovi::test::Measured took;
    const int result = tovi::test::measure(
        took, [&] { return family.call(family.room ? output.data() : nullptr); });

    const auto allowed = allowed_results(family, fault.effect);
    EXPECT_TRUE(allowed.count(result)) << "result " << result;
    EXPECT_TRUE(output.canary_intact()) << "written past the room of " << family.room;
    if (result == TOVI_ERR_SEND || result == TOVI_ERR_REPLY) {
        EXPECT_TRUE(output.untouched()) << "a failed call must leave the buffer alone";
    } else if (family.room && !output.untouched()) {
        EXPECT_TRUE(output.holds_text());
    }
    // Each exchange within the bound the header states, with room for a loaded machine.
    EXPECT_LT(took.wall_ms, tovi::test::call_bound_ms(family.exchanges));
    EXPECT_LT(took.cpu_ms, 200.0) << "the wait spins";

    // The fault gone (and the device back), the next command finds the line clean. The purge
    // drops what has arrived, not what the reader is still sending: a host that gives up on a
    // reply must let the reader finish before it can expect a clean answer. A never-ending
    // reply stops only when the reader hears the next request, and what it sends before that
    // may still reach the first reply after it.
    reader->clear_faults();
    if (fault.effect == Effect::device_gone) {
        reader->reconnect();
        ASSERT_EQ(OpenComm(reader->path().c_str(), 115200), TOVI_OPEN_OK);
    }
    if (fault.faults.endless) {
        const int first = tovi_load_key(0, 1, kKey);
        EXPECT_TRUE(first == TOVI_OK || first == TOVI_ERR_REPLY) << first;
    }
    ASSERT_TRUE(reader->wait_for_requests(reader->requests().size()));
    EXPECT_EQ(tovi_load_key(0, 1, kKey), TOVI_OK) << "the line did not recover";
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const auto& fault : faults()) {
        for (const auto& family : families()) cases.push_back({fault, family});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.fault.name) + "_" +
                                    info.param.family.name;
                         });

}  // namespace
