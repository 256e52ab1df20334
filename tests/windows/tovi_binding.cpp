/*
 * Loads the DLL once and checks the export table against it, keeping the addresses that typed
 * lookups by name later draw on. Lookups by ordinal ask the module again instead.
 */
#include "tovi_binding.h"

#include <cstdio>

#include "exports/export_table.h"

namespace tovi::winhost {

ToviBinding::ToviBinding(const char* dll_name, Checks& checks) {
    module_ = LoadLibraryA(dll_name);
    checks.that("LoadLibraryA finds the DLL", module_ != nullptr);
    if (module_ == nullptr) return;
    bool all = true;
    for (const auto& entry : tovi::exports::kExportTable) {
        const std::string name(entry.name);
        const FARPROC by_name = GetProcAddress(module_, name.c_str());
        // The ordinal travels in the low word of the name pointer, which GetProcAddress then reads
        // as a number.
        const FARPROC by_ordinal =
            GetProcAddress(module_, MAKEINTRESOURCEA(static_cast<WORD>(entry.ordinal)));
        const std::string what = name + " resolves by name and by ordinal " +
                                 std::to_string(entry.ordinal) + " to one address";
        // Two failed lookups are both null and would compare equal, hence the null test.
        const bool agree = by_name != nullptr && by_name == by_ordinal;
        checks.that(what.c_str(), agree);
        if (agree) resolved_.emplace(name, by_name);
        all = all && agree;
    }
    complete_ = all;
}

// Does not consult resolved_, so an export whose two addresses differed can still be fetched here.
FARPROC ToviBinding::ordinal_address(const char* name) const {
    if (module_ == nullptr) return nullptr;
    for (const auto& entry : tovi::exports::kExportTable) {
        if (entry.name == name)
            return GetProcAddress(module_, MAKEINTRESOURCEA(static_cast<WORD>(entry.ordinal)));
    }
    return nullptr;
}

// Pointers handed out earlier must not be called after this.
ToviBinding::~ToviBinding() {
    // The library leaves an open port to its host, so the checks close theirs before this.
    if (module_ != nullptr) FreeLibrary(module_);
}

}  // namespace tovi::winhost
