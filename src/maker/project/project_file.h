// The project file of `brimvale-pack build`: one TOML file that says what goes into the setups
// and the update folder. ReadProjectFile reads and checks it whole; the build works only from the
// Project it returns. docs/project-file.md describes every key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A version as the launcher compares them: at most 11 decimal digits.
struct ProjectVersion {
    uint64_t number = 0;
    std::string text;   // the 11 digits, zero-padded ("00001002003")
    std::string given;  // as the project file writes it ("1.2.3"), for file names
};

// Turns "42", "00000000042" or "1.2.3" (a·10^6 + b·10^3 + c, b and c at most 999) into a
// version. False, with `version` unchanged, for anything else or more than 11 digits.
bool ParseProjectVersion(const std::string& text, ProjectVersion* version);

// A runtime for one platform: a ready folder, or one that jlink makes from a JDK on the build
// host. Not `present` when the project names none for that platform.
struct ProjectRuntime {
    bool present = false;
    // The runtime name (jre_name), safe as the launcher's rules say; without a runtime table,
    // DefaultRuntimeName of the App Name.
    std::string name;
    ProjectVersion version;
    std::string folder;                // absolute; empty when jlink makes it
    std::string jlinkJdk;              // absolute; empty for a ready folder
    std::vector<std::string> modules;  // for jlink
    bool inSetup = true;               // carried by the setup
    bool inUpdate = true;              // published to the update folder
};

// The GU the setup carries: the kit's default GU unless the project names its own jars.
struct ProjectGu {
    bool kit = true;                // the kit's jar and classes; `jars` is then empty
    std::vector<std::string> jars;  // absolute
    std::string mainClass;
    std::string compatibilityClass;  // may be empty for a GU of the project's own
    int maxHeapMb = 64;
};

// Authenticode signing of the setups: a certificate with a key file or a PKCS#11 key.
struct ProjectAuthenticode {
    bool present = false;
    std::string certificate;   // absolute
    std::string key;           // absolute; empty with a PKCS#11 key
    std::string pkcs11Uri;     // "pkcs11:..."; empty with a key file
    std::string pkcs11Module;  // absolute; may be empty (the engine's default module)
};

struct Project {
    std::string file;    // the project file as given
    std::string folder;  // absolute: the folder that relative paths start from

    std::string appName;
    ProjectVersion version;
    std::string installType = "perm_user";  // perm_user, perm_all or temp_user
    std::string updateUrl;                  // http(s) URL, "D" (from the params), or empty
    int requiredJava = 0;
    std::string splash;   // absolute, or empty
    std::string cacerts;  // absolute, or empty

    std::string appFolder;             // absolute; or empty when the jars are listed
    std::vector<std::string> appJars;  // absolute: listed, or the folder's *.jar by name
    std::string mainClass;
    std::vector<std::string> jvmOptions;
    std::vector<std::string> arguments;

    ProjectGu gu;
    ProjectRuntime windowsRuntime;
    ProjectRuntime linuxRuntime;

    std::string archiveKey;  // absolute: the private key that signs the archives
    ProjectAuthenticode authenticode;
};

constexpr const char* kKitGuMainClass = "brimvale.kit.gu.DefaultGu";
// The App launch file's extra argument that the default GU replaces by the launch-properties
// path (app.launch_properties_argument).
constexpr const char* kLaunchPropertiesArgument = "@launch-properties";
constexpr const char* kKitCompatibilityClass = "brimvale.kit.CompatibilityCheck";

// Reads and checks the project file at `path`. `hostPlatform` ("linux" or "windows") is the only
// platform whose runtime jlink may make. True with `project` filled; false with `error` set to
// one line, "FILE:LINE: KEY: what is wrong" (KEY left out where no key is concerned), and
// `project` in an unspecified state.
bool ReadProjectFile(const std::string& path, const std::string& hostPlatform, Project* project,
                     std::string* error);

// The runtime name of a platform the project gives no runtime: the App Name's ASCII letters,
// digits, ".", "_" and "+" ("App" when it has none), cut to fit, followed by "JRE".
std::string DefaultRuntimeName(const std::string& appName);

// What a runtime folder's `release` file says.
struct RuntimeRelease {
    std::string javaVersion;   // JAVA_VERSION as written ("17.0.9", "1.8.0_392")
    int feature = 0;           // the Java version it is (17, 8); 0 when it cannot be told
    bool haveModules = false;  // a MODULES line was there
    std::vector<std::string> modules;
};
// Reads `folder`/release. False when there is none.
bool ReadRuntimeRelease(const std::string& folder, RuntimeRelease* release);
