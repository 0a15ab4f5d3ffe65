// Field layout of the wrapper tail and the params block, shared by the launcher (which reads
// them) and brimvale-pack (which writes them). The marker byte patterns are deliberately not
// here: the launcher assembles them at run time (wrapper_markers.h) so that its own image never
// holds them.
#pragma once

#include <string>

// Sizes of the two marker patterns.
constexpr int kTailMarkerSize = 128;
constexpr int kParamsMarkerSize = 64;

// The fourteen static fields of the wrapper tail, in the order they are stored.
enum TailField {
    kAppName,
    kAppVersion,
    kJreVersion,
    kGuVersion,
    kMinSplashMs,
    kSignaturePublicKey,
    kCanOverrideSplash,
    kInstallType,
    kSilentParameter,
    kRequiredJavaVersion,
    kUpdateUrl,
    kSkipSystemJre,
    kRepairParameter,
    kReinstallParameter,
    kTailFieldCount
};

struct FieldSpec {
    const char* label;  // the name passed to the field reader; it documents the field only
    int maxSize;        // largest array the reader accepts, the terminating NUL included
};

constexpr FieldSpec kTailFields[kTailFieldCount] = {
    {"App Name", 1024},
    {"App Version", 1024},
    {"JRE Version", 1024},
    {"GU Version", 1024},
    {"Min Splash MS", 1024},
    {"Signature Public Key", 8192},
    {"Can Override Splash", 1024},
    {"Install Type", 1024},
    {"Silent Parameter", 1024},
    {"Required Java Version", 1024},
    {"Update URL", 5000},
    {"Skip System JRE", 2},
    {"Repair Parameter", 20},
    {"Reinstall Parameter", 20},
};

// Params block: a count, then that many name/value pairs.
constexpr FieldSpec kParamsCountField = {"Params Count", 40};
constexpr FieldSpec kParamNameField = {"Param Name", 1024};
constexpr FieldSpec kParamValueField = {"Param Value", 200000};

// Records of the tail's archive stream, in the order the extraction flow consumes them: the GU
// group (always four records), the JRE record (only with a "JRE Version"), the App group (two
// records, only with an "App Version").
constexpr int kGuGroupRecords = 4;
constexpr int kAppGroupRecords = 2;
constexpr const char* kSplashRecordPath = "nativesplash.png";
constexpr const char* kCacertsRecordPath = "cacerts";
constexpr const char* kGuVersionRecordPath = "Brimvale-Brimvale-version.txt";

// "Brimvale-Brimvale-<version>-archive.p2.l2": the ".p2.l2" ending makes the unarchiver decode
// and extract the record on the fly instead of writing it as a file.
inline std::string GuArchiveRecordPath(const std::string& guVersion) {
    return "Brimvale-Brimvale-" + guVersion + "-archive.p2.l2";
}
// The JRE record has the name its archive has on the update server
// ("Brimvale-<jre name>-<version>-archive.p2.l2"); again only the ending matters to the reader.
inline std::string JreArchiveRecordPath(const std::string& jreName, const std::string& jreVersion) {
    return "Brimvale-" + jreName + "-" + jreVersion + "-archive.p2.l2";
}
