// The hex codec and the access-condition report, which need no port: the same answers the
// Linux library gives, through the DLL's calling convention.
#include <cstdio>
#include <cstring>
#include <string>

#include "host_groups.h"

namespace tovi::winhost {
namespace {

// Checks the exports that work on text and bytes alone, so no step here opens a port or depends on
// another. check_hex runs the codec in both directions, and check_report compares whole reports,
// with golden files too when a directory is given. Buffers are filled with '#' beforehand, which
// makes a write past the end or after a refusal visible. The room of 923 is 922 characters and the
// NUL.
constexpr std::size_t kReportRoom = 923;

// Binary mode keeps Windows from translating line ends, which would break the byte comparison. A
// file that cannot be opened gives an empty text, and the size check then fails.
std::string read_file(const std::string& path) {
    std::string content;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[1024];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
            content.append(chunk, n);
        }
        std::fclose(file);
    }
    return content;
}

void check_hex(const ToviBinding& dll, Checks& checks) {
    const auto to_text = TOVI_FN(dll, BCDtoASC);
    const auto to_bytes = TOVI_FN(dll, ASCtoBCD);

    const unsigned char bytes[] = {0x00, 0x1A, 0xB2, 0xFF};
    // Four bytes make 8 digits, the NUL goes to text[8], and text[9] is the guard.
    char text[10];
    std::memset(text, '#', sizeof text);
    to_text(bytes, text, 4);
    checks.equal("BCDtoASC writes upper-case hex and a NUL", std::string(text), "001AB2FF");
    checks.that("BCDtoASC writes nothing past the NUL", text[9] == '#');

    struct Case {
        const char* text;
        int count;
        const char* bytes;  // the expected bytes as hex, for readable failures
    };
    // `count` is in characters, not bytes: "ABC" with 3 gives the bytes AB C0.
    const Case cases[] = {
        {"001ab2FF", 8, "001AB2FF"},
        {"7", 1, "70"},  // an odd count fills the high nibble of one more byte
        {"ABC", 3, "ABC0"},
    };
    for (const auto& c : cases) {
        unsigned char decoded[4] = {};
        const int result = to_bytes(c.text, decoded, c.count);
        char again[9] = {};
        // Rounds up to whole bytes, so 3 characters are turned back from 2 bytes.
        to_text(decoded, again, (c.count + 1) / 2);
        const std::string what = std::string("ASCtoBCD of \"") + c.text + '"';
        checks.equal((what + " returns the count").c_str(), result, c.count);
        checks.equal(what.c_str(), std::string(again), c.bytes);
    }
}

void check_report(const ToviBinding& dll, const HostOptions& options, Checks& checks) {
    const auto report_of = TOVI_FN(dll, tovi_CheckControl);
    for (const char* bits : {"FF078069", "7F078800", "08778F69"}) {
        char report[kReportRoom + 8];
        std::memset(report, '#', sizeof report);
        const std::string what = std::string("tovi_CheckControl of ") + bits;
        checks.equal(what.c_str(), report_of(bits, report), TOVI_CONTROL_OK);
        checks.equal((what + ": 922 bytes and a NUL").c_str(), std::strlen(report),
                     kReportRoom - 1);
        checks.that((what + ": nothing past the room").c_str(), report[kReportRoom] == '#');
        if (options.golden_dir.empty()) continue;
        const std::string golden = read_file(options.golden_dir + "/" + bits + ".bin");
        // The size is compared first, so memcmp cannot read past a shorter file. The golden file
        // must include the final NUL, as all 923 bytes are compared.
        checks.that(
            (what + " is byte for byte the Linux report").c_str(),
            golden.size() == kReportRoom && std::memcmp(report, golden.data(), kReportRoom) == 0);
    }
    if (options.golden_dir.empty()) {
        Checks::skip("the reports against the Linux ones", "no --golden directory given");
    }

    // Both refused calls share this buffer, and its first and last bytes are looked at after the
    // second.
    char untouched[kReportRoom];
    std::memset(untouched, '#', sizeof untouched);
    checks.equal("tovi_CheckControl of inconsistent bits", report_of("FFFFFFFF", untouched),
                 TOVI_CONTROL_INCONSISTENT);
    checks.equal("tovi_CheckControl of a text of 7", report_of("FF07806", untouched),
                 TOVI_CONTROL_INCONSISTENT);
    checks.that("the report stays untouched when refused",
                untouched[0] == '#' && untouched[kReportRoom - 1] == '#');
}

}  // namespace

void check_codec(const ToviBinding& dll, const HostOptions& options, Checks& checks) {
    check_hex(dll, checks);
    check_report(dll, options, checks);
}

}  // namespace tovi::winhost
