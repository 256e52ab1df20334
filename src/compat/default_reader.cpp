/*
 * Builds the shared reader on the first call, once even when threads race.
 */
#include "compat/default_reader.h"

namespace tovi::compat {

core::Reader& default_reader() {
    static auto* reader = new core::Reader;
    return *reader;
}

}  // namespace tovi::compat
