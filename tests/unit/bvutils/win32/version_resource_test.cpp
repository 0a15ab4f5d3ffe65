// The utility library's version resource, read back through the Windows version API as Explorer
// and installers read it.
#include <windows.h>
// The rest in any order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Looks under one fixed language and code page block only, so a string stored under another block
// also reads as "<absent>". That marker makes a failed lookup show up in the comparison's message.
// VerQueryValueA returns a pointer into info, and the return copies the text out of it.
std::string StringValue(std::vector<char>& info, const char* name) {
    char* value = nullptr;
    UINT length = 0;
    std::string query = std::string("\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        return "<absent>";
    return value;
}

TEST(UtilsLibraryResources, VersionInformationCarriesTheProjectVersion) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(BV_UTILS_LIBRARY, &handle);
    // A size of 0 means the resource could not be read, and the test stops before using an empty
    // buffer.
    ASSERT_GT(size, 0u) << "no version resource in " << BV_UTILS_LIBRARY;
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(BV_UTILS_LIBRARY, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    // Each DWORD packs two 16-bit parts, the earlier one in the upper half: 2.3.4 gives high
    // 0x00020003 and low 0x00040000. The fourth part stays 0, which is why the text form below
    // ends in ".0".
    const DWORD high = (BV_PROJECT_VERSION_MAJOR << 16) | BV_PROJECT_VERSION_MINOR;
    const DWORD low = static_cast<DWORD>(BV_PROJECT_VERSION_PATCH) << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);

    const std::string version = std::string(BV_PROJECT_VERSION) + ".0";
    EXPECT_EQ(StringValue(info, "FileVersion"), version);
    EXPECT_EQ(StringValue(info, "ProductVersion"), version);
    EXPECT_EQ(StringValue(info, "OriginalFilename"), "bvutils_win64.dll");
    EXPECT_EQ(StringValue(info, "FileDescription"), "Brimvale GU utility library");
}

}  // namespace
