// ToviDLL.dll loaded the way a host loads it: LoadLibraryA, then every export resolved both
// by name and by ordinal. The pointer types come from tovi.h, calling convention included.
#pragma once

#include <windows.h>

#include <cstring>
#include <map>
#include <string>

#include "host_checks.h"
#include "tovi.h"

namespace tovi::winhost {

class ToviBinding {
  public:
    // Loads the DLL and checks that each export of the table resolves by name and by
    // ordinal to the same address; the failures go to `checks`.
    ToviBinding(const char* dll_name, Checks& checks);
    ~ToviBinding();
    ToviBinding(const ToviBinding&) = delete;
    ToviBinding& operator=(const ToviBinding&) = delete;

    bool complete() const { return complete_; }

    // The export `name` as a typed pointer; nullptr when it did not resolve.
    template <typename Function>
    Function get(const char* name) const {
        const auto found = resolved_.find(name);
        Function function = nullptr;
        if (found == resolved_.end()) return function;
        static_assert(sizeof function == sizeof found->second);
        std::memcpy(&function, &found->second, sizeof function);
        return function;
    }

    // The export `name` resolved by its ordinal in the export table, as a host that binds by
    // ordinal does; nullptr when it did not resolve.
    template <typename Function>
    Function by_ordinal(const char* name) const {
        Function function = nullptr;
        const FARPROC found = ordinal_address(name);
        if (found == nullptr) return function;
        static_assert(sizeof function == sizeof found);
        std::memcpy(&function, &found, sizeof function);
        return function;
    }

  private:
    FARPROC ordinal_address(const char* name) const;

    HMODULE module_ = nullptr;
    std::map<std::string, FARPROC> resolved_;
    bool complete_ = false;
};

}  // namespace tovi::winhost

// The export `name` of the binding `dll`, typed from its declaration in tovi.h.
#define TOVI_FN(dll, name) (dll).get<decltype(&::name)>(#name)
// The same export, resolved by its ordinal.
#define TOVI_FN_BY_ORDINAL(dll, name) (dll).by_ordinal<decltype(&::name)>(#name)
