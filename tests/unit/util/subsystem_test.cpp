/*
 * Checks that patching a Windows program to the GUI subsystem changes one byte and nothing else,
 * and that refused files stay as they were. PeLike builds a small image whose headers agree with
 * each other; tests patch it as it is or spoil one header detail first, then compare the whole
 * file and look at the log. The last test patches a copy of a real program on Windows and runs it
 * through the spawner.
 */
#include "subsystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "log.h"
#include "platform.h"
#include "spawner.h"
#include "test_support.h"

namespace {

using bvtest::LogCapture;
using bvtest::TempDir;

constexpr size_t kSignatureAt = 0x80;
// 0x80 is 128, so the field lies at 128 + 4 (signature) + 20 (file header) + 68 = 220, the offset
// that Lines expects in the log.
constexpr size_t kFieldAt = kSignatureAt + 4 + 20 + 68;

// A minimal PE-shaped file: DOS header pointing at the signature, then header-like filler with
// the subsystem field set to `subsystem`.
std::string PeLike(uint8_t subsystem) {
    std::string bytes(0x180, '\0');
    // The filler runs from 'A' to 'M' and has no zero byte, so it can't form a second signature by
    // chance.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0x41 + i % 13);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes.replace(0x3C, 4, std::string("\x80\0\0\0", 4));  // e_lfanew = kSignatureAt
    bytes.replace(kSignatureAt, 4, std::string("PE\0\0", 4));
    bytes[kSignatureAt + 4 + 16] = static_cast<char>(0xF0);  // SizeOfOptionalHeader 240
    bytes[kSignatureAt + 4 + 17] = 0;
    bytes[kSignatureAt + 24] = 0x0B;  // optional header magic 0x20B: a 64-bit image
    bytes[kSignatureAt + 25] = 0x02;
    // Only the low byte of the two-byte field is set; the high byte stays filler, so a patch that
    // wrote both as a 16-bit 2 would fail the comparison.
    bytes[kFieldAt] = static_cast<char>(subsystem);
    return bytes;
}

std::string Lines(const std::string& path, const char* was, const char* now) {
    // 132 is the offset just past the signature (128 + 4), and 88 is the 20-byte file header plus
    // 68.
    return "[Windows Subsystem] Fixing " + path + "\n" +                 //
           "[Windows Subsystem] Opened " + path + "\n" +                 //
           "[Windows Subsystem] Found marker OK at 132 [+88 = 220]\n" +  //
           "[Windows Subsystem] Skipped to relevant spot 220\n" +        //
           "[Windows Subsystem] Was " + was + "\n" + "[Windows Subsystem] Now " + now + "\n";
}

// Drops a 10-character prefix from each line but keeps the newline, which every line must have for
// the loop to advance.
std::string WithoutPrefixes(const std::string& text) {
    std::string plain;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        plain += text.substr(at + 10, end - at - 9);
        at = end + 1;
    }
    return plain;
}

TEST(Subsystem, PatchesOnlyTheSubsystemByteToGui) {
    struct Case {
        const char* name;
        uint8_t before;
        const char* was;
    };
    const Case cases[] = {{"console program", 3, "03"}, {"already a GUI program", 2, "02"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "unpack200.exe";
        ASSERT_TRUE(bvtest::WriteFile(path, PeLike(c.before)));
        const std::string expected = PeLike(2);
        // The second run meets a file already patched: it must succeed again, leave the same bytes
        // and log 02 as the old value.
        for (int run = 0; run < 2; ++run) {
            LogCapture log;
            EXPECT_TRUE(PatchPeSubsystemToGui(path).ok());
            EXPECT_EQ(bvtest::ReadFile(path), expected);
            EXPECT_EQ(WithoutPrefixes(log.text()), Lines(path, run == 0 ? c.was : "02", "02"));
        }
    }
}

TEST(Subsystem, NoSignatureOrNoFileFailsAndWritesNothing) {
    TempDir dir;
    const std::string plain = dir / "no-signature.bin";
    // The explicit length 31 keeps the final zero, so the text ends in PE and one zero byte, one
    // short of the signature.
    const std::string content("MZ no PE here, only P E and PE\0", 31);
    ASSERT_TRUE(bvtest::WriteFile(plain, content));
    {
        LogCapture log;
        EXPECT_EQ(PatchPeSubsystemToGui(plain), Result::Failed());
        EXPECT_TRUE(log.contains("Could not find marker: SS edit - PE sig"));
    }
    EXPECT_EQ(bvtest::ReadFile(plain), content);

    const std::string absent = dir / "absent.exe";
    LogCapture log;
    EXPECT_EQ(PatchPeSubsystemToGui(absent), Result::Failed());
    EXPECT_TRUE(log.contains("[Windows Subsystem] Could not open file " + absent));
    EXPECT_FALSE(bvtest::PathExists(absent));
}

// Whatever "PE\0\0" is found first must be the signature the headers name, with an optional
// header after it; otherwise not one byte is written.
TEST(Subsystem, FileThatIsNoPeImageIsLeftAlone) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* problem;
    };
    // Placed at 0x40, ahead of the one at 0x80 that e_lfanew names, so a search from the start
    // meets the wrong one first.
    std::string earlySignature = PeLike(3);
    earlySignature.replace(0x40, 4, std::string("PE\0\0", 4));  // in the DOS stub
    std::string badMagic = PeLike(3);
    badMagic[kSignatureAt + 24] = 0x07;
    std::string noMz = PeLike(3);
    noMz[0] = 'X';
    // An optional header of 16 bytes can't reach the subsystem field at its offset 68.
    std::string shortOptional = PeLike(3);
    shortOptional[kSignatureAt + 4 + 16] = 0x10;
    // 158 bytes remain: the magic at 152 survives, the field at 220 does not.
    std::string cut = PeLike(3).substr(0, kSignatureAt + 30);
    const Case cases[] = {
        {"signature in the stub", earlySignature, "does not point at the signature"},
        {"bad magic", badMagic, "no optional header"},
        {"no MZ", noMz, "no DOS header"},
        {"short optional header", shortOptional, "too short"},
        {"cut after the magic", cut, "too short"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string("not-pe-") + c.name[0] + ".bin");
        ASSERT_TRUE(bvtest::WriteFile(path, c.bytes));
        LogCapture log;
        EXPECT_EQ(PatchPeSubsystemToGui(path), Result::Failed());
        EXPECT_TRUE(log.contains(c.problem));
        EXPECT_TRUE(log.contains("is not a PE image"));
        EXPECT_EQ(bvtest::ReadFile(path), c.bytes);
    }
}

// Windows: the real console fixture, located through its own header, becomes a GUI program
// and still runs. Elsewhere the call leaves files alone.
TEST(Subsystem, FixWindowsSubsystemOnTheRealConsoleProgram) {
    TempDir dir;
    if (!platform::kIsWindows) {
        const std::string path = dir / "unpack200";
        ASSERT_TRUE(bvtest::WriteFile(path, PeLike(3)));
        LogCapture log;
        EXPECT_TRUE(FixWindowsSubsystem(path).ok());
        EXPECT_EQ(bvtest::ReadFile(path), PeLike(3));
        EXPECT_EQ(log.text(), "");
        return;
    }
    const std::string original = bvtest::ReadFile(bvtest::FixtureProgram("argv_echo"));
    ASSERT_GT(original.size(), 0x40u);
    auto u32 = [&](size_t at) {
        // Bytes go through uint8_t first: where char is signed, a byte such as 0x80 would
        // otherwise widen with its upper bits set and spoil the result.
        return static_cast<uint32_t>(static_cast<uint8_t>(original[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(original[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(original[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(original[at + 3])) << 24;
    };
    const size_t peAt = u32(0x3C);
    ASSERT_EQ(original.compare(peAt, 4, std::string("PE\0\0", 4)), 0);
    // The offset 68 holds for 32-bit and 64-bit images alike, so the magic needn't be looked at
    // here.
    const size_t field = peAt + 4 + 20 + 68;
    ASSERT_EQ(original[field], 3) << "the fixture is a console program";

    const std::string path = dir / "argv_echo.exe";
    ASSERT_TRUE(bvtest::WriteFile(path, original));
    LogCapture log;
    EXPECT_TRUE(FixWindowsSubsystem(path).ok());
    std::string expected = original;
    expected[field] = 2;
    EXPECT_EQ(bvtest::ReadFile(path), expected);
    EXPECT_TRUE(log.contains("[Windows Subsystem] Was 03\n"));
    EXPECT_TRUE(log.contains("[Windows Subsystem] Now 02\n"));

    const std::string out = dir / "echo.txt";
    // The patched copy has to start, receive its arguments and return its status 5. "still runs"
    // has 10 characters, hence the 10 in the expected record.
    SpawnerPtr spawner = CreateSpawner();
    SetExecutable(spawner.get(), path.c_str());
    AppendArgument(spawner.get(), out.c_str());
    AppendArgument(spawner.get(), "5");
    AppendArgument(spawner.get(), "still runs");
    EXPECT_EQ(runSpawnerAndWait(spawner.get()), 5);
    EXPECT_EQ(bvtest::ReadFile(out), "10:still runs\n");
}

}  // namespace
