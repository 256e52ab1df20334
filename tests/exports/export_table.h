// The library's fixed export table: every host that binds by ordinal depends on it.
#pragma once

#include <array>
#include <string_view>

namespace tovi::exports {

// The name is a view that owns nothing, so it must refer to text that outlives the entry, as the
// string literals of the table do. The ordinal is stored, not derived from the position.
struct Export {
    int ordinal;
    std::string_view name;
};

// Ordinals run from 1 without a gap, so the entry at index i has ordinal i + 1: tovi_access_rights
// is at index 60 with ordinal 61. A new export goes at the end with the next number, since
// inserting one and renumbering would move what hosts already bind to. The size must grow with it:
// too many entries do not compile, while too few leave a last entry with ordinal 0 and an empty
// name.
inline constexpr std::array<Export, 61> kExportTable{{
    {1, "OpenComm"},
    {2, "CloseComm"},
    {3, "tovi_request_2"},
    {4, "tovi_anticoll"},
    {5, "tovi_select"},
    {6, "tovi_load_key"},
    {7, "tovi_load_keyE2"},
    {8, "tovi_authentication"},
    {9, "tovi_authenticationE2"},
    {10, "tovi_read"},
    {11, "tovi_readE2"},
    {12, "tovi_write"},
    {13, "tovi_writeE2"},
    {14, "tovi_initValue"},
    {15, "tovi_readValue"},
    {16, "tovi_addValue"},
    {17, "tovi_decreaseValue"},
    {18, "tovi_Reset"},
    {19, "Buzzer"},
    {20, "BCDtoASC"},
    {21, "ASCtoBCD"},
    {22, "tovi_InputPassword"},
    {23, "tovi_ReInputPassword"},
    {24, "tovi_SoundPasswordOK"},
    {25, "tovi_SoundPasswordERR"},
    {26, "tovi_changecardkey"},
    {27, "tovi_CheckControl"},
    {28, "tovi_ChangeCardControl"},
    {29, "Read_Comm"},
    {30, "Write_Comm"},
    {31, "tovi_version"},
    {32, "tovi_strerror"},
    {33, "tovi_reader_open"},
    {34, "tovi_reader_close"},
    {35, "tovi_reader_set_trace"},
    {36, "tovi_reader_request"},
    {37, "tovi_reader_anticoll"},
    {38, "tovi_reader_select"},
    {39, "tovi_reader_load_key"},
    {40, "tovi_reader_load_key_eeprom"},
    {41, "tovi_reader_authenticate"},
    {42, "tovi_reader_authenticate_eeprom"},
    {43, "tovi_reader_read_block"},
    {44, "tovi_reader_write_block"},
    {45, "tovi_reader_read_eeprom"},
    {46, "tovi_reader_write_eeprom"},
    {47, "tovi_reader_init_value"},
    {48, "tovi_reader_read_value"},
    {49, "tovi_reader_add_value"},
    {50, "tovi_reader_decrease_value"},
    {51, "tovi_reader_change_keys"},
    {52, "tovi_reader_change_access"},
    {53, "tovi_reader_reset"},
    {54, "tovi_reader_buzzer"},
    {55, "tovi_reader_input_password"},
    {56, "tovi_reader_reinput_password"},
    {57, "tovi_reader_sound_password_ok"},
    {58, "tovi_reader_sound_password_err"},
    {59, "tovi_reader_read_raw"},
    {60, "tovi_reader_write_raw"},
    {61, "tovi_access_rights"},
}};

}  // namespace tovi::exports
