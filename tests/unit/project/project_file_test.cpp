/*
 * Tests how a project file in TOML becomes a Project, and how a faulty one is reported. The
 * fixture builds a temporary project folder with small jars, a key, a picture, a runtime and a
 * JDK, and its Read helper writes a text there and parses it as if on a Linux build host. The
 * tests then start from a small valid text and change one part, checking either the filled Project
 * or the one error message. Two further tests call the helpers for runtime names and versions
 * directly and need no folder.
 */
#include "project_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "name_rules.h"

namespace fs = std::filesystem;

namespace {

// Creates the parent folders and replaces an existing file. Binary mode keeps the bytes exact,
// which the PNG and PE headers rely on.
void Write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The smallest class file javac could have written: class `name` extending `super`, with one
// method `main` of `access` and `descriptor` (none when `descriptor` is empty).
std::string ClassBytes(const std::string& name, const std::string& super = "java/lang/Object",
                       uint16_t access = 0x0009,
                       const std::string& descriptor = "([Ljava/lang/String;)V") {
    // Class files store numbers with the high byte first: 52 is written as 00 34.
    auto u2 = [](std::string* b, unsigned v) {
        b->push_back(static_cast<char>(v >> 8));
        b->push_back(static_cast<char>(v & 0xFF));
    };
    // The constants are collected apart because their count stands before them in the file and is
    // known only at the end.
    std::string pool;
    // Constant indexes start at 1, and the count stored in the file is one more than the last
    // index. With the default arguments the names and classes take 1 to 4, the long 5 and 6, main
    // 7 and its descriptor 8, so 9 is stored.
    unsigned count = 1;
    // Tag 1 is a text constant: a two-byte length and the bytes. The lambda returns the index of
    // the new constant and then moves the count on.
    auto utf8 = [&](const std::string& text) {
        pool.push_back(1);
        u2(&pool, static_cast<unsigned>(text.size()));
        pool += text;
        return count++;
    };
    // Tag 7 is a class constant, which refers to its name by index, so the text has to be added
    // first.
    auto type = [&](unsigned nameIndex) {
        pool.push_back(7);
        u2(&pool, nameIndex);
        return count++;
    };
    const unsigned thisClass = type(utf8(name));
    const unsigned superClass = type(utf8(super));
    pool.push_back(5);  // a long constant takes two entries
    pool.append(8, '\0');
    // A reader that counts the long as one entry would look for main at the wrong index, so each
    // class built here tests that rule as well.
    count += 2;
    const unsigned mainName = utf8("main");
    // Without a descriptor no method is written, so the 0 is not used.
    const unsigned mainType = descriptor.empty() ? 0 : utf8(descriptor);
    std::string b = "\xCA\xFE\xBA\xBE";
    u2(&b, 0);
    u2(&b, 52);  // Java 8
    u2(&b, count);
    b += pool;
    // 0x0021 is public together with the "super" flag that compilers set on classes. The two zeros
    // are the counts of interfaces and fields.
    for (unsigned v : {0x0021u, thisClass, superClass, 0u, 0u})  // no interfaces, no fields
        u2(&b, v);
    if (descriptor.empty()) {
        u2(&b, 0);
    } else {
        // These are the method count, the access flags, the name, the descriptor and the attribute
        // count. The method has no code, so the class can be read but its main could not run.
        for (unsigned v : {1u, static_cast<unsigned>(access), mainName, mainType, 0u})
            u2(&b, v);
    }
    u2(&b, 0);  // no attributes
    return b;
}

// A jar as the reader sees it: a zip file with these entries; a class entry holds a class with
// a main method, anything else a few bytes.
void WriteJar(const fs::path& path, const std::vector<std::string>& entries,
              const std::vector<std::pair<std::string, std::string>>& withBytes = {}) {
    // Entries in withBytes are stored as given, which lets a test supply a class with a special
    // main method or bytes that are no class.
    fs::create_directories(path.parent_path());
    int code = 0;
    // ZIP_TRUNCATE drops the old content, so a test can write a jar again that SetUp has already
    // made.
    zip_t* jar = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(jar, nullptr);
    // libzip keeps the addresses of the data until the jar is closed. Holding each string behind a
    // pointer keeps its address fixed while the vector grows.
    std::vector<std::unique_ptr<std::string>> kept;  // zip_close reads them
    std::vector<std::pair<std::string, std::string>> all = withBytes;
    for (const std::string& entry : entries) {
        // Only a name that ends in .class counts: in demo/Main.class the dot is at 9, and 9 + 6 is
        // the full length of 15. The part before the dot is the class's internal name, with
        // slashes.
        const size_t dot = entry.rfind(".class");
        all.emplace_back(entry, dot != std::string::npos && dot + 6 == entry.size()
                                    ? ClassBytes(entry.substr(0, dot))
                                    : std::string("bytes"));
    }
    for (const auto& entry : all) {
        kept.push_back(std::make_unique<std::string>(entry.second));
        // The last argument, 0, tells libzip not to free the buffer, which belongs to kept.
        zip_source_t* source = zip_source_buffer(jar, kept.back()->data(), kept.back()->size(), 0);
        ASSERT_GE(zip_file_add(jar, entry.first.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    // libzip writes the file on closing, so errors in the data show up here.
    ASSERT_EQ(zip_close(jar), 0);
}

// A project folder: the App's jars, a GU jar, a key, a splash, a ready runtime, a JDK with jlink,
// and a .jar file that is no zip.
class ProjectFile : public ::testing::Test {
protected:
    // A test may change these files, as the folder is made anew for each one. The paths and
    // contents are what the messages and expected values in the tests refer to.
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/bv-project-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        WriteJar(dir / "app/demo.jar", {"META-INF/MANIFEST.MF", "demo/Main.class"});
        WriteJar(dir / "app/lib.jar", {"demo/util/Text.class"});
        WriteJar(dir / "gu/gu.jar", {"my/gu/Updater.class", "my/gu/Compat.class"});
        Write(dir / "app/readme.txt", "not a jar");
        Write(dir / "broken.jar", "not a zip");
        Write(dir / "keys/maker.pem", "key");
        // As much of a 100 x 50 PNG as build reads: its signature and size.
        Write(dir / "splash.png",
              std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x64\0\0\0\x32", 24));
        // A Windows runtime as far as build looks: its programs and VM are PE files.
        std::string pe(68, '\0');
        // A PE file starts with MZ and holds the position of its PE header at offset 60. Here that
        // position is 64, directly after the 64-byte DOS header, so 68 bytes are enough to pass
        // for a Windows program.
        pe[0] = 'M';
        pe[1] = 'Z';
        pe[60] = 64;
        // The length is given because the text contains zero bytes, at which a plain C string
        // would end.
        pe.replace(64, 4, std::string("PE\0\0", 4));
        for (const char* file : {"bin/java.exe", "bin/javaw.exe", "bin/server/jvm.dll"})
            Write(dir / "jre/win64" / file, pe);
        Write(dir / "jre/win64/lib/modules", "modules");
        // The Java version in this file is what the runtime is judged by when it is compared with
        // required_java.
        Write(dir / "jre/win64/release", "JAVA_VERSION=\"17.0.9\"\nMODULES=\"java.base\"\n");
        // An empty file will do: the tests read the project but do not run jlink.
        Write(dir / "jdk/bin/jlink", "");
        fs::create_directories(dir / "sub");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes `text` as NAME in the project folder and reads it on a Linux build host.
    bool Read(const std::string& text, Project* project, std::string* error,
              const std::string& name = "project.toml") {
        Write(dir / name, text);
        // The host is passed in and not detected, so a jlink runtime for Windows is refused on
        // whatever system the tests run.
        return ReadProjectFile((dir / name).string(), "linux", project, error);
    }

    fs::path dir;
};

// The smallest good project: each bad case below changes one thing in it.
const char kApp[] =
    "[app]\n"                        // 1
    "name = \"Demo\"\n"              // 2
    "version = \"1.2.3\"\n"          // 3
    "required_java = 17\n"           // 4
    "jars = [\"app/demo.jar\"]\n"    // 5
    "main_class = \"demo.Main\"\n";  // 6
// The line numbers hold when this follows kApp directly. With a line put between them, as in many
// cases below, the signing table moves down by one.
const char kSigning[] =
    "[signing]\n"                          // 7
    "archive_key = \"keys/maker.pem\"\n";  // 8

TEST_F(ProjectFile, EachFaultIsOneLineWithItsLineAndKey) {
    const std::string app = kApp, signing = kSigning;
    const struct {
        const char* what;
        std::string text;
        // For a syntax error there is no key, so this is just the line number.
        const char* where;  // "LINE: KEY" as the message starts after the file name
        const char* says;   // part of the rest
    } kCases[] = {
        {"TOML syntax", "[app]\nname = \"Demo\nversion = 1\n", "2", ""},
        {"missing key",
         "[app]\nname = \"Demo\"\nrequired_java = 17\njars = [\"app/demo.jar\"]\n"
         "main_class = \"demo.Main\"\n" +
             signing,
         "1: app.version", "missing"},
        {"missing table", app, "1: signing", "missing"},
        {"unknown key, a typo", app + "jvm_optons = []\n" + signing, "7: app.jvm_optons",
         "did you mean app.jvm_options?"},
        {"unknown table", app + signing + "[runtimes.linux]\nname = \"x\"\n", "9: runtimes",
         "did you mean runtime?"},
        {"wrong type", "[app]\nname = \"Demo\"\nversion = \"1\"\nrequired_java = \"17\"\n",
         "4: app.required_java", "expected an integer, got a string"},
        {"wrong type in a list", app + "arguments = [\"a\", 2]\n" + signing, "7: app.arguments",
         "an array of strings"},
        {"not a boolean", app + "launch_properties_argument = \"yes\"\n" + signing,
         "7: app.launch_properties_argument", "expected true or false, got a string"},
        {"missing file", app + signing + "[signing.authenticode]\ncertificate = \"c.pem\"\n",
         "10: signing.authenticode.certificate", "\"c.pem\" does not exist"},
        {"missing jar",
         "[app]\nname = \"Demo\"\nversion = 1\nrequired_java = 17\n"
         "jars = [\"app/demo.jar\", \"app/gone.jar\"]\n",
         "5: app.jars", "\"app/gone.jar\" does not exist"},
        {"missing folder",
         app + signing +
             "[runtime.windows]\nname = \"Win64\"\nversion = 1\n"
             "folder = \"jre/win32\"\n",
         "12: runtime.windows.folder", "does not exist"},
        {"a file for a folder",
         app +
             "[runtime.windows]\nname = \"Win64\"\nversion = 1\n"
             "folder = \"splash.png\"\n" +
             signing,
         "10: runtime.windows.folder", "is not a folder"},
        {"unsafe App Name", "[app]\nname = \"A/B\"\n", "2: app.name",
         "cannot name the installation folder"},
        {"App Name with a dash", "[app]\nname = \"My-App\"\n", "2: app.name",
         "cannot name the installation folder"},
        {"App Name of the GU", "[app]\nname = \"brimvale\"\n", "2: app.name",
         "the GU's folder name"},
        {"unsafe runtime name", app + "[runtime.linux]\nname = \"jre-17\"\n",
         "8: runtime.linux.name", "not a runtime name"},
        {"runtime name is the App Name", app + "[runtime.linux]\nname = \"DEMO\"\n",
         "8: runtime.linux.name", "also the App Name"},
        {"main class not in the jars",
         "[app]\nname = \"Demo\"\nversion = 1\nrequired_java = 17\n"
         "folder = \"app\"\nmain_class = \"demo.Other\"\n",
         "6: app.main_class", "demo/Other.class"},
        {"not a jar",
         "[app]\nname = \"Demo\"\nversion = 1\nrequired_java = 17\n"
         "jars = [\"broken.jar\"]\nmain_class = \"demo.Main\"\n",
         "5: app.jars", "broken.jar is not a jar"},
        {"GU class not in the GU's jars",
         app + "[gu]\njars = [\"gu/gu.jar\"]\n"
               "main_class = \"my.gu.Updater\"\n"
               "compatibility_class = \"my.gu.Check\"\n",
         "10: gu.compatibility_class", "my/gu/Check.class"},
        {"dotted version, not a number", "[app]\nname = \"Demo\"\nversion = \"1.2.x\"\n",
         "3: app.version", "\"1.2.x\" is not a version"},
        {"whole version of 12 digits", "[app]\nname = \"Demo\"\nversion = 123456789012\n",
         "3: app.version", "is not a version"},
        {"runtime version", app + "[runtime.linux]\nname = \"jre\"\nversion = \"1.1000.0\"\n",
         "9: runtime.linux.version", "is not a version"},
        {"install type", "[app]\nname = \"Demo\"\nversion = 1\ninstall_type = \"perm\"\n",
         "4: app.install_type", "perm_user, perm_all or temp_user"},
        {"update URL", "[app]\nname = \"Demo\"\nversion = 1\nupdate_url = \"ftp://x\"\n",
         "4: app.update_url", "neither an http(s) URL nor D"},
        {"jlink for another platform",
         app + "[runtime.windows]\nname = \"jre\"\nversion = 1\njlink = { jdk = \"jdk\", "
               "modules = [\"java.base\"] }\n",
         "10: runtime.windows.jlink", "build host (linux) only"},
        {"ship",
         app + "[runtime.linux]\nname = \"jre\"\nversion = 1\nfolder = \"jre/win64\"\n"
               "ship = \"nowhere\"\n",
         "11: runtime.linux.ship", "not setup, update or both"},
        {"runtime for the update folder without an update URL",
         app + "[runtime.linux]\nname = \"jre\"\nversion = 1\nfolder = \"jre/win64\"\n",
         "7: runtime.linux.ship", "app.update_url is not set"},
        {"kit GU with a class of its own", app + "[gu]\nmain_class = \"my.gu.Updater\"\n",
         "8: gu.main_class", "needs gu.jars"},
        {"two Authenticode keys",
         app + signing +
             "[signing.authenticode]\n"
             "certificate = \"splash.png\"\n"
             "key = \"keys/maker.pem\"\n"
             "pkcs11_uri = \"pkcs11:token=x\"\n",
         "12: signing.authenticode.pkcs11_uri", "not both"},
    };
    for (const auto& c : kCases) {
        Project project;
        std::string error;
        EXPECT_FALSE(Read(c.text, &project, &error)) << c.what;
        // An expected "7: app.arguments" gives a prefix of the project file's full path, then ":7:
        // app.arguments:".
        const std::string prefix = (dir / "project.toml").string() + ":" + c.where + ":";
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with the prefix.
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << c.what << "\n  got: " << error;
        // An empty text is found in any string, so the syntax case leaves the parser's own wording
        // open.
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << "\n  got: " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    }
}

// Up to Java 24 the launcher needs a public static main that takes a String array. From 25 an
// instance main without arguments will do, but a private one will not. The main method may be
// inherited. If the super class is neither in the jars nor java.lang.Object, the project is
// accepted, since the method may be there.
TEST_F(ProjectFile, TheMainClassNeedsAMainMethodTheAppsJavaStarts) {
    const std::string signing = std::string(kSigning);
    const struct {
        const char* name;
        // Entry names and their bytes for the App's jar. The access flags used are 0x0009 for
        // public static, 0x0001 for public, 0 for package access and 0x000A for private static.
        std::vector<std::pair<std::string, std::string>> classes;
        int requiredJava;
        const char* says;  // "" when the project reads
    } cases[] = {
        {"public static", {{"demo/Main.class", ClassBytes("demo/Main")}}, 8, ""},
        {"inherited from a class of the jars",
         {{"demo/Main.class", ClassBytes("demo/Main", "demo/Base", 0, "")},
          {"demo/Base.class", ClassBytes("demo/Base")}},
         8,
         ""},
        {"a super class from elsewhere may have it",
         {{"demo/Main.class", ClassBytes("demo/Main", "javafx/application/Application", 0, "")}},
         8,
         ""},
        {"none",
         {{"demo/Main.class", ClassBytes("demo/Main", "java/lang/Object", 0, "")}},
         8,
         "has no public static void main"},
        {"instance main before Java 25",
         {{"demo/Main.class", ClassBytes("demo/Main", "java/lang/Object", 0x0001, "()V")}},
         21,
         "has no public static void main"},
        {"instance main from Java 25",
         {{"demo/Main.class", ClassBytes("demo/Main", "java/lang/Object", 0x0000, "()V")}},
         25,
         ""},
        {"private main from Java 25",
         {{"demo/Main.class",
           ClassBytes("demo/Main", "java/lang/Object", 0x000A, "([Ljava/lang/String;)V")}},
         25,
         "nor another main method"},
        {"not a class file", {{"demo/Main.class", "PK\x03\x04"}}, 8, "not a class file"},
    };
    for (const auto& c : cases) {
        // Replaces the jar from SetUp, so the classes of the case are the whole class path that
        // kApp names.
        WriteJar(dir / "app/demo.jar", {}, c.classes);
        std::string text = kApp;
        text.replace(text.find("17"), 2, std::to_string(c.requiredJava));
        Project project;
        std::string error;
        const bool read = Read(text + signing, &project, &error);
        // An empty expected text marks a project that must read, so one comparison covers both
        // outcomes.
        EXPECT_EQ(read, c.says[0] == '\0') << c.name << ": " << error;
        if (!read) {
            EXPECT_NE(error.find(":6: app.main_class: "), std::string::npos) << error;
            EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        }
    }
}

// A runtime can be refused for its Java version or because its programs are not Windows programs.
// The test makes each fault in turn in a project that reads without it.
TEST_F(ProjectFile, ARuntimeTheAppsMachineCannotUseIsRefused) {
    const std::string runtime =
        "[runtime.windows]\nname = \"WinRT\"\nversion = 17\nfolder = \"jre/win64\"\nship = "
        "\"setup\"\n";
    Project project;
    std::string error;
    // The unchanged project has to read first, or the refusals below could have another cause.
    ASSERT_TRUE(Read(std::string(kApp) + runtime + kSigning, &project, &error)) << error;
    std::string app = kApp;
    app.replace(app.find("17"), 2, "21");
    EXPECT_FALSE(Read(app + runtime + kSigning, &project, &error));
    EXPECT_NE(error.find(":10: runtime.windows.folder: the runtime is Java 17 (17.0.9 in its "
                         "release file), below app.required_java = 21"),
              std::string::npos)
        << error;
    // One program is missing and the other is a shell script. The text is back at Java 17, so the
    // version is no longer a fault, and both programs must be named in one message.
    fs::remove(dir / "jre/win64/bin/javaw.exe");
    Write(dir / "jre/win64/bin/java.exe", "#!/bin/sh\n");
    EXPECT_FALSE(Read(std::string(kApp) + runtime + kSigning, &project, &error));
    EXPECT_NE(error.find("runtime.windows.folder: not a Windows Java runtime: no bin/java.exe (a "
                         "Windows program), no bin/javaw.exe (a Windows program)"),
              std::string::npos)
        << error;
}

// Characters that a runtime name may not hold are dropped and JRE is added. In the third case the
// two bytes of the first letter, the spaces and the ampersand go, and the dot stays: berCo.JRE.
TEST(DefaultRuntimeName, TheAppNamesSafeCharactersAndJre) {
    const struct {
        const char* appName;
        const char* runtimeName;
    } cases[] = {
        {"Hello", "HelloJRE"},
        {"My App (beta)", "MyAppbetaJRE"},
        {"\xc3\x9c"
         "ber & Co.",
         "berCo.JRE"},                           // non-ASCII and punctuation go
        {"\xe4\xb8\xad\xe6\x96\x87", "AppJRE"},  // nothing left: a name all the same
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultRuntimeName(c.appName), c.runtimeName) << c.appName;
        // A default that the program's own name rules refuse would break a project whose maker did
        // not choose the name, so it is put through the same checks.
        EXPECT_TRUE(IsSafeJreName(c.runtimeName));
        EXPECT_EQ(FindNameClash(c.appName, c.runtimeName), NameClash::kNone);
    }
    // The App Name is shortened and not the result, so the JRE ending survives at the greatest
    // length.
    const std::string longest = DefaultRuntimeName(std::string(200, 'a'));
    EXPECT_EQ(longest.size(), kMaxNameLength);
    EXPECT_EQ(longest.substr(longest.size() - 3), "JRE");
}

TEST(ParseProjectVersion, WholeNumbersAndDottedVersions) {
    const struct {
        const char* text;
        // 100000000000 has 12 digits and 1.1000.0 has four in its middle part, so both are
        // refused.
        const char* digits;  // nullptr: not a version
    } kCases[] = {
        {"42", "00000000042"},
        {"00087439251", "00087439251"},
        {"99999999999", "99999999999"},
        {"1.2.3", "00001002003"},
        {"0.0.0", "00000000000"},
        {"99999.999.999", "99999999999"},
        {"12.0.40", "00012000040"},
        {"100000000000", nullptr},
        {"100000.0.0", nullptr},
        {"1.1000.0", nullptr},
        {"1.2.1000", nullptr},
        {"1.2", nullptr},
        {"1.2.3.4", nullptr},
        {"1..3", nullptr},
        {"1.2.", nullptr},
        {"", nullptr},
        {"-1", nullptr},
        {"+1", nullptr},
        {" 1", nullptr},
        {"1.2.x", nullptr},
    };
    for (const auto& c : kCases) {
        ProjectVersion version;
        EXPECT_EQ(ParseProjectVersion(c.text, &version), c.digits != nullptr) << c.text;
        // After a refusal the content of version is not looked at.
        if (c.digits) {
            EXPECT_EQ(version.text, c.digits) << c.text;
        }
    }
}

// With no gu table the kit's own GU is used: its jar list stays empty and its two classes are
// filled in. Without a runtime table neither runtime is present, and an absent update URL reads as
// an empty string.
TEST_F(ProjectFile, SmallestProjectGetsTheKitGuAndItsDefaults) {
    Project project;
    std::string error;
    ASSERT_TRUE(Read(std::string(kApp) + kSigning, &project, &error)) << error;
    EXPECT_EQ(project.appName, "Demo");
    EXPECT_EQ(project.version.text, "00001002003");
    EXPECT_EQ(project.installType, "perm_user");
    EXPECT_EQ(project.updateUrl, "");
    EXPECT_EQ(project.requiredJava, 17);
    EXPECT_TRUE(project.gu.kit);
    EXPECT_TRUE(project.gu.jars.empty());
    EXPECT_EQ(project.gu.mainClass, "brimvale.kit.gu.DefaultGu");
    EXPECT_EQ(project.gu.compatibilityClass, "brimvale.kit.CompatibilityCheck");
    EXPECT_EQ(project.gu.maxHeapMb, 64);
    EXPECT_FALSE(project.windowsRuntime.present);
    EXPECT_FALSE(project.linuxRuntime.present);
    EXPECT_FALSE(project.authenticode.present);
}

TEST_F(ProjectFile, PathsAreResolvedAgainstTheProjectFolder) {
    // Read from a subfolder, and through a relative path from another working folder.
    const std::string text =
        "[app]\nname = \"Demo\"\nversion = 87439251\nrequired_java = 8\nfolder = \"../app\"\n"
        "main_class = \"demo.Main\"\nsplash = \"../splash.png\"\n"
        "[signing]\narchive_key = \"../keys/maker.pem\"\n";
    // The paths in the text start from sub, where the file lies, so each begins with "../".
    Write(dir / "sub/p.toml", text);
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process. It is put back before the ASSERT, which
    // could leave the test while still inside a folder that TearDown removes.
    fs::current_path(dir / "app");
    Project project;
    std::string error;
    const bool read = ReadProjectFile("../sub/p.toml", "linux", &project, &error);
    fs::current_path(before);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(project.version.text, "00087439251");
    // The project was named by a relative path, yet the results are absolute and hold no "..", so
    // they stay valid after the working folder changes.
    EXPECT_EQ(project.folder, (dir / "sub").string());
    EXPECT_EQ(project.appFolder, (dir / "app").string());
    // The folder's jars, by name; its other files are not on the class path.
    EXPECT_EQ(project.appJars, (std::vector<std::string>{(dir / "app/demo.jar").string(),
                                                         (dir / "app/lib.jar").string()}));
    EXPECT_EQ(project.splash, (dir / "splash.png").string());
    EXPECT_EQ(project.archiveKey, (dir / "keys/maker.pem").string());
}

// Sets the optional keys to values that differ from the defaults, so a key that was read but not
// stored is noticed. The runtimes take the two possible sources, a ready folder and jlink, and the
// update URL has to be set because the Linux runtime ships in the update.
TEST_F(ProjectFile, EveryPartNamed) {
    const std::string text =
        std::string(kApp) +
        "install_type = \"perm_all\"\nupdate_url = \"D\"\n"
        "jvm_options = [\"-Xss2m\"]\narguments = [\"--fast\", \"x y\"]\n" +
        kSigning +
        "[signing.authenticode]\ncertificate = \"splash.png\"\n"
        "pkcs11_uri = \"pkcs11:token=maker\"\n"
        "[gu]\njars = [\"gu/gu.jar\"]\nmain_class = \"my.gu.Updater\"\n"
        "compatibility_class = \"my.gu.Compat\"\nmax_heap_mb = 128\n"
        "[runtime.windows]\nname = \"Win64JRE\"\nversion = \"17.0.9\"\n"
        "folder = \"jre/win64\"\nship = \"setup\"\n"
        "[runtime.linux]\nname = \"Linux64JRE\"\nversion = 17\n"
        "jlink = { jdk = \"jdk\", modules = [\"java.base\", \"java.desktop\"] }\n"
        "ship = \"update\"\n";
    Project project;
    std::string error;
    ASSERT_TRUE(Read(text, &project, &error)) << error;
    EXPECT_EQ(project.installType, "perm_all");
    EXPECT_EQ(project.updateUrl, "D");
    EXPECT_EQ(project.jvmOptions, std::vector<std::string>{"-Xss2m"});
    EXPECT_EQ(project.arguments, (std::vector<std::string>{"--fast", "x y"}));
    EXPECT_FALSE(project.gu.kit);
    EXPECT_EQ(project.gu.jars, std::vector<std::string>{(dir / "gu/gu.jar").string()});
    EXPECT_EQ(project.gu.compatibilityClass, "my.gu.Compat");
    EXPECT_EQ(project.gu.maxHeapMb, 128);
    // The dotted 17.0.9 becomes 00017, 000 and 009.
    EXPECT_EQ(project.windowsRuntime.version.text, "00017000009");
    EXPECT_EQ(project.windowsRuntime.folder, (dir / "jre/win64").string());
    // "setup" and "update" each set one of the two flags and leave the other false.
    EXPECT_TRUE(project.windowsRuntime.inSetup);
    EXPECT_FALSE(project.windowsRuntime.inUpdate);
    EXPECT_EQ(project.linuxRuntime.jlinkJdk, (dir / "jdk").string());
    EXPECT_EQ(project.linuxRuntime.modules,
              (std::vector<std::string>{"java.base", "java.desktop"}));
    EXPECT_FALSE(project.linuxRuntime.inSetup);
    EXPECT_TRUE(project.linuxRuntime.inUpdate);
    EXPECT_EQ(project.authenticode.pkcs11Uri, "pkcs11:token=maker");
    // A key file and a PKCS#11 address exclude each other, so with the address given the key stays
    // empty.
    EXPECT_EQ(project.authenticode.key, "");
}

// The App that asks for the launch-properties path as its first argument: its launch file's
// first extra argument is the one the default GU replaces by the path; without the key, or
// with false, the arguments are the project's own.
TEST_F(ProjectFile, LaunchPropertiesArgument) {
    const struct {
        // The line is placed before the signing table, so it still belongs to the app table.
        const char* line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"", {"--fast"}},
        {"launch_properties_argument = false\n", {"--fast"}},
        {"launch_properties_argument = true\n", {"@launch-properties", "--fast"}},
    };
    for (const auto& c : cases) {
        const std::string text =
            std::string(kApp) + "arguments = [\"--fast\"]\n" + c.line + kSigning;
        Project project;
        std::string error;
        ASSERT_TRUE(Read(text, &project, &error)) << c.line << error;
        // The marker has to come before the project's own arguments, so the whole list is compared
        // and not just its content.
        EXPECT_EQ(project.arguments, c.arguments) << c.line;
    }
}

}  // namespace
