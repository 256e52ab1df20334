// The library's fixed export table: every host that binds by ordinal depends on it.
#pragma once

#include <array>
#include <string_view>

namespace tovi::exports {

struct Export {
    int ordinal;
    std::string_view name;
};

inline constexpr std::array<Export, 30> kExportTable{{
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
}};

}  // namespace tovi::exports
