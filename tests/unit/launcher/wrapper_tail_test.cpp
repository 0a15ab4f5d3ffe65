/*
 * Builds setup files, reads their params block and then their tail, and checks the resulting
 * settings, property list, log lines and unpacked records. Well-formed files come from a plan
 * handed to Build, while broken ones are joined by hand from launcher bytes, markers and NUL-ended
 * fields. The params are read before the tail, because a tail field may refer to a value from the
 * params. After the tail is read, its source stands at the first record, so records can only be
 * taken in file order and the source is closed afterwards. LogCapture has to exist before the read
 * whose lines are checked.
 */
#include "wrapper_tail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fs.h"
#include "log.h"
#include "log_testing.h"
#include "platform.h"
#include "ring_buffer.h"
#include "signature.h"
#include "test_support.h"
#include "unarchiver.h"
#include "wrapper_test_support.h"

namespace {

using namespace wrappertest;
using Params = std::vector<std::pair<std::string, std::string>>;

// Takes the length from PropertyList_size and not from the text, because the list is full of NULs
// and a plain C string conversion would stop at the first one.
std::string ListBytes(const WrapperSettings& settings) {
    const PropertyList* list = settings.properties.get();
    return std::string(list->data.get(), static_cast<size_t>(PropertyList_size(list)));
}

// The entries a list holds, each with its NUL, the empty text as 0x04.
std::string Entries(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) {
        out += t.empty() ? std::string("\x04") : t;
        out += '\0';
    }
    return out;
}

// Fixture for tests on wrappers made by Build. dir_ takes the built file and what is unpacked from
// it, while the tests keep the source files of the plan in a folder of their own.
class WrapperRead : public testing::Test {
protected:
    bvtest::TempDir dir_;
};

TEST_F(WrapperRead, EveryFieldPropertyAndRecordOfAFullWrapper) {
    bvtest::TempDir inputs;
    std::string launcher = inputs / "launcher";
    ASSERT_TRUE(bvtest::WriteFile(launcher, LauncherBytes()));
    // The pairs set below cover the names the reader acts on as well as ones it merely hands on
    // (language, match_versions, empty), so that both kinds show up in the property list.
    WrapperPlan plan = FullPlan(inputs, launcher, dir_ / "setup");
    plan.params = {{"update_url", "http://dynamic.example/"},
                   {"match_versions", "true"},
                   {"wrapper_autotest", "false"},
                   {"force_spawn", "true"},
                   {"splash_buffer", "12"},
                   {"splash_image", "UE5HIQ=="},
                   {"jre_name", "Windows64JRE"},
                   {"language", "de"},
                   {"empty", ""}};
    std::string setup = Build(plan);

    WrapperSettings settings;
    bvtest::LogCapture log;
    // The third argument matches no parameter of the tail and must change nothing. No reinstall
    // argument is given, which is why reinstall stays false below.
    ReadBoth(setup, &settings, {"/s", "/repair", "other"});

    // The tail fields must come back exactly as the plan wrote them, in the same index order. The
    // flags checked after this are derived from those texts, from the pairs and from the
    // arguments.
    for (int f = 0; f < kTailFieldCount; ++f)
        EXPECT_EQ(settings.tail[f], plan.fields[f]) << kTailFields[f].label;
    EXPECT_TRUE(settings.tailHasJreRecord);
    EXPECT_TRUE(settings.tailHasAppGroup);
    EXPECT_EQ(settings.installType, InstallType::kPermanentUser);
    EXPECT_TRUE(settings.skipSystemJre);
    EXPECT_TRUE(settings.canOverrideSplash);
    EXPECT_TRUE(settings.silent);
    EXPECT_TRUE(settings.repair);
    EXPECT_FALSE(settings.reinstall);
    // The pair's value is "false" and test mode is still on: it is the presence of
    // wrapper_autotest that counts, unlike force_spawn, which looks at the value.
    EXPECT_TRUE(settings.testMode);
    EXPECT_TRUE(settings.forceSpawn);
    EXPECT_EQ(settings.splashBuffer, 12);
    ASSERT_TRUE(settings.haveDynamicSplash);
    // Base64 turns each group of four characters into three bytes: UE5H gives PNG, and IQ== gives
    // the single byte '!', so the image has 4 bytes, the size the log reports below.
    EXPECT_EQ(std::string(settings.dynamicSplash.begin(), settings.dynamicSplash.end()), "PNG!");
    EXPECT_EQ(settings.jreName, "Windows64JRE");
    EXPECT_TRUE(settings.haveDynamicUpdateUrl);
    EXPECT_EQ(settings.dynamicUpdateUrl, "http://dynamic.example/");
    // Both a pair and the tail give an update URL here. The pair's URL is kept in
    // dynamicUpdateUrl, but the tail's own URL is the one in use.
    EXPECT_FALSE(settings.updateUrlIsDynamic);
    EXPECT_EQ(settings.updateUrl, "http://updates.example/demo");
    EXPECT_TRUE(settings.archiveKey.loaded());

    // The expected list is built in the order the reader fills it: the pairs first, under bvdyna_,
    // then the values from the tail, under bvstat_. With 9 pairs, 11 static values and show_no_ui
    // that makes 21 names with their values, or 42 entries.
    std::vector<std::string> expected;
    for (const auto& p : plan.params) {
        expected.push_back("bvdyna_" + p.first);
        expected.push_back(p.second);
    }
    // The order of this table is part of the check, since the list is compared byte for byte. A
    // property added to the reader needs its row here at the same place.
    const std::pair<const char*, TailField> statics[] = {
        {"update_url", kUpdateUrl},
        {"install_type", kInstallType},
        {"min_splash_ms", kMinSplashMs},
        {"bvsig_public_key", kSignaturePublicKey},
        {"can_override_splash", kCanOverrideSplash},
        {"app_name", kAppName},
        {"wrapper_app_version", kAppVersion},
        {"wrapper_gu_version", kGuVersion},
        {"silent_parameter", kSilentParameter},
        {"java_version", kRequiredJavaVersion},
        {"skip_system_jre", kSkipSystemJre}};
    for (const auto& s : statics) {
        expected.push_back(std::string("bvstat_") + s.first);
        expected.push_back(plan.fields[s.second]);
    }
    // This entry is there because the run is silent. No show_no_ui pair was given, so silence that
    // comes from elsewhere is handed on as well.
    expected.push_back("bvstat_show_no_ui");
    expected.push_back("true");
    // One comparison covers names, values, order and the end of the list. The added NUL is the one
    // that closes the whole list, after the NUL of the last entry.
    EXPECT_EQ(ListBytes(settings), Entries(expected) + '\0');

    // Only the presence of each line is checked here, not the order. The order of the pair lines
    // is the subject of ManyPairsAreLoggedInOrder.
    for (const char* line :
         {"[Extractor] Found Params marker. Extracting now...\n",
          "+++ Processing 9 dynamic properties\n",
          "[DynProps] Dynamic Param 0: update_url=[http://dynamic.example/]\n",
          "[DynProps] Dynamic Update URL: http://dynamic.example/\n",
          "[DynProps] Dynamic Param 8: empty=[]\n", "[DynProps] Splash Image is UE5HIQ==\n",
          "[DynProps] Decode complete [image size is 4]\n",
          "[DynProps] JRE name from dynamic launch properties is Windows64JRE\n",
          "--- End: Processing dynamic properties\n", "+++ Start: Extracting wrapper tail\n",
          "[Extractor] Found tail marker\n", "[Extractor] Required Java version 8\n",
          "[Extractor] Skipping System JRE\n",
          "[Extractor] Will use Static Update URL: http://updates.example/demo\n",
          "[Extractor] Silent install is 1\n", "[Extractor] Repair install is 1\n",
          "[Extractor] Reinstall is 0\n", "--- End: Extracting tail\n",
          "[Extractor] Setting up static properties\n"})
        EXPECT_TRUE(log.contains(line)) << line;
    char keyLine[64];
    snprintf(keyLine, sizeof keyLine, "[Extractor] Public Key: %08X\n", settings.archiveKey.id);
    // A zero ID would also print as eight digits and match a log line, so the ID is checked on its
    // own to show that a key was really loaded.
    EXPECT_NE(settings.archiveKey.id, 0u);
    EXPECT_TRUE(log.contains(keyLine)) << keyLine;

    // The records, in the order the extraction flow takes them; the archives are verified with
    // the key from the tail.
    std::string gu = dir_ / "gu", jre = dir_ / "jre", app = dir_ / "app";
    // Separate folders show which record group each file came from. They are made first, with 0
    // meaning success, because the extraction calls below unpack into them.
    for (const std::string& folder : {gu, jre, app})
        ASSERT_EQ(EnsureFolder(folder), 0);
    ExtractionSetup extraction;
    // A pointer into settings, not a copy of the key: settings has to outlive each extraction made
    // with this setup.
    extraction.key = &settings.archiveKey;
    // Each call takes the next record from the source. The number of calls per group must match
    // what the file holds, otherwise the JRE record or an app record would land in the wrong
    // folder.
    for (int i = 0; i < kGuGroupRecords; ++i)
        EXPECT_TRUE(Unarchiver_extractNext(settings.tailSource, gu, extraction).ok());
    EXPECT_EQ(bvtest::ReadFile(gu + "/nativesplash.png"), "\x89PNG splash");
    EXPECT_EQ(bvtest::ReadFile(gu + "/cacerts"), "certificate store");
    EXPECT_EQ(bvtest::ReadFile(gu + "/lib/gu.jar"), "GU jar");
    EXPECT_EQ(bvtest::ReadFile(gu + "/gu.txt"), "GU");
    EXPECT_EQ(bvtest::ReadFile(gu + "/Brimvale-Brimvale-version.txt"), "00087439251");
    // The GU archive is one of the records, but no file is left at its path: only what was inside
    // it, such as lib/gu.jar, is in the folder.
    EXPECT_FALSE(bvtest::PathExists(gu + "/" + GuArchiveRecordPath("00087439251")));
    // The JRE is a single record between the GU group and the app group.
    EXPECT_TRUE(Unarchiver_extractNext(settings.tailSource, jre, extraction).ok());
    EXPECT_EQ(bvtest::ReadFile(jre + "/bin/java"), "java program");
    EXPECT_EQ(bvtest::ReadFile(jre + "/release"), "JAVA_VERSION=8");
    for (int i = 0; i < kAppGroupRecords; ++i)
        EXPECT_TRUE(Unarchiver_extractNext(settings.tailSource, app, extraction).ok());
    EXPECT_EQ(bvtest::ReadFile(app + "/app.jar"), "App jar");
    EXPECT_EQ(bvtest::ReadFile(app + "/Brimvale-Demo-version.txt"), "00000000003");
    // Closed only after the last record was taken, since the extraction calls above read from this
    // source.
    RingBuffer_close(settings.tailSource);
}

// One row of the table below: the pairs to write, the update URL to put in the tail and a check on
// the outcome. The name becomes part of the test's name, so it must be unique and made of letters
// and digits only.
struct ParamCase {
    const char* name;  // test name
    Params params;
    const char* staticUpdateUrl;
    // Called after both areas were read and the source was closed, so a check may look at the
    // settings and the log but cannot take records.
    std::function<void(const WrapperSettings&, bvtest::LogCapture&)> check;
};

// Runs one test per table row, so a failing row is reported under its own name and does not stop
// the others.
class DynamicProperty : public testing::TestWithParam<ParamCase> {};

TEST_P(DynamicProperty, Applies) {
    bvtest::TempDir dir;
    WrapperPlan plan = SmallPlan(dir, GetParam().params);
    // Set after SmallPlan so that each row decides whether the tail has no URL (""), the text "D"
    // that points to the pair, or a URL of its own.
    plan.fields[kUpdateUrl] = GetParam().staticUpdateUrl;
    std::string setup = Build(plan);
    WrapperSettings settings;
    bvtest::LogCapture log;
    ReadBoth(setup, &settings);
    // No row takes records from the file, so the source is closed as soon as the settings are
    // filled.
    RingBuffer_close(settings.tailSource);
    GetParam().check(settings, log);
}

// The two sides of the log's length limit: a value of 100 characters is logged in full, one of 101
// is cut. They stand before kParamCases because objects at namespace scope in one file are
// initialized in the order of their definition, and the table copies them.
const std::string k100(100, 'v');
const std::string k101(101, 'w');

// More lines than one piece of the log's gathering holds, an app ID in the middle.
constexpr int kManyPairs = 3000;
// Gives n0, n1 and so on up to n2999, with the app ID in place of n1500. The two arms of the
// conditional have different pair types; the first converts to the second, whose name is a
// std::string.
Params ManyPairs() {
    Params params;
    for (int i = 0; i < kManyPairs; ++i)
        params.push_back(i == kManyPairs / 2 ? std::make_pair("windows_app_id", "Brimvale.Many")
                                             : std::make_pair("n" + std::to_string(i), "v"));
    return params;
}

// The table is built before main runs, including the 3000 pairs of its last row. The lambdas use
// k100, k101 and kManyPairs without capturing them, which works because these are not local
// variables.
const ParamCase kParamCases[] = {
    {"ShowNoUiTrueSilences",
     {{"show_no_ui", "true"}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture&) {
         EXPECT_TRUE(s.silent);
         // Both entries are searched for as one piece with their NULs, so the value has to follow
         // its name directly.
         EXPECT_NE(ListBytes(s).find(Entries({"bvstat_show_no_ui", "true"})), std::string::npos);
     }},
    {"ShowNoUiCapitalTrueDoesNot",
     {{"show_no_ui", "True"}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture&) {
         EXPECT_FALSE(s.silent);
         // Only the exact text "true" counts. With "True" the run is not silent and the static
         // entry is left out altogether.
         EXPECT_EQ(ListBytes(s).find("bvstat_show_no_ui"), std::string::npos);
     }},
    {"AutotestFalseStillSetsTestMode",
     {{"wrapper_autotest", "false"}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture&) { EXPECT_TRUE(s.testMode); }},
    {"RepairAndReinstall",
     {{"repair", "true"}, {"reinstall", "true"}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture& log) {
         EXPECT_TRUE(s.repair);
         // Both flags may be set at once: neither pair cancels the other.
         EXPECT_TRUE(s.reinstall);
         EXPECT_TRUE(log.contains("[Extractor] Repair install is 1\n"));
         EXPECT_TRUE(log.contains("[Extractor] Reinstall is 1\n"));
     }},
    {"RepairNeedsExactlyTrue",
     {{"repair", "yes"}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture&) { EXPECT_FALSE(s.repair); }},
    {"ForceSpawnLastOccurrenceWins",
     {{"force_spawn", "true"}, {"force_spawn", "TRUE"}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture&) { EXPECT_FALSE(s.forceSpawn); }},
    {"SplashBufferNumberAndEmptyValue",
     {{"splash_buffer", "25px"}, {"splash_buffer", ""}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture&) { EXPECT_EQ(s.splashBuffer, 25); }},
    {"SplashImageOfFiveCharactersIsRejected",
     {{"splash_image", "UE5HI"}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture& log) {
         // Base64 text comes in groups of four, and five characters do not fill two groups. The
         // image is refused as a whole: the first group, which could be decoded, is not kept.
         EXPECT_FALSE(s.haveDynamicSplash);
         EXPECT_TRUE(
             log.contains("[Extractor] Base64 deconding failed as input_length is not aligned\n"));
         EXPECT_TRUE(log.contains("[DynProps] Decode complete [image size is 0]\n"));
     }},
    {"EmptySplashImageIsAnEmptyImage",
     {{"splash_image", ""}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture&) {
         // An empty value is a valid image of no bytes, which differs from the refused one above:
         // there haveDynamicSplash stays false.
         EXPECT_TRUE(s.haveDynamicSplash);
         EXPECT_TRUE(s.dynamicSplash.empty());
     }},
    {"LongSplashImageIsLoggedCut",
     {{"splash_image", std::string(120, 'A')}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture& log) {
         // 120 characters are 30 groups of four, and each gives three bytes: 90. The log shows
         // only the first 99 characters, while the decoded image is complete.
         EXPECT_EQ(s.dynamicSplash.size(), 90u);
         EXPECT_TRUE(log.contains("[DynProps] Splash Image is " + std::string(99, 'A') + "...\n"));
     }},
    {"SafeJreName",
     {{"jre_name", "Zulu8"}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture&) { EXPECT_EQ(s.jreName, "Zulu8"); }},
    {"JreNameOf64CharactersIsTaken",
     {{"jre_name", std::string(64, 'j')}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture&) { EXPECT_EQ(s.jreName.size(), 64u); }},
    {"DynamicUpdateUrlForD",
     {{"update_url", "http://dyn.example/"}},
     "D",
     [](const WrapperSettings& s, bvtest::LogCapture& log) {
         // "D" in the tail's URL field means that the URL is taken from the update_url pair. The
         // property list still carries the "D" itself, not the URL it leads to.
         EXPECT_EQ(s.updateUrl, "http://dyn.example/");
         EXPECT_TRUE(s.updateUrlIsDynamic);
         EXPECT_NE(ListBytes(s).find(Entries({"bvstat_update_url", "D"})), std::string::npos);
         EXPECT_TRUE(
             log.contains("[Extractor] Will use Dynamic Update URL: http://dyn.example/\n"));
     }},
    {"DWithoutUpdateUrlIsEmpty",
     {},
     "D",
     [](const WrapperSettings& s, bvtest::LogCapture& log) {
         // With "D" and no pair there is no fallback: the URL is empty, and the log line is
         // written with nothing after the colon.
         EXPECT_EQ(s.updateUrl, "");
         EXPECT_TRUE(log.contains("[Extractor] Will use Dynamic Update URL: \n"));
     }},
    {"StaticUrlWinsOverThePair",
     {{"update_url", "http://dyn.example/"}},
     "http://static.example/",
     [](const WrapperSettings& s, bvtest::LogCapture&) {
         // A URL in the tail is used even though a pair is present. The pair's URL is still kept
         // beside it.
         EXPECT_EQ(s.updateUrl, "http://static.example/");
         EXPECT_EQ(s.dynamicUpdateUrl, "http://dyn.example/");
     }},
    {"ValueOf100CharactersIsLoggedInFull",
     {{"a", k100}},
     "",
     [](const WrapperSettings&, bvtest::LogCapture& log) {
         EXPECT_TRUE(log.contains("[DynProps] Dynamic Param 0: a=[" + k100 + "]\n"));
     }},
    {"ValueOf101CharactersIsLoggedCut",
     {{"a", k101}},
     "",
     [](const WrapperSettings&, bvtest::LogCapture& log) {
         // The cut keeps 99 characters and adds three dots, so the 101 characters become 102 in
         // the log. The cut depends on the value's length, not on the length of the result.
         EXPECT_TRUE(
             log.contains("[DynProps] Dynamic Param 0: a=[" + k101.substr(0, 99) + "...]\n"));
     }},
    {"UnknownNamesAreHandedOn",
     {{"language", "de"}, {"Update_URL", "x"}},
     "",
     [](const WrapperSettings& s, bvtest::LogCapture&) {
         // Position 0 shows that the pairs open the list, in the order they were written and with
         // the spelling of their names unchanged.
         EXPECT_EQ(ListBytes(s).find(Entries({"bvdyna_language", "de", "bvdyna_Update_URL", "x"})),
                   0u);
         // Names are compared with their case: Update_URL is handed on like an unknown name and
         // sets no update URL.
         EXPECT_FALSE(s.haveDynamicUpdateUrl);
     }},
    {"WindowsAppId",
     {{"windows_app_id", "Brimvale.Test.Probe"}},
     "",
     [](const WrapperSettings&, bvtest::LogCapture& log) {
         // Two lines are expected: one from reading the pair and one from the request to set the
         // ID. Neither says whether setting it succeeded.
         EXPECT_TRUE(log.contains("[DynProps] Windows APP ID is Brimvale.Test.Probe\n"));
         EXPECT_TRUE(log.contains(
             "[Extractor] Asked to set the Windows APP ID to 'Brimvale.Test.Probe'\n"));
     }},
    // The loop writes its lines in pieces: none may be lost or move, around the app-ID call too.
    {"ManyPairsAreLoggedInOrder", ManyPairs(), "",
     [](const WrapperSettings&, bvtest::LogCapture& log) {
         const std::string text = log.text();
         // Each search starts where the previous line ended. A line that was lost, or that moved
         // ahead of an earlier one, is therefore not found, even if it stands elsewhere in the
         // text.
         size_t at = 0;
         for (int i = 0; i < kManyPairs; ++i) {
             const std::string line = "[DynProps] Dynamic Param " + std::to_string(i) + ": " +
                                      (i == kManyPairs / 2 ? "windows_app_id=[Brimvale.Many]"
                                                           : "n" + std::to_string(i) + "=[v]") +
                                      "\n";
             size_t found = text.find(line, at);
             ASSERT_NE(found, std::string::npos) << line;
             at = found + line.size();
             if (i == kManyPairs / 2) {
                 const std::string next = "[DynProps] Windows APP ID is Brimvale.Many\n";
                 // Ten characters lie between the end of the pair's line and this text. That
                 // leaves no room for another pair's line, so the app-ID line has to follow its
                 // own pair directly.
                 ASSERT_EQ(text.find(next, at), at + 10) << "right after its pair";
             }
         }
         // The loop would not notice a line written twice, so the total is compared as well.
         EXPECT_EQ(log.count("[DynProps] Dynamic Param "), kManyPairs);
         EXPECT_NE(text.find("--- End: Processing dynamic properties", at), std::string::npos);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, DynamicProperty, testing::ValuesIn(kParamCases),
                         [](const testing::TestParamInfo<ParamCase>& info) {
                             return std::string(info.param.name);
                         });

// Names that become folder names are checked where the launcher reads them: a refused JRE name
// in the params block (which anyone can edit without breaking the file's signature) or App Name in
// the tail fails, and so ends the run before any folder is made.
TEST_F(WrapperRead, RefusedNamesFail) {
    // Holds the source files that the plans share. The built files go to dir_, where each case
    // overwrites the one before.
    bvtest::TempDir inputs;
    const std::string wang = "\xE7\x8E\x8B";  // 3 bytes, 1 UTF-16 code unit
    // 65 characters of 3 bytes each are 195 bytes but 65 UTF-16 code units, one more than allowed.
    // The message must report 65, which shows that units are counted and not bytes.
    std::string wangs;
    for (int i = 0; i < 65; ++i)
        wangs += wang;
    // The last character takes 4 bytes in UTF-8 and two UTF-16 code units, so the name has 6 units
    // in all. It is refused for the character, not for its length.
    const std::string emoji = "Ana \xF0\x9F\x9A\x80";  // outside the basic plane
    // A field of "jre_name" puts the value into a pair, and "app" puts it into the tail's App
    // Name. The line may be just the start of a message, or a whole one where the exact wording
    // matters.
    const struct {
        const char* field;
        std::string value;
        std::string line;
        const char* jreName = nullptr;  // an "app" case's jre_name pair
    } cases[] = {
        {"jre_name", "..\\..\\x", "Refusing JRE name"},
        {"jre_name", "a/b", "Refusing JRE name"},
        {"jre_name", "..", "Refusing JRE name"},
        {"jre_name", "Zulu-8", "Refusing JRE name"},
        {"jre_name", "a#b", "Refusing JRE name"},
        {"jre_name", "a%2F", "Refusing JRE name"},
        {"jre_name", "a\nb", "Refusing JRE name 'a\\x0Ab'"},
        {"jre_name", std::string(5000, 'j'), "JRE name of 5000 characters is too long"},
        {"app", "x/../../../escape", "Refusing App Name"},
        {"app", "Demo.", "Refusing App Name"},
        {"app", " Demo", "Refusing App Name"},
        {"app", "CON", "Refusing App Name"},
        {"app", "a*b", "Refusing App Name"},
        {"app", "a\tb", "Refusing App Name"},
        // Names make folder names: one length limit, in UTF-16 code units, and no name that
        // would take the GU's folders or the other kind's.
        {"jre_name", std::string(65, 'j'),
         "[DynProps] JRE name of 65 characters is too long (at most 64)\n"},
        {"jre_name", "BRIMVALE",
         "[DynProps] Refusing JRE name 'BRIMVALE': it is the GU's folder name Brimvale (in any "
         "case), so its folders would be taken for the GU's\n"},
        {"app", std::string(65, 'a'),
         "[Extractor] Refusing App Name '" + std::string(65, 'a') +
             "': it is 65 characters long (UTF-16 code units), at most 64 fit in a folder name\n"},
        {"app", wangs,
         "[Extractor] Refusing App Name '" + wangs +
             "': it is 65 characters long (UTF-16 code units), at most 64 fit in a folder name\n"},
        {"app", emoji,
         "[Extractor] Refusing App Name '" + emoji + "': it cannot be a folder name"},
        {"app", "brimvale",
         "[Extractor] Refusing App Name 'brimvale': it is the GU's folder name Brimvale (in any "
         "case), so its folders would be taken for the GU's\n"},
        {"app", "Demo",
         "[Extractor] Refusing App Name 'Demo': the App Name and the JRE name are the same (in "
         "any case), so their folders would be taken for each other\n",
         "dEMO"},
    };
    for (const auto& c : cases) {
        bool app = std::string(c.field) == "app";
        Params params = app ? Params{} : Params{{c.field, c.value}};
        // Only the last case sets this. Its pair "dEMO" is a valid JRE name by itself, and the
        // refusal comes when the App Name "Demo" is compared with it, ignoring case.
        if (c.jreName)
            params.push_back({"jre_name", c.jreName});
        WrapperPlan plan = SmallPlan(inputs, params);
        if (app)
            plan.fields[kAppName] = c.value;
        plan.outFile = dir_ / "refused";
        std::string setup = Build(plan);
        // Some values hold control characters, such as a newline or a tab, so the trace uses the
        // printable form.
        SCOPED_TRACE(PrintableText(c.value.c_str()));
        bvtest::LogCapture log;
        WrapperSettings settings;
        EXPECT_EQ(ReadBothResult(setup, &settings), Result::Failed());
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        // Nothing after the refusal was read: the run ends where the refused field stood.
        if (!app) {
            // The text matches only the closing line of the params, since the opening line has the
            // count between its words ("Processing 1 dynamic properties"). In the app cases the
            // params were read to their end and the closing line is expected, hence the condition.
            EXPECT_FALSE(log.contains("Processing dynamic properties"));
        }
        EXPECT_FALSE(log.contains("[Extractor] Setting up static properties"));
        // A refused JRE name ends the run before the tail is read, so there may be no source to
        // close.
        if (settings.tailSource)
            RingBuffer_close(settings.tailSource);
    }
}

// A real product name keeps working.
TEST_F(WrapperRead, ProductNamesWithPunctuationAreTaken) {
    bvtest::TempDir inputs;
    std::string wangs;  // 64 of them: 192 bytes, 64 UTF-16 code units
    for (int i = 0; i < 64; ++i)
        wangs += "\xE7\x8E\x8B";
    // Covers punctuation, a byte that is not valid UTF-8 by itself, the longest lengths allowed
    // and two near misses: "Brimvale Tools" only begins with the GU's folder name, and
    // "jre1.8.0_40" only begins like the JRE name used below.
    for (const std::string& name :
         {std::string("Tom & Jerry's Game (Deluxe)"), std::string("My-App"),
          std::string("Caf\xE9 2"), std::string("v1.2 Beta"), std::string(64, 'a'), wangs,
          std::string("Brimvale Tools"), std::string("jre1.8.0_40")}) {
        // The JRE name shows that dots, underscores and plus signs are accepted, while a hyphen is
        // among the refused characters in the test before.
        WrapperPlan plan = SmallPlan(inputs, {{"jre_name", "jre1.8.0_40+b2"}});
        plan.fields[kAppName] = name;
        plan.outFile = dir_ / "named";
        std::string setup = Build(plan);
        WrapperSettings settings;
        bvtest::LogCapture log;
        ReadBoth(setup, &settings);
        // The name has to come back byte for byte: an accepted name is not cleaned up or
        // converted.
        EXPECT_EQ(settings.tail[kAppName], name);
        EXPECT_EQ(settings.jreName, "jre1.8.0_40+b2");
    }
}

// Everything the log files of `master` hold, in the order the folder lists them.
std::string LogFiles(const std::string& master) {
    std::string text;
    std::unique_ptr<FolderListing> logs = OpenListing(master + platform::kPathSep + "logs");
    // A folder that cannot be listed gives an empty text, so a test that looks for a line in it
    // fails instead of crashing.
    if (!logs)
        return text;
    // Names that start with a dot are passed over, which also leaves out the entries for the
    // folder itself and its parent.
    while (const char* name = NextEntry(*logs))
        if (name[0] != '.')
            text +=
                bvtest::ReadFile(master + platform::kPathSep + "logs" + platform::kPathSep + name);
    CloseListing(logs);
    return text;
}

const char kReaderDone[] = "[Streamer] [FileReader] Done.";
// A global because the exit hook is a plain function that receives nothing but the status.
std::string g_exitingMaster;  // the master folder of a run that ends through ExitRun

// Runs in the ending process once ExitRun has closed the log: status 3 when the reader's last line
// is missing from the file.
void CheckLogAtExit(int status) {
    // The file is read back in the process that wrote it, as its last act. Status 3 differs from
    // the 0 the test expects, so a missing line shows up as a wrong exit code.
    const bool done = LogFiles(g_exitingMaster).find(kReaderDone) != std::string::npos;
    platform::ExitProcessNow(done ? status : 3);
}

// The run's end: the flow closes the tail source and then the log closes, by CloseLogFile before
// the launch or by ExitRun. The tail's reader, held on its full buffer until then, ends first: its
// last line is in the file and nothing follows the closing line.
TEST_F(WrapperRead, TheTailReaderEndsBeforeTheLogCloses) {
    bvtest::TempDir inputs;
    WrapperPlan plan = SmallPlan(inputs, {});
    // Far more than the tail's buffer holds: the reader still waits for room when the run ends.
    ASSERT_TRUE(bvtest::WriteFile(inputs / "big", std::string(1 << 20, 'b')));
    // Replaces the content of one record by 1048576 bytes. With a small record the reader could
    // finish by itself, and the test would not show that closing the source ends it.
    plan.records[2].sourceFile = inputs / "big";
    std::string setup = Build(plan);
    // Plays the end of a run in its required order: the source is closed before the log, because
    // the reader's last line still has to be written. The capture of setup by reference is fine,
    // as the lambda is used only within this test.
    auto runUntilTheLogCloses = [&setup](const std::string& master, bool exitRun) {
        WrapperSettings settings;
        ReadBoth(setup, &settings);
        OpenLogFile(master);
        RingBuffer_close(settings.tailSource);
        // ExitRun ends the process, so CloseLogFile below is reached only on the other path.
        if (exitRun)
            ExitRun(0);
        CloseLogFile();
    };

    {
        bvtest::TempDir master;
        ASSERT_TRUE(bvtest::MakeFolders(master / "logs"));
        {
            // The capture lasts only for the run itself; the files are read after both it and the
            // log are closed.
            bvtest::LogCapture log;
            runUntilTheLogCloses(master.path(), false);
        }
        const std::string eol = platform::kIsWindows ? "\r\n" : "\n";  // text mode
        const std::string done = kReaderDone + eol;
        const std::string closing = "[Utils] Closing logging file." + eol;
        std::string text = LogFiles(master.path());
        ASSERT_NE(text.find(done), std::string::npos) << text;
        // The first and the last place found are the same, so the line is there exactly once.
        EXPECT_EQ(text.find(done), text.rfind(done)) << text;
        // Without this check a shorter text would make the subtraction below wrap around, since
        // sizes are unsigned, and substr would throw instead of giving a readable failure.
        ASSERT_GE(text.size(), closing.size());
        EXPECT_EQ(text.substr(text.size() - closing.size()), closing) << text;
    }
    // Under ThreadSanitizer a race ends the process with a status of its own.
    bvtest::TempDir master;
    ASSERT_TRUE(bvtest::MakeFolders(master / "logs"));
    // The statement runs in a child process, so the hook and the changed log output do not reach
    // the tests after this one. The log goes to stderr, which the framework captures and shows
    // when the exit status is wrong. The empty pattern accepts whatever was written there.
    EXPECT_EXIT(
        {
            SetLogStdoutForTesting(stderr);
            g_exitingMaster = master.path();
            SetExitHookForTesting(CheckLogAtExit);
            runUntilTheLogCloses(master.path(), true);
        },
        testing::ExitedWithCode(0), "");
}

// Hand-made files for what the writer never produces.
class HandMade : public testing::Test {
protected:
    // The name is fixed, so a second call in the same test replaces the first file. The check is
    // an EXPECT because ASSERT macros cannot be used in a function that returns a value.
    std::string Write(const std::string& bytes) {
        std::string path = dir_ / "setup";
        EXPECT_TRUE(bvtest::WriteFile(path, bytes));
        return path;
    }
    // Pads the given fields with empty ones up to the full count, so a test lists only the first
    // fields it cares about. A test that needs a tail that stops early joins the marker and the
    // fields itself.
    std::string Tail(std::vector<std::string> fields) {
        fields.resize(kTailFieldCount);
        return TailMarker() + Fields(fields);
    }
    bvtest::TempDir dir_;
};

TEST_F(HandMade, ParamsCountRules) {
    // The count is the number the log must announce, which need not be the number of pairs read.
    // The first entry tells whether a pair got through: with none, the list starts with the first
    // static property.
    struct Case {
        std::string block;  // after the params marker
        int count;
        const char* firstEntry;
    } cases[] = {
        {Fields({"0", "a", "1"}), 0, "bvstat_update_url"},
        {Fields({"-2", "a", "1"}), -2, "bvstat_update_url"},
        {Fields({"abc", "a", "1"}), 0, "bvstat_update_url"},
        {Fields({"5", "a", "1"}), 5, "bvdyna_a"},                // the block ends after one pair
        {Fields({"1", "a"}), 1, "bvstat_update_url"},            // a name without its value
        {std::string(45, '7') + '\0', -1, "bvstat_update_url"},  // count too long for its field
        {"", -1, "bvstat_update_url"},                           // nothing after the marker
        {Fields({"2", std::string(1024, 'n'), "v", "b", "2"}), 2, "bvstat_update_url"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The params stand at the very end of the file, so a block that stops early also runs into
        // the end of the file. In the row with a name of 1024 characters neither that pair nor the
        // complete pair after it may appear.
        std::string path = Write(LauncherBytes() + Tail({"Demo"}) + ParamsMarker() + c.block);
        WrapperSettings settings;
        bvtest::LogCapture log;
        ReadBoth(path, &settings);
        RingBuffer_close(settings.tailSource);
        EXPECT_TRUE(
            log.contains("+++ Processing " + std::to_string(c.count) + " dynamic properties\n"))
            << log.text();
        EXPECT_EQ(ListBytes(settings).find(c.firstEntry), 0u) << ListBytes(settings).substr(0, 40);
    }
}

// The block is taken from its buffer a chunk at a time: values longer than a chunk, one as long
// as a value may be (too long for the property list, which drops it, but read through to the
// pair after it), and one a byte longer, which ends the block with the pairs before it kept.
TEST_F(HandMade, LongValuesAcrossReadsAndTheValueLimit) {
    // 199999 characters and the NUL make 200000 bytes, exactly the limit named in the message
    // below. The second case adds one character and so goes over it.
    const std::string longest(199999, 'b');  // with its NUL, the largest value
    // Longer than the 65536 bytes of one read, so this value is pieced together from at least two.
    const std::string chunks(70000, 'a');
    struct Case {
        const char* what;
        std::string block;
        std::string entries;  // the dynamic entries, in order
        bool refused;
    } cases[] = {
        {"longest value", Fields({"3", "a", chunks, "b", longest, "c", "z"}),
         Entries({"bvdyna_a", chunks, "bvdyna_c", "z"}), false},
        {"a byte too long", Fields({"3", "a", chunks, "b", longest + "b", "c", "z"}),
         Entries({"bvdyna_a", chunks}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Write(LauncherBytes() + Tail({"Demo"}) + ParamsMarker() + c.block);
        WrapperSettings settings;
        bvtest::LogCapture log;
        ReadBoth(path, &settings);
        RingBuffer_close(settings.tailSource);
        // Compared as a whole, printed only by size: the values are long.
        const std::string list = ListBytes(settings);
        // Compares only the start of the list, because the static properties follow the pairs.
        EXPECT_TRUE(list.compare(0, c.entries.size(), c.entries) == 0) << list.size();
        // No other dynamic entry may follow the expected ones. This is what shows that b was
        // dropped in both cases, and that c was not read in the second.
        EXPECT_EQ(list.find("bvdyna_", c.entries.size()), std::string::npos);
        // The unequal sign between two truth values means that exactly one of them holds: the line
        // for b is logged only when the value was not refused. In the first case it is logged even
        // though the property list drops the value.
        EXPECT_TRUE(log.contains("Dynamic Param 1: b=[" + std::string(99, 'b') + "...]\n") !=
                    c.refused);
        EXPECT_EQ(log.contains("Dynamic Param 2: c=[z]\n"), !c.refused);
        EXPECT_EQ(log.contains("[Streamer] Field Param Value is longer than 200000 bytes"),
                  c.refused);
    }
}

// The params reader on a block held whole in memory, so that where its reads split the block does
// not depend on a reader thread: fields ending just before, at and after the end of its first
// read, and an area that ends before its data does.
TEST(ParamsFromMemory, FieldsAroundTheFirstReadsEndAndAShortArea) {
    // Must equal the size of the reader's first read: with another size there the three long cases
    // would still pass but would no longer test the boundary. Offsets 65535, 65536 and 65537 put
    // the value's NUL on the last byte of the first read and on the first and second bytes after
    // it.
    constexpr size_t kFirstRead = 65536;
    // "2\0a\0" takes 4 bytes, so the value's NUL lands on `offset`.
    auto valueEndingAt = [](size_t offset) { return std::string(offset - 4, 'v'); };
    // Ten bytes: a at 2, x at 4 with its NUL at 5, b at 6 and y at 8. An area of 5 ends before x's
    // NUL and still keeps the pair, while an area of 3 ends before a's NUL and keeps nothing.
    const std::string small = Fields({"2", "a", "x", "b", "y"});
    struct Case {
        std::string block;
        int64_t size;  // the area's length in the file
        std::string entries;
    } cases[] = {
        {Fields({"2", "a", valueEndingAt(kFirstRead - 1), "b", "y"}), 1 << 20,
         Entries({"bvdyna_a", valueEndingAt(kFirstRead - 1), "bvdyna_b", "y"})},
        {Fields({"2", "a", valueEndingAt(kFirstRead), "b", "y"}), 1 << 20,
         Entries({"bvdyna_a", valueEndingAt(kFirstRead), "bvdyna_b", "y"})},
        {Fields({"2", "a", valueEndingAt(kFirstRead + 1), "b", "y"}), 1 << 20,
         Entries({"bvdyna_a", valueEndingAt(kFirstRead + 1), "bvdyna_b", "y"})},
        {small, 10, Entries({"bvdyna_a", "x", "bvdyna_b", "y"})},
        {small, 7, Entries({"bvdyna_a", "x"})},  // b's name is read, its value lies outside
        {small, 6, Entries({"bvdyna_a", "x"})},
        {small, 5, Entries({"bvdyna_a", "x"})},  // the area ends inside a's value
        {small, 3, ""},                          // ... inside a's name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.block.size()) + " bytes, area " + std::to_string(c.size));
        bvtest::LogCapture log;
        // The buffer has to be larger than the block, since the whole block is written before
        // anything reads and no second thread makes room.
        std::unique_ptr<RingBuffer> source =
            RingBuffer_create(1, static_cast<int32_t>(c.block.size()) + 1);
        ASSERT_TRUE(source);
        RingBuffer_write(source.get(), c.block.data(), static_cast<int>(c.block.size()));
        // Closing after the write marks the end of the data. What was written can still be read,
        // and where the area claims 1 << 20 bytes the reader meets this end instead of waiting for
        // more.
        RingBuffer_close(source.get());
        WrapperSettings settings;
        EXPECT_TRUE(ReadParamsFromSource(source.get(), c.size, false, &settings).ok());
        const std::string list = ListBytes(settings);
        EXPECT_TRUE(list.compare(0, c.entries.size(), c.entries) == 0) << list.size();
        EXPECT_EQ(list.find("bvdyna_", c.entries.size()), std::string::npos);
    }
}

TEST_F(HandMade, OverlongStaticFieldEndsTheTail) {
    // The 13th text, the repair parameter, is too long for its field. The texts before it are
    // valid, and the reinstall text after it would be valid too if it were read.
    std::vector<std::string> fields = {
        "Demo", "00000000003", "", "00000000001",        "700",       "", "", "perm_user", "/S",
        "",     "http://u/",   "", std::string(25, 'r'), "/REINSTALL"};
    // A complete small record for x.txt follows the tail. If reading went on after the broken
    // field, the extraction below could create that file.
    std::string path = Write(LauncherBytes() + Tail(fields) + Fields({"0", "x.txt", "1"}) + "x" +
                             ParamsMarker() + Fields({"0"}));
    WrapperSettings settings;
    bvtest::LogCapture log;
    // A writable array because the arguments are passed as char**. It equals the reinstall text in
    // the tail, so only the broken field before that text keeps the flag false.
    char arg[] = "/REINSTALL";
    char* args[] = {arg};
    EXPECT_TRUE(ReadParamsBlock(path.c_str(), false, &settings).ok());
    EXPECT_TRUE(ReadTailProperties(path.c_str(), 1, args, &settings).ok());
    EXPECT_TRUE(
        log.contains("[Extractor] Wrapper tail field Repair Parameter is missing or too long, the "
                     "tail ends here\n"));
    EXPECT_EQ(settings.tail[kSkipSystemJre], "");
    EXPECT_FALSE(settings.skipSystemJre);
    EXPECT_FALSE(settings.canOverrideSplash);
    // Fields before the broken one keep their values; the broken one and those after it are empty,
    // and the call as a whole still succeeds.
    EXPECT_EQ(settings.tail[kUpdateUrl], "http://u/");
    EXPECT_EQ(settings.tail[kRepairParameter], "");
    EXPECT_EQ(settings.tail[kReinstallParameter], "");
    EXPECT_FALSE(settings.reinstall);
    EXPECT_FALSE(settings.tailHasAppGroup) << "no record may be read after a broken tail";
    // The tail source is empty: no record is read from the middle of the broken field.
    bool more = true;
    // Starts from true so that the call itself has to clear it. An empty source is a normal end:
    // the result is ok and only this flag tells that there was no record.
    EXPECT_TRUE(
        Unarchiver_extractNext(settings.tailSource, dir_.path(), ExtractionSetup{}, &more).ok());
    EXPECT_FALSE(more);
    EXPECT_FALSE(bvtest::PathExists(dir_ / "x.txt"));
}

TEST_F(HandMade, TailEndingBeforeTheKeyFieldLoadsNoKey) {
    // Joined without Tail, which would add the missing fields as empty ones. Here the file has
    // four fields, and what follows them is the params marker.
    std::string path = Write(LauncherBytes() + TailMarker() + Fields({"Demo", "", "", "1"}) +
                             ParamsMarker() + Fields({"0"}));
    WrapperSettings settings;
    bvtest::LogCapture log;
    ReadBoth(path, &settings);
    // The params block's bytes read as the next field; then the file ends.
    EXPECT_TRUE(log.contains("Wrapper tail field Signature Public Key is missing or too long"));
    EXPECT_TRUE(log.contains("[Extractor] Public key empty (no public key)\n")) << log.text();
    EXPECT_EQ(settings.tail[kGuVersion], "1");
}

TEST_F(HandMade, UnsafeVersionsAreRefused) {
    std::string path = Write(LauncherBytes() + Tail({"Demo", "1/2", "..", "C:\\x"}) +
                             ParamsMarker() + Fields({"0"}));
    WrapperSettings settings;
    bvtest::LogCapture log;
    ReadBoth(path, &settings);
    RingBuffer_close(settings.tailSource);
    // A version that cannot be used is replaced by an empty text and the reading goes on, unlike a
    // refused App Name, which ends the run.
    EXPECT_EQ(settings.tail[kAppVersion], "");
    EXPECT_EQ(settings.tail[kJreVersion], "");
    EXPECT_EQ(settings.tail[kGuVersion], "");
    // The records are still there and must be stepped over by the flow.
    EXPECT_TRUE(settings.tailHasAppGroup);
    EXPECT_TRUE(settings.tailHasJreRecord);
    EXPECT_TRUE(log.contains("[Extractor] Refusing App Version '1/2'"));
    EXPECT_TRUE(log.contains("[Extractor] Refusing JRE Version '..'"));
    EXPECT_TRUE(log.contains("[Extractor] Refusing GU Version 'C:\\x'"));
    // The property list gets the empty text too, so the refused version is not handed on through
    // it.
    EXPECT_NE(ListBytes(settings).find(Entries({"bvstat_wrapper_gu_version", ""})),
              std::string::npos);
}

TEST_F(HandMade, TailMarkerRightAfterItsFirstByteIsNotFound) {
    // 1D starts a partial match that the marker's own 1D breaks; the search does not restart on it.
    std::string rest = Fields({"Demo"}) + ParamsMarker() + Fields({"0"});
    // The extra 1D comes directly before the marker, which begins with the same byte. This fixes
    // the limits of the search: it does not look back at bytes it has already matched.
    std::string hidden = Write(LauncherBytes() + "\x1D" + TailMarker() + rest);
    {
        WrapperSettings settings;
        bvtest::LogCapture log;
        EXPECT_EQ(ReadTailProperties(hidden.c_str(), 0, nullptr, &settings), Result::Failed());
        EXPECT_TRUE(log.contains("Could not find marker: Tail"));
    }

    // Given a name of its own because Write would replace the first file. The byte 1C starts no
    // match, so the marker right after it is found.
    std::string found = dir_ / "other";
    ASSERT_TRUE(bvtest::WriteFile(found, LauncherBytes() + "\x1C" + TailMarker() + rest));
    WrapperSettings settings;
    bvtest::LogCapture log;
    EXPECT_TRUE(ReadTailProperties(found.c_str(), 0, nullptr, &settings).ok());
    RingBuffer_close(settings.tailSource);
    EXPECT_EQ(settings.tail[kAppName], "Demo");
}

TEST_F(HandMade, MissingAreasAndFilesFail) {
    std::string noParams = Write(LauncherBytes() + TailMarker() + Fields({"Demo"}));
    std::string missing = dir_ / "missing";
    // One capture serves all three blocks. That works because each message is different: the two
    // for the missing file name the params and the tail.
    bvtest::LogCapture log;
    {
        WrapperSettings settings;
        EXPECT_EQ(ReadParamsBlock(noParams.c_str(), false, &settings), Result::Failed());
        EXPECT_TRUE(log.contains("Could not find marker: Params"));
    }
    {
        WrapperSettings settings;
        EXPECT_EQ(ReadParamsBlock(missing.c_str(), false, &settings), Result::Failed());
        EXPECT_TRUE(
            log.contains("Failed to extract wrapper params - couldn't open file " + missing));
    }
    {
        WrapperSettings settings;
        EXPECT_EQ(ReadTailProperties(missing.c_str(), 0, nullptr, &settings), Result::Failed());
        EXPECT_TRUE(log.contains("Failed to extract wrapper tail - couldn't open file " + missing));
    }
}

TEST_F(HandMade, PrepareOnlyIsAnnounced) {
    std::string path = Write(LauncherBytes() + Tail({"Demo"}) + ParamsMarker() + Fields({"0"}));
    WrapperSettings settings;
    bvtest::LogCapture log;
    // The second argument marks a run that only prepares an installation. The block is read as
    // usual, and the line below is logged in addition.
    EXPECT_TRUE(ReadParamsBlock(path.c_str(), true, &settings).ok());
    EXPECT_TRUE(
        log.contains("[Extractor] This is an elevated run purely to prepare an installation. "
                     "Will not show UI or launch an app\n"));
}

TEST(InstallTypeOf, OnlyTheTwoPermanentTextsAreNotTemporary) {
    // The comparison is exact: other letter case or a space at the end makes the type temporary,
    // just as an empty field does.
    const std::pair<const char*, InstallType> cases[] = {
        {"perm_all", InstallType::kPermanentAllUsers}, {"perm_user", InstallType::kPermanentUser},
        {"temp_user", InstallType::kTemporary},        {"", InstallType::kTemporary},
        {"PERM_ALL", InstallType::kTemporary},         {"perm_all ", InstallType::kTemporary},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallTypeOf(c.first), c.second) << c.first;
}

}  // namespace
