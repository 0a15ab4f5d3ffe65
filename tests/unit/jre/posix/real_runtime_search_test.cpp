// The search adopting the build's JDK through the real compatibility class.
#include <gtest/gtest.h>

#include "fs.h"
#include "launch_bed.h"
#include "linked_runtime.h"
#include "log.h"
#include "property_list.h"
#include "runtime_search.h"
#include "runtime_test_os.h"

using namespace bvtest;

// Searches the same root twice. The first search passes a property that makes the compatibility
// class return 3, a refusal that still gives an ok result with an empty version; the second passes
// none, gets 72 and adopts the runtime. The refusal has to come first, because both searches share
// version and temp.
TEST(RealJRESearch, AdoptsTheSystemJdkWhenItsCompatibilityClassAccepts) {
    LaunchFileFields fields;
    fields.classPath = {"lib/gu-standin.jar"};
    LaunchBed bed(fields, "");
    MakeFolders(bed.gu + "/lib");
    WriteFile(bed.gu + "/lib/gu-standin.jar", ReadFile(FixtureDir() + "java/gu-standin.jar"));
    std::string root = bed.dir / "jvm";
    ASSERT_TRUE(MakeLinkedRuntime(BV_JDK_HOME, root + "/java-linked", false));
    SearchRoot searchRoot(root);

    std::unique_ptr<PropertyList> refuse = PropertyList_create();
    PropertyList_add(refuse.get(), "bvdyna_compat_status");
    PropertyList_add(refuse.get(), "3");
    std::string version, temp;
    {
        LogCapture log;
        EXPECT_TRUE(
            JRESearch(SearchRequest(false, "11", bed.master, refuse.get()), version, temp).ok());
        EXPECT_EQ(version, "");
        EXPECT_TRUE(log.contains("[Spawner] runSpawnerAndWait returned 3\n"));
        EXPECT_TRUE(log.contains("[JRESearch] JRE failed compatibility test\n"));
    }
    LogCapture log;
    EXPECT_TRUE(JRESearch(SearchRequest(false, "11", bed.master), version, temp).ok());
    EXPECT_EQ(version, "00000000000");
    EXPECT_TRUE(log.contains("[Spawner] runSpawnerAndWait returned 72\n"));
    // The adopted copy is compared with the JDK at BV_JDK_HOME itself, so its files must hold the
    // real bytes whatever the candidate folder under root is made of.
    EXPECT_EQ(ReadFile(temp + "/bin/java"), ReadFile(std::string(BV_JDK_HOME) + "/bin/java"));
    EXPECT_EQ(platform::AccessCheck((temp + "/bin/java").c_str(), 0), 0);
    EXPECT_EQ(ReadFile(temp + "/release"), ReadFile(std::string(BV_JDK_HOME) + "/release"));
}
