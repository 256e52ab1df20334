// The access conditions of a MIFARE Classic 1K sector, as the card enforces them: the library's
// rulebook, which the virtual reader shares with the library and the CLI.
#pragma once

#include "card/access_rights.h"

namespace tovi::sim {

using card::DataOperation;
using card::KeyType;
using card::TrailerPart;

using card::decode_access_codes;
using card::encode_access_codes;

// Where key B is readable the card takes key B, then refuses it everything.
using card::key_b_readable;

using card::data_allowed;
using card::trailer_read_allowed;
using card::trailer_write_allowed;

}  // namespace tovi::sim
