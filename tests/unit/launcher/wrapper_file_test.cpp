// The wrapper file as a whole: what brimvale-pack's writer makes, and launcher images that must
// not hold a marker.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform.h"
#include "signature.h"
#include "test_support.h"
#include "wrapper_markers.h"
#include "wrapper_tail.h"
#include "wrapper_test_support.h"

namespace {

using namespace wrappertest;

// An empty text gives no parts and a separator at the end adds none: "a|b|" gives "a" and "b". Two
// separators in a row do give an empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

// The launcher builds its markers in memory, while the writer's side has them as whole strings. If
// the two differed by a byte, the launcher would search its own file for a marker that isn't
// there.
TEST(Markers, AssembledAtRunTimeAsTheWriterHoldsThem) {
    uint8_t params[kParamsMarkerSize];
    AssembleParamsMarker(params);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(params), kParamsMarkerSize), ParamsMarker());
    std::unique_ptr<uint8_t[]> tail = AssembleTailMarker();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tail.get()), kTailMarkerSize), TailMarker());
}

TEST(Markers, LauncherImagesHoldNeitherMarker) {
    std::vector<std::string> images = Split(BV_LAUNCHER_IMAGES, '|');
    // The probe contains the launcher's reading code too and gets packed as a wrapper below, so
    // the same rule holds for it.
    images.push_back(bvtest::FixtureProgram("wrapper_probe"));
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        std::string bytes = bvtest::ReadFile(image);
        // An empty string holds no marker either, so without this check a failed read would pass
        // the searches below.
        ASSERT_GT(bytes.size(), 1000u);
        EXPECT_EQ(bytes.find(TailMarker()), std::string::npos);
        EXPECT_EQ(bytes.find(ParamsMarker()), std::string::npos);
        // Nor a long piece of one: a constant split in two would still be a constant.
        EXPECT_EQ(bytes.find(TailMarker().substr(0, 16)), std::string::npos);
        EXPECT_EQ(bytes.find(ParamsMarker().substr(0, 16)), std::string::npos);
    }
}

// GoogleTest makes a new fixture object for each test, so tests don't share dir_. The cases looped
// over inside one test do.
class WrapperWriter : public testing::Test {
protected:
    bvtest::TempDir dir_;
};

TEST_F(WrapperWriter, LauncherEndingInAPartialMarkerStillFindsTheTail) {
    // Launcher endings that would hide a marker written right after them.
    const std::string endings[] = {"\x1D", TailMarker().substr(0, 47), TailMarker().substr(0, 5),
                                   TailMarker().substr(0, 127)};
    for (const std::string& ending : endings) {
        // The endings can hold unprintable bytes, so the length names the case.
        SCOPED_TRACE(ending.size());
        WrapperPlan plan = SmallPlan(dir_, {{"language", "de"}});
        // The launcher file is replaced after SmallPlan has set up the plan and before Build packs
        // it.
        ASSERT_TRUE(bvtest::WriteFile(plan.launcherFile, LauncherBytes() + ending));
        std::string setup = Build(plan);
        WrapperSettings settings;
        bvtest::LogCapture log;
        ReadBoth(setup, &settings);
        // Reading leaves the file open in tailSource, from where the records could be extracted
        // next, so the caller has to close it.
        RingBuffer_close(settings.tailSource);
        EXPECT_EQ(settings.tail[kAppName], "Demo");
        EXPECT_EQ(settings.tail[kGuVersion], "00000000001");
    }
}

TEST_F(WrapperWriter, RecordEndingInAPartialParamsMarkerStillFindsTheParams) {
    WrapperPlan plan = SmallPlan(dir_, {{"language", "de"}});
    // The same trap for the other marker: the search can be 30 bytes into a match when the real
    // params marker starts.
    ASSERT_TRUE(bvtest::WriteFile(dir_ / "record", "content" + ParamsMarker().substr(0, 30)));
    std::string setup = Build(plan);
    WrapperSettings settings;
    bvtest::LogCapture log;
    EXPECT_TRUE(ReadParamsBlock(setup.c_str(), false, &settings).ok());
    // The one param of the plan shows up in the log, which proves that the block was found and
    // also parsed.
    EXPECT_TRUE(log.contains("[DynProps] Dynamic Param 0: language=[de]\n"));
}

TEST_F(WrapperWriter, RefusesWhatWouldHideAnArea) {
    struct Case {
        const char* what;
        std::string launcher;
        std::string record;
        // A part of the message is enough, but it has to name the right cause, so a refusal for
        // another reason fails the case.
        const char* error;
    } cases[] = {
        {"launcher with the tail marker", LauncherBytes() + TailMarker(), "r",
         "already holds the tail marker"},
        {"launcher with the params marker", ParamsMarker() + LauncherBytes(), "r",
         "already holds the params marker"},
        {"record with the params marker", LauncherBytes(), "x" + ParamsMarker(),
         "holds the params marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WrapperPlan plan = SmallPlan(dir_, {});
        ASSERT_TRUE(bvtest::WriteFile(plan.launcherFile, c.launcher));
        // Launcher and record are both rewritten in each round, so the bad content of one case
        // can't make the next one fail.
        ASSERT_TRUE(bvtest::WriteFile(dir_ / "record", c.record));
        std::string error;
        EXPECT_FALSE(WriteWrapper(plan, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_FALSE(bvtest::PathExists(plan.outFile)) << "no half-written wrapper is left";
    }
}

TEST_F(WrapperWriter, RefusesValuesTheReaderWouldCut) {
    // The limits are tried from both sides where it matters: 19 characters pass and 20 don't, 4999
    // pass and 5000 don't, 199999 pass and 200000 don't. Whoever changes a size in the reader has
    // to move the matching pair here.
    struct Case {
        const char* what;
        std::function<void(WrapperPlan*)> change;
        bool ok;
    } cases[] = {
        {"repair switch of 19 characters",
         [](WrapperPlan* s) { s->fields[kRepairParameter] = std::string(19, 'r'); }, true},
        {"repair switch of 20 characters",
         [](WrapperPlan* s) { s->fields[kRepairParameter] = std::string(20, 'r'); }, false},
        {"skip system JRE of 2 characters",
         [](WrapperPlan* s) { s->fields[kSkipSystemJre] = "11"; }, false},
        {"update URL of 4999 characters",
         [](WrapperPlan* s) { s->fields[kUpdateUrl] = std::string(4999, 'u'); }, true},
        {"update URL of 5000 characters",
         [](WrapperPlan* s) { s->fields[kUpdateUrl] = std::string(5000, 'u'); }, false},
        {"key of 8192 characters",
         [](WrapperPlan* s) { s->fields[kSignaturePublicKey] = std::string(8192, 'A'); }, false},
        {"param name of 1024 characters",
         [](WrapperPlan* s) {
             s->params = {{std::string(1024, 'n'), "v"}};
         },
         false},
        {"param value of 199999 characters",
         [](WrapperPlan* s) {
             s->params = {{"n", std::string(199999, 'v')}};
         },
         true},
        {"param value of 200000 characters",
         [](WrapperPlan* s) {
             s->params = {{"n", std::string(200000, 'v')}};
         },
         false},
        {"param without a name",
         [](WrapperPlan* s) {
             s->params = {{"", "v"}};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WrapperPlan plan = SmallPlan(dir_, {});
        // Each case starts from a new small plan and changes one thing, so the outcome depends on
        // that value alone.
        c.change(&plan);
        std::string error;
        EXPECT_EQ(WriteWrapper(plan, &error), c.ok) << error;
    }
}

// The launcher code in a real executable, packed as a wrapper, reads its own file.
TEST_F(WrapperWriter, ProbeReadsItsOwnWrapper) {
    bvtest::TempDir inputs;
    std::string setup = dir_ / (std::string("setup") + platform::kExeSuffix);
    WrapperPlan plan = FullPlan(inputs, bvtest::FixtureProgram("wrapper_probe"), setup);
    // The update URL is given twice, here and in the tail fields of the full plan. The report must
    // show the one from the tail, so the tail wins over a dynamic param. The JRE name comes from
    // the param.
    plan.params = {{"jre_name", "Windows64JRE"}, {"update_url", "http://dyn.example/"}};
    Build(plan);

    std::string out = dir_ / "probe.txt";
    std::string extracted = dir_ / "extracted";
    ASSERT_TRUE(bvtest::MakeFolders(extracted));
    // The child process inherits these variables. They are removed right after the start, and
    // before the ASSERT on the process can leave the test, so no later child sees them.
    platform::SetEnv("BV_PROBE_OUT", out.c_str());
    platform::SetEnv("BV_PROBE_EXTRACT", extracted.c_str());
    const char* argv[] = {setup.c_str(), "/s", nullptr};
    // The same arguments again as one string, with quotes to keep a setup path with spaces in one
    // piece. The "/s" is what the report must show as silent=1.
    std::string commandLine = "\"" + setup + "\" /s";
    platform::Process* process = platform::ProcessStart(argv, commandLine.c_str());
    platform::UnsetEnv("BV_PROBE_OUT");
    platform::UnsetEnv("BV_PROBE_EXTRACT");
    ASSERT_NE(process, nullptr);
    // The report and the extracted files are complete once the probe has ended. Exit code 0 means
    // that both areas were read and each record asked for was extracted.
    EXPECT_EQ(platform::ProcessWait(process), 0u);
    platform::ProcessClose(process);

    std::string report = bvtest::ReadFile(out);
    // The newline is part of the search, so a value that was read too long doesn't pass as a match
    // of its beginning.
    for (int f = 0; f < kTailFieldCount; ++f)
        EXPECT_NE(report.find(std::string(kTailFields[f].label) + "=" + plan.fields[f] + "\n"),
                  std::string::npos)
            << kTailFields[f].label;
    for (const char* line : {"jre_name=Windows64JRE\n", "update_url=http://updates.example/demo\n",
                             "silent=1\n", "repair=0\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    // These files come out of the records that the probe counted from the tail's versions. A count
    // that is too low would leave the later ones missing.
    EXPECT_EQ(bvtest::ReadFile(extracted + "/lib/gu.jar"), "GU jar");
    EXPECT_EQ(bvtest::ReadFile(extracted + "/bin/java"), "java program");
    EXPECT_EQ(bvtest::ReadFile(extracted + "/app.jar"), "App jar");
}

}  // namespace
