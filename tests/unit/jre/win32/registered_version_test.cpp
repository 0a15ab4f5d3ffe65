// The major version that a Java installer's registry key names, which orders a family's
// registered runtimes (highest first).
#include <gtest/gtest.h>

#include <string>

#include "runtime_os.h"

namespace {

struct NameCase {
    const char* label;
    const char* name;
    int major;
};

class JavaMajorOfNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(JavaMajorOfNameTest, ReadsTheMajorVersion) {
    EXPECT_EQ(runtime_os::JavaMajorOfName(GetParam().name), GetParam().major);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JavaMajorOfNameTest,
    ::testing::Values(NameCase{"Plain", "17", 17}, NameCase{"Full", "21.0.1.12", 21},
                      NameCase{"OldScheme", "1.8", 8}, NameCase{"OldSchemeUpdate", "1.8.0_301", 8},
                      NameCase{"Ten", "10.0.2", 10}, NameCase{"One", "1", 1},
                      NameCase{"Vendor", "zulu-17", 0}, NameCase{"Empty", "", 0}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

}  // namespace
