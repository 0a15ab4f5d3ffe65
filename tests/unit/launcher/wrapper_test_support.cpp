/*
 * Makes wrapper files for the launcher tests and reads them back. A plan function writes record
 * files into the test's temporary folder and returns a WrapperPlan that names them; Build turns
 * the plan into one file, and ReadBoth or ReadBothResult parses that file into WrapperSettings.
 * The archives made here are signed with one key, created on first use and kept for the process,
 * and a full plan carries its public half. The folder has to outlive the Build call, because a
 * plan names its files by path.
 */
#include "wrapper_test_support.h"

#include <gtest/gtest.h>

#include "archive_writer.h"
#include "compressor.h"
#include "signer.h"
#include "stages.h"
#include "stages_testing.h"
#include "test_support.h"
#include "wrapper_tail.h"

namespace wrappertest {

// The area readers run on threads of their own that nobody joins; a test's log capture must
// not end while one of them can still log its last line.
const bool kWaitsForReaders = [] {
    bvtest::SetLogCaptureEndHook([] { Streamer_waitForFileReadersForTesting(2000); });
    return true;
}();

namespace {

// The static pointer keeps ownership and callers only borrow the key. If generation fails, the
// EXPECT reports it once and later calls return null without another try.
PrivateKey* SigningKey() {
    // 2048 bits is the smallest RSA key that holds a PSS signature over the 64-byte digest with a
    // 64-byte salt; it is quick to make.
    static PrivateKeyPtr key = [] {
        std::string error;
        // PSS needs 64 + 64 + 2 = 130 bytes here, and a 1024-bit key has only 128.
        PrivateKeyPtr made = GenerateSigningKey(2048, &error);
        EXPECT_TRUE(made) << error;
        return made;
    }();
    return key.get();
}

}  // namespace

// Since 37 is odd, i * 37 + 11 passes through all 256 byte values before it repeats (11, 48, 85,
// ...). The result is the same 5002 bytes on each call.
std::string LauncherBytes() {
    std::string bytes = "MZ";
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>((i * 37 + 11) % 256);
    return bytes;
}

const std::string& PublicKeyHex() {
    static const std::string hex = ExportPublicKeyHex(SigningKey());
    return hex;
}

// An ASSERT leaves only this function: the test is marked as failed, but the caller carries on.
void WriteSignedArchive(const std::string& path, const std::map<std::string, std::string>& files) {
    CompressedFile compressed;
    ASSERT_TRUE(CompressedFile_open(&compressed, path, ArchiveCompression::kXz))
        << compressed.error;
    ArchiveWriter writer;
    ArchiveWriter_init(&writer, CompressedFile_sink(&compressed));
    // The map's sorted order puts a folder before its contents, "lib/" before "lib/gu.jar". A path
    // must not be empty, because back() is read from it.
    for (const auto& file : files) {
        const std::string& name = file.first;
        bool ok = name.back() == '/'
                      ? ArchiveWriter_addFolder(&writer, name.substr(0, name.size() - 1))
                      : ArchiveWriter_addBytes(&writer, kRecordFile, name, file.second.data(),
                                               file.second.size());
        ASSERT_TRUE(ok) << writer.error;
    }
    // The digest is taken after the last entry and before the signature goes in; an entry added
    // later would not be part of what was signed.
    uint8_t digest[kMixedDigestSize];
    ArchiveWriter_digest(&writer, digest);
    std::string signature, error;
    ASSERT_EQ(SignDigest(SigningKey(), digest, &signature, &error), 0) << error;
    ASSERT_TRUE(ArchiveWriter_addSignature(&writer, signature)) << writer.error;
    ASSERT_TRUE(CompressedFile_close(&compressed)) << compressed.error;
}

WrapperPlan FullPlan(const bvtest::TempDir& dir, const std::string& launcherFile,
                     const std::string& outFile) {
    WrapperPlan plan;
    plan.launcherFile = launcherFile;
    plan.outFile = outFile;
    // Listed in the order of the tail field indices. A new field needs a text here too: the array
    // would otherwise end in null pointers, which the loop below cannot turn into strings.
    const char* values[kTailFieldCount] = {"Demo",
                                           "00000000003",
                                           "00000000017",
                                           "00087439251",
                                           "700",
                                           "",
                                           "1",
                                           "perm_user",
                                           "/S",
                                           "8",
                                           "http://updates.example/demo",
                                           "1",
                                           "/REPAIR",
                                           "/REINSTALL"};
    for (int f = 0; f < kTailFieldCount; ++f)
        plan.fields[f] = values[f];
    // Set after the loop, which would overwrite it with the table's text.
    plan.fields[kSignaturePublicKey] = PublicKeyHex();

    // The escape ends at 'P' because that is not a hexadecimal digit; a letter from A to F there
    // would be taken into it.
    bvtest::WriteFile(dir / "splash.png", "\x89PNG splash");
    bvtest::WriteFile(dir / "cacerts", "certificate store");
    WriteSignedArchive(dir / "gu.p2.l2",
                       {{"lib/", ""}, {"lib/gu.jar", "GU jar"}, {"gu.txt", "GU"}});
    bvtest::WriteFile(dir / "gu-version.txt", "00087439251");
    WriteSignedArchive(dir / "jre.p2.l2",
                       {{"bin/java", "java program"}, {"release", "JAVA_VERSION=8"}});
    WriteSignedArchive(dir / "Brimvale-Demo-00000000003-archive.p2.l2", {{"app.jar", "App jar"}});
    bvtest::WriteFile(dir / "Brimvale-Demo-version.txt", "00000000003");

    // The version numbers in these paths repeat those in the fields and the version files, so
    // change them together.
    plan.records = {
        {kSplashRecordPath, dir / "splash.png"},
        {kCacertsRecordPath, dir / "cacerts"},
        {GuArchiveRecordPath("00087439251"), dir / "gu.p2.l2"},
        {kGuVersionRecordPath, dir / "gu-version.txt"},
        {JreArchiveRecordPath("Windows64JRE", "00000000017"), dir / "jre.p2.l2"},
        {"Brimvale-Demo-00000000003-archive.p2.l2",
         dir / "Brimvale-Demo-00000000003-archive.p2.l2"},
        {"Brimvale-Demo-version.txt", dir / "Brimvale-Demo-version.txt"},
    };
    return plan;
}

WrapperPlan SmallPlan(const bvtest::TempDir& dir,
                      const std::vector<std::pair<std::string, std::string>>& params) {
    WrapperPlan plan;
    plan.launcherFile = dir / "launcher";
    plan.outFile = dir / "setup";
    bvtest::WriteFile(plan.launcherFile, LauncherBytes());
    plan.fields[kAppName] = "Demo";
    plan.fields[kGuVersion] = "00000000001";
    plan.fields[kInstallType] = "perm_user";
    bvtest::WriteFile(dir / "record", "plain record");
    plan.records = {{kSplashRecordPath, ""},
                    {kCacertsRecordPath, ""},
                    {GuArchiveRecordPath("00000000001"), dir / "record"},
                    {kGuVersionRecordPath, dir / "record"}};
    plan.params = params;
    return plan;
}

std::string Build(const WrapperPlan& plan) {
    std::string error;
    EXPECT_TRUE(WriteWrapper(plan, &error)) << error;
    return plan.outFile;
}

std::string TailMarker() {
    return std::string(reinterpret_cast<const char*>(kWrapperTailMarker), kTailMarkerSize);
}
std::string ParamsMarker() {
    return std::string(reinterpret_cast<const char*>(kWrapperParamsMarker), kParamsMarkerSize);
}

// An empty field still adds its terminator: {"a", ""} gives three bytes.
std::string Fields(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& field : fields) {
        out += field;
        out += '\0';
    }
    return out;
}

Result ReadBothResult(const std::string& path, WrapperSettings* settings,
                      std::vector<std::string> arguments) {
    std::vector<char*> argv;
    // The pointers lead into this function's own copy of the arguments, so they are writable and
    // stay valid until it returns. The array has no closing null; its length is passed instead.
    for (std::string& a : arguments)
        argv.push_back(&a[0]);
    BV_RETURN_IF_FAILED(ReadParamsBlock(path.c_str(), false, settings));
    return ReadTailProperties(path.c_str(), static_cast<int>(argv.size()), argv.data(), settings);
}

void ReadBoth(const std::string& path, WrapperSettings* settings,
              std::vector<std::string> arguments) {
    EXPECT_TRUE(ReadBothResult(path, settings, std::move(arguments)).ok());
}

}  // namespace wrappertest
