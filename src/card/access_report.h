// The access-condition report of a sector's access bits: pure text, no port.
#pragma once

namespace tovi::card {

// Writes the 922-byte report in code page 936 and a NUL into `report` (923 bytes of room);
// false, with nothing written, when the first 8 characters of `control` are no consistent
// access bits or the text is shorter.
bool write_access_report(const char* control, char* report);

}  // namespace tovi::card
