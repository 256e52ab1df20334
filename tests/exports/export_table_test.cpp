// The built libraries export exactly the fixed table: the DLLs by name at their ordinals
// with nothing else, importing only system DLLs; libtovi.so exactly the module definition's
// names. Hosts bind by ordinal, so a shifted ordinal breaks them as surely as a missing name.
#include "export_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "binary_listing.h"

namespace tovi::exports {
namespace {

std::map<std::string, int> expected_exports() {
    std::map<std::string, int> expected;
    for (const auto& entry : kExportTable) expected.emplace(entry.name, entry.ordinal);
    return expected;
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

TEST(ModuleDefinition, ListsEveryExportAtItsOrdinal) {
    EXPECT_EQ(read_def_exports(TOVI_DEF_FILE), expected_exports());
}

TEST(SharedObject, ExportsExactlyTheModuleDefinitionNames) {
    std::set<std::string> wanted;
    for (const auto& [name, ordinal] : read_def_exports(TOVI_DEF_FILE)) wanted.insert(name);
    const auto listing =
        run_command(std::string(TOVI_NM) + " -D --defined-only " + quoted(TOVI_SO_FILE));
    EXPECT_EQ(parse_dynamic_symbols(listing), wanted);
}

// The library's own calls are internal: none goes through the PLT to one of its exports, where
// a host symbol of the same name would take it over.
TEST(SharedObject, ReachesNoneOfItsOwnExportsThroughARelocation) {
    const auto relocated = parse_relocated_symbols(
        run_command(std::string(TOVI_READELF) + " -rW " + quoted(TOVI_SO_FILE)));
    EXPECT_FALSE(relocated.empty()) << "the library calls the C library through its PLT";
    for (const auto& [name, ordinal] : read_def_exports(TOVI_DEF_FILE)) {
        EXPECT_EQ(relocated.count(name), 0U) << name << " (ordinal " << ordinal << ")";
    }
}

// An excerpt of a library whose value code called tovi_read through the PLT.
TEST(ListingReader, ReportsTheSymbolsOfRelocations) {
    const std::string listing =
        "Relocation section '.rela.plt' at offset 0x27e0 contains 3 entries:\n"
        "    Offset             Info             Type               Symbol's Value  "
        "Symbol's Name + Addend\n"
        "0000000000014000  0000000100000007 R_X86_64_JUMP_SLOT     0000000000000000 "
        "ppoll@GLIBC_2.4 + 0\n"
        "0000000000014008  0000002a00000007 R_X86_64_JUMP_SLOT     0000000000003f40 tovi_read + 0\n"
        "0000000000013ad0  0000000000000008 R_X86_64_RELATIVE                         3ba0\n";
    EXPECT_EQ(parse_relocated_symbols(listing), (std::set<std::string>{"ppoll", "tovi_read"}));
}

// An excerpt of a real listing in which an export missing from the module definition was
// placed at the first free ordinal: the reader must report it there, not where it belongs.
TEST(ListingReader, ReportsOrdinalsAsTheExportDirectoryHasThem) {
    const std::string listing =
        "ToviDLL.dll:     file format pei-i386\n"
        "There is an export table in .edata at 0x65fc2000\n"
        "Name \t\t\t\t000420ca ToviDLL.dll\n"
        "Export Address Table -- Ordinal Base 1\n"
        "\t[   0] +base[   1] 1710 Export RVA\n"
        "\t[   2] +base[   3] 24e0 Export RVA\n"
        "\t[  19] +base[  20] 1620 Export RVA\n"
        "\n"
        "[Ordinal/Name Pointer] Table\n"
        "\t[  19] BCDtoASC\n"
        "\t[   0] OpenComm\n"
        "\t[   2] tovi_CheckControl\n"
        "\n"
        "The Import Tables (interpreted .idata section contents)\n"
        "\tDLL Name: KERNEL32.dll\n"
        "\tDLL Name: libwinpthread-1.dll\n";
    const auto exports = parse_pe_exports(listing);
    EXPECT_EQ(exports.file_format, "pei-i386");
    EXPECT_EQ(exports.module_name, "ToviDLL.dll");
    EXPECT_EQ(exports.named, (std::map<std::string, int>{
                                 {"BCDtoASC", 20}, {"OpenComm", 1}, {"tovi_CheckControl", 3}}));
    EXPECT_EQ(exports.addressed, (std::set<int>{1, 3, 20}));
    EXPECT_EQ(parse_pe_imports(listing),
              (std::vector<std::string>{"KERNEL32.dll", "libwinpthread-1.dll"}));
}

struct BuiltDll {
    std::string arch;
    std::string path;
    std::string file_format;
};

void PrintTo(const BuiltDll& dll, std::ostream* out) {
    *out << dll.path;
}

std::vector<BuiltDll> built_dlls() {
    std::vector<BuiltDll> dlls;
#ifdef TOVI_DLL_X64
    dlls.push_back({"x64", TOVI_DLL_X64, "pei-x86-64"});
#endif
#ifdef TOVI_DLL_X86
    dlls.push_back({"x86", TOVI_DLL_X86, "pei-i386"});
#endif
    return dlls;
}

class WindowsDll : public ::testing::TestWithParam<BuiltDll> {
  protected:
    static std::string listing() {
        return run_command(std::string(TOVI_OBJDUMP) + " -p " + quoted(GetParam().path));
    }
};

TEST_P(WindowsDll, ExportsExactlyTheTableAtItsOrdinals) {
    const auto exports = parse_pe_exports(listing());
    EXPECT_EQ(exports.file_format, GetParam().file_format);
    EXPECT_EQ(exports.module_name, "ToviDLL.dll");
    EXPECT_EQ(exports.named, expected_exports());
    // Every address-table entry has its name: nothing is reachable by ordinal alone.
    std::set<int> ordinals;
    for (const auto& entry : kExportTable) ordinals.insert(entry.ordinal);
    EXPECT_EQ(exports.addressed, ordinals);
}

bool system_dll(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // ws2_32: Winsock, for the network ports.
    static const std::set<std::string> system{"kernel32.dll", "msvcrt.dll",   "ntdll.dll",
                                              "ucrtbase.dll", "advapi32.dll", "user32.dll",
                                              "ws2_32.dll"};
    return system.count(name) != 0 || name.rfind("api-ms-win-", 0) == 0;
}

TEST_P(WindowsDll, ImportsOnlySystemLibraries) {
    const auto imports = parse_pe_imports(listing());
    EXPECT_FALSE(imports.empty()) << "the serial port is reached through kernel32";
    for (const auto& name : imports) {
        EXPECT_TRUE(system_dll(name)) << name << " would have to ship next to ToviDLL.dll";
    }
}

INSTANTIATE_TEST_SUITE_P(Built, WindowsDll, ::testing::ValuesIn(built_dlls()),
                         [](const auto& info) { return info.param.arch; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowsDll);

}  // namespace
}  // namespace tovi::exports
