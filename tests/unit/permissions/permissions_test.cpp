/*
 * Checks that SetFolderPermissions returns 87, the Windows code for an invalid parameter, when
 * either the folder or the SID is null.
 */
#include "permissions.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(SetFolderPermissions, NeedsAFolderAndASid) {
    bvtest::TempDir dir;
    SecurityId* users = ConvertStringToSecurityId("S-1-5-32-545");
    ASSERT_NE(users, nullptr);
    EXPECT_EQ(SetFolderPermissions(nullptr, users), 87);
    EXPECT_EQ(SetFolderPermissions(dir.path().c_str(), nullptr), 87);
    ReleaseSecurityId(users);
}

}  // namespace
