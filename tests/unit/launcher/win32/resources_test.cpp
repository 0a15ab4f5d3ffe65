// The launcher executable's resources, read back through the Windows resource and version APIs.
#include <windows.h>
// The rest in any order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef BV_LAUNCHER_EXE

namespace {

#pragma pack(push, 2)
// The stored entry is 14 bytes long. Without the 2-byte packing the compiler would pad the struct
// to 16, and every entry after the first would be read from the wrong offset.
struct IconDirEntry {  // one image of an icon group as stored in RT_GROUP_ICON
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(LauncherResources, IconGroup1000HasTheFiveImages) {
    // Loaded as a data file, the executable is mapped for its resources and none of its code runs.
    HMODULE image = LoadLibraryExA(BV_LAUNCHER_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    HRSRC group =
        FindResourceA(image, MAKEINTRESOURCEA(1000), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(image, group)));
    ASSERT_NE(data, nullptr);
    WORD count = 0;
    // The group starts with three WORDs, the last of which is the count, so the count is at offset
    // 4 and the entries begin at 6. The second entry is at 6 + 14 = 20.
    memcpy(&count, data + 4, sizeof count);
    ASSERT_EQ(count, 5);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        IconDirEntry entry;
        memcpy(&entry, data + 6 + i * sizeof(IconDirEntry), sizeof entry);
        EXPECT_EQ(entry.bitCount, 32);
        // A width of 256 doesn't fit in a byte and is stored as 0.
        sizes.push_back(entry.width == 0 ? 256 : entry.width);
        HRSRC icon =
            FindResourceA(image, MAKEINTRESOURCEA(entry.id), MAKEINTRESOURCEA(3));  // RT_ICON
        ASSERT_NE(icon, nullptr);
        // The group only describes the images. Each is a resource of its own, found by id, and its
        // real size must match the size the entry gives.
        EXPECT_EQ(SizeofResource(image, icon), entry.bytes);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 256}));
    HRSRC manifest =
        FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    ASSERT_NE(manifest, nullptr);
    // A resource has no closing NUL, so the length has to come from SizeofResource.
    std::string text(static_cast<const char*>(LockResource(LoadResource(image, manifest))),
                     SizeofResource(image, manifest));
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(text.find("uiAccess=\"false\""), std::string::npos);
    // Every 8-bit text the launcher hands Windows is UTF-8 where the 2019 setting is honoured.
    EXPECT_NE(text.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/"
                        "WindowsSettings\">UTF-8</activeCodePage>"),
              std::string::npos)
        << text;
    FreeLibrary(image);
}

TEST(LauncherResources, VersionInformation) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(BV_LAUNCHER_EXE, &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(BV_LAUNCHER_EXE, 0, size, info.data()));
    char* product = nullptr;
    UINT length = 0;
    // VerQueryValueA hands back pointers into info, so the vector must outlive product and fixed.
    // The block name 040904b0 stands for U.S. English with the Unicode code page.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904b0\\ProductName",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_STREQ(product, "Brimvale Launcher");
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // This is the constant that marks a valid VS_FIXEDFILEINFO.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace

#endif  // BV_LAUNCHER_EXE
