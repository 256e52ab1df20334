// The codec at the largest counts an int can carry: 2 x count and count + 1 must not overflow
// inside it. The buffers are gigabytes of address space made of one small memory file mapped
// again and again, so they cost a few megabytes; a guard page on each side turns any write in
// front of or past the room into a crash, and a canary page holds the bytes just past it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tovi.h"

namespace {

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// `size` bytes that repeat `pattern` (size a multiple of it, the pattern a multiple of a
// page), then one page of canary bytes of its own, with an inaccessible page on either side.
class RepeatedRegion {
  public:
    RepeatedRegion(std::size_t size, const std::vector<char>& pattern, int protection)
        : size_(size), pattern_size_(pattern.size()) {
        total_ = kPage + size + kPage + kPage;
        void* base =
            ::mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return;
        base_ = static_cast<char*>(base);
        const int file = ::memfd_create("tovi-codec-limits", MFD_CLOEXEC);
        if (file < 0 || ::ftruncate(file, static_cast<off_t>(pattern_size_)) != 0) return;
        if (::pwrite(file, pattern.data(), pattern_size_, 0) != static_cast<ssize_t>(pattern_size_))
            return;
        for (std::size_t at = 0; at < size; at += pattern_size_) {
            if (::mmap(data() + at, pattern_size_, protection, MAP_SHARED | MAP_FIXED, file, 0) ==
                MAP_FAILED) {
                ::close(file);
                return;
            }
        }
        ::close(file);
        if (::mprotect(canary(), kPage, PROT_READ | PROT_WRITE) != 0) return;
        std::memset(canary(), '#', kPage);
        ok_ = true;
    }
    ~RepeatedRegion() {
        if (base_ != nullptr) ::munmap(base_, total_);
    }
    RepeatedRegion(const RepeatedRegion&) = delete;
    RepeatedRegion& operator=(const RepeatedRegion&) = delete;

    bool ok() const { return ok_; }
    char* data() const { return base_ + kPage; }
    // The page right after the `size` bytes.
    char* canary() const { return data() + size_; }
    // The pattern's bytes as they are now (every repetition shares them).
    std::string pattern_now() const { return std::string(data(), pattern_size_); }
    bool canary_from(std::size_t first) const {
        for (std::size_t i = first; i < kPage; ++i) {
            if (canary()[i] != '#') return false;
        }
        return true;
    }

  private:
    std::size_t size_;
    std::size_t pattern_size_;
    std::size_t total_ = 0;
    char* base_ = nullptr;
    bool ok_ = false;
};

std::vector<char> byte_pattern(std::size_t size) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

std::string hex_of(const std::vector<char>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (char b : bytes) {
        text += digits[static_cast<unsigned char>(b) >> 4];
        text += digits[static_cast<unsigned char>(b) & 0x0F];
    }
    return text;
}

constexpr std::size_t kPattern = std::size_t{1} << 20;

TEST(CodecLimits, EncodesTwoToTheThirtyBytesIntoItsRoomAndNoFurther) {
    constexpr int kCount = 1 << 30;  // 2 x count + 1 no longer fits an int
    const auto bytes = byte_pattern(kPattern);
    RepeatedRegion input(kCount, bytes, PROT_READ);
    std::vector<char> filler(2 * kPattern, 'x');
    RepeatedRegion text(std::size_t{2} * kCount, filler, PROT_READ | PROT_WRITE);
    ASSERT_TRUE(input.ok() && text.ok()) << "could not map the buffers";

    BCDtoASC(reinterpret_cast<const unsigned char*>(input.data()), text.data(), kCount);

    EXPECT_EQ(text.pattern_now(), hex_of(bytes));
    EXPECT_EQ(text.canary()[0], '\0') << "the NUL belongs at 2 x count";
    EXPECT_TRUE(text.canary_from(1)) << "written past the room of 2 x count + 1";
}

TEST(CodecLimits, DecodesTheLargestIntCountIntoItsRoomAndNoFurther) {
    constexpr int kCount = INT_MAX;  // odd: the last low nibble comes from position count
    const auto bytes = byte_pattern(kPattern);
    const std::string hex = hex_of(bytes);
    RepeatedRegion text(std::size_t{kCount} + 1, std::vector<char>(hex.begin(), hex.end()),
                        PROT_READ);
    RepeatedRegion output(std::size_t{kCount / 2 + 1}, std::vector<char>(kPattern, 'x'),
                          PROT_READ | PROT_WRITE);
    ASSERT_TRUE(text.ok() && output.ok()) << "could not map the buffers";

    EXPECT_EQ(ASCtoBCD(text.data(), reinterpret_cast<unsigned char*>(output.data()), kCount),
              kCount);

    EXPECT_EQ(output.pattern_now(), std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(output.canary_from(0)) << "written past the room of (count + 1) / 2";
}

}  // namespace
