// The leading characters of an input hex text, at most `width`, stopping early at its NUL,
// unchanged. The longest text a command sends is the EEPROM write's 52 characters.
#pragma once

#include <cstdint>

namespace tovi::core {

class Field {
  public:
    static constexpr int kCapacity = 52;
    Field(const char* text, int width) {
        if (width > kCapacity) width = kCapacity;
        int n = 0;
        while (n < width && text[n] != '\0') {
            text_[n] = text[n];
            ++n;
        }
        text_[n] = '\0';
    }
    const char* c_str() const { return text_; }

  private:
    char text_[kCapacity + 1];
};

}  // namespace tovi::core
