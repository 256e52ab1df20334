// The pcsc-lite IFD handler entry points (ifdhandler.h, version 3): each finds its Lun's slot
// and turns the slot's answer into pcscd's response codes. One driver serves up to 16 readers,
// each its own reader handle, and is thread safe, so pcscd calls readers in parallel.
// ifdhandler.h declares the entry points without C linkage of its own.
extern "C" {
#include <PCSC/ifdhandler.h>
#include <PCSC/reader.h>
}

#include <algorithm>
#include <cstring>
#include <string>

#include "device_name.h"
#include "lun_table.h"

#define TOVI_IFD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using tovi::pcsc::ControlOutcome;
using tovi::pcsc::luns;

// The control code of the driver's own commands: the one PC/SC applications know as the
// escape command of a reader.
constexpr DWORD kEscapeCode = SCARD_CTL_CODE(3500);

RESPONSECODE give(const void* value, std::size_t size, PDWORD length, PUCHAR out) {
    if (*length < size) return IFD_ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(out, value, size);
    *length = static_cast<DWORD>(size);
    return IFD_SUCCESS;
}

RESPONSECODE give_byte(UCHAR value, PDWORD length, PUCHAR out) {
    return give(&value, 1, length, out);
}

}  // namespace

TOVI_IFD_EXPORT RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
    if (DeviceName == nullptr) return IFD_COMMUNICATION_ERROR;
    const auto name = tovi::pcsc::parse_device_name(DeviceName);
    if (!name) return IFD_COMMUNICATION_ERROR;
    std::shared_ptr<tovi::pcsc::Slot> slot = tovi::pcsc::Slot::open(*name);
    if (!slot) return IFD_COMMUNICATION_ERROR;
    return luns().add(Lun, std::move(slot)) ? IFD_SUCCESS : IFD_COMMUNICATION_ERROR;
}

// Without a DEVICENAME pcscd hands a channel number, which names no port of ours.
TOVI_IFD_EXPORT RESPONSECODE IFDHCreateChannel(DWORD, DWORD) {
    return IFD_NOT_SUPPORTED;
}

TOVI_IFD_EXPORT RESPONSECODE IFDHCloseChannel(DWORD Lun) {
    return luns().remove(Lun) ? IFD_SUCCESS : IFD_COMMUNICATION_ERROR;
}

TOVI_IFD_EXPORT RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length,
                                                 PUCHAR Value) {
    if (Length == nullptr || Value == nullptr) return IFD_ERROR_TAG;
    switch (Tag) {
        case TAG_IFD_SIMULTANEOUS_ACCESS:
            return give_byte(tovi::pcsc::kMaxReaders, Length, Value);
        case TAG_IFD_THREAD_SAFE:
            return give_byte(1, Length, Value);
        case TAG_IFD_SLOTS_NUMBER:
            return give_byte(1, Length, Value);
        case TAG_IFD_SLOT_THREAD_SAFE:
            return give_byte(0, Length, Value);
        case TAG_IFD_ATR:
        case SCARD_ATTR_ATR_STRING: {
            const auto slot = luns().find(Lun);
            if (!slot) return IFD_COMMUNICATION_ERROR;
            if (!slot->powered()) {
                *Length = 0;
                return IFD_SUCCESS;
            }
            const auto& atr = tovi::pcsc::kMifareClassic1kAtr;
            return give(atr.data(), atr.size(), Length, Value);
        }
        case SCARD_ATTR_VENDOR_NAME: {
            static const char kVendor[] = "ToviDLL";
            return give(kVendor, sizeof kVendor - 1, Length, Value);
        }
        default:
            return IFD_ERROR_TAG;
    }
}

TOVI_IFD_EXPORT RESPONSECODE IFDHSetCapabilities(DWORD, DWORD, DWORD, PUCHAR) {
    return IFD_NOT_SUPPORTED;
}

// The storage-card commands need no protocol parameters: every protocol the ATR offers is taken.
TOVI_IFD_EXPORT RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD, UCHAR, UCHAR, UCHAR,
                                                       UCHAR) {
    return luns().find(Lun) ? IFD_SUCCESS : IFD_COMMUNICATION_ERROR;
}

TOVI_IFD_EXPORT RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
    const auto slot = luns().find(Lun);
    if (!slot || AtrLength == nullptr) return IFD_COMMUNICATION_ERROR;
    switch (Action) {
        case IFD_POWER_DOWN:
            slot->power_down();
            *AtrLength = 0;
            return IFD_SUCCESS;
        case IFD_POWER_UP:
        case IFD_RESET: {
            tovi::pcsc::Atr atr{};
            if (Atr == nullptr || !slot->power_up(atr)) {
                *AtrLength = 0;
                return IFD_ERROR_POWER_ACTION;
            }
            // pcscd gives room for MAX_ATR_SIZE bytes, more than the 20 of the ATR.
            std::memcpy(Atr, atr.data(), std::min<std::size_t>(atr.size(), MAX_ATR_SIZE));
            *AtrLength = static_cast<DWORD>(atr.size());
            return IFD_SUCCESS;
        }
        default:
            return IFD_NOT_SUPPORTED;
    }
}

TOVI_IFD_EXPORT RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER, PUCHAR TxBuffer,
                                               DWORD TxLength, PUCHAR RxBuffer, PDWORD RxLength,
                                               PSCARD_IO_HEADER RecvPci) {
    const auto slot = luns().find(Lun);
    if (!slot || RxLength == nullptr || RxBuffer == nullptr) return IFD_COMMUNICATION_ERROR;
    const auto response = slot->transmit(TxBuffer, TxBuffer == nullptr ? 0 : TxLength);
    if (response.link_failed) {
        *RxLength = 0;
        return IFD_COMMUNICATION_ERROR;
    }
    if (*RxLength < response.bytes.size()) {
        *RxLength = 0;
        return IFD_ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(RxBuffer, response.bytes.data(), response.bytes.size());
    *RxLength = static_cast<DWORD>(response.bytes.size());
    if (RecvPci != nullptr) RecvPci->Length = 0;
    return IFD_SUCCESS;
}

TOVI_IFD_EXPORT RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR TxBuffer,
                                         DWORD TxLength, PUCHAR, DWORD, LPDWORD pdwBytesReturned) {
    if (pdwBytesReturned != nullptr) *pdwBytesReturned = 0;
    const auto slot = luns().find(Lun);
    if (!slot) return IFD_COMMUNICATION_ERROR;
    // No PC/SC v2 features: an empty list of them.
    if (dwControlCode == CM_IOCTL_GET_FEATURE_REQUEST) return IFD_SUCCESS;
    if (dwControlCode != kEscapeCode || TxBuffer == nullptr) return IFD_ERROR_NOT_SUPPORTED;
    switch (slot->control(TxBuffer, TxLength)) {
        case ControlOutcome::done:
            return IFD_SUCCESS;
        case ControlOutcome::not_supported:
            return IFD_ERROR_NOT_SUPPORTED;
        case ControlOutcome::link_failed:
            break;
    }
    return IFD_COMMUNICATION_ERROR;
}

TOVI_IFD_EXPORT RESPONSECODE IFDHICCPresence(DWORD Lun) {
    const auto slot = luns().find(Lun);
    if (!slot) return IFD_COMMUNICATION_ERROR;
    return slot->present() ? IFD_ICC_PRESENT : IFD_ICC_NOT_PRESENT;
}
