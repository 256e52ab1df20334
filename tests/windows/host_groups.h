// The groups of checks the host runs, each against a reader of its own on `port`.
#pragma once

#include <string>

#include "host_checks.h"
#include "tovi_binding.h"

namespace tovi::winhost {

struct HostOptions {
    std::string port;         // as a host passes it: "COM3", "\\.\COM12"
    std::string uid;          // the card's serial number as 8 hex characters
    std::string pin;          // the PIN queued twice on the reader's keypad
    std::string golden_dir;   // the access-condition reports to compare with
    std::string second_port;  // a second reader's port, for the reader handles
    std::string second_uid;   // the card on that second reader
};

using Group = void (*)(const ToviBinding&, const HostOptions&, Checks&);

void check_port(const ToviBinding& dll, const HostOptions& options, Checks& checks);
void check_codec(const ToviBinding& dll, const HostOptions& options, Checks& checks);
void check_card_road(const ToviBinding& dll, const HostOptions& options, Checks& checks);
void check_value_purse(const ToviBinding& dll, const HostOptions& options, Checks& checks);
void check_trailer_update(const ToviBinding& dll, const HostOptions& options, Checks& checks);
void check_eeprom(const ToviBinding& dll, const HostOptions& options, Checks& checks);
void check_keypad(const ToviBinding& dll, const HostOptions& options, Checks& checks);
void check_handles(const ToviBinding& dll, const HostOptions& options, Checks& checks);

// Up to `count` raw bytes from the open port through Read_Comm; fewer, or none, on a time-out.
std::string read_raw(const ToviBinding& dll, int count, int timeout);

// True when the host runs under Wine, whose serial ports differ from Windows in two ways.
bool under_wine();

}  // namespace tovi::winhost
