/*
 * Runs the field readers for the params block and the tail, and the tail's record count, over
 * bytes built in memory. Nul writes the fields with their closing NULs, FromBytes turns those
 * bytes into a pull function whose cursor belongs to the test, and a reader calls it field after
 * field. What a case expects therefore follows from where the pull first returns false: at the end
 * of the bytes, or at a field too big for its FieldSpec.
 */
#include "wrapper_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Fields pulled from bytes in memory the way both feeders do: up to the NUL, refused when the
// field with its NUL would not fit, false at the end.
FieldPull FromBytes(const std::string& bytes, size_t* at) {
    // The pull refers to the caller's bytes and writes through at, so both must outlive it.
    return [&bytes, at](const FieldSpec& wanted, std::string* text) {
        const size_t nul = bytes.find('\0', *at);
        // The NUL counts towards maxSize. A refusal returns before the cursor moves, so pulling
        // again meets the same field.
        if (nul == std::string::npos || nul - *at + 1 > static_cast<size_t>(wanted.maxSize))
            return false;
        text->assign(bytes, *at, nul - *at);
        *at = nul + 1;
        return true;
    };
}

std::string Nul(std::initializer_list<std::string> fields) {
    std::string bytes;
    for (const std::string& f : fields)
        bytes.append(f).push_back('\0');
    return bytes;
}

struct ParamsCase {
    const char* name;
    std::string bytes;
    // Expected both in the result and in the count callback: -1 when no count could be pulled,
    // otherwise the leading number, negative ones included.
    int count;
    std::vector<std::pair<std::string, std::string>> pairs;
    // Set when the pull refuses while announced pairs are still due; a missing count does not set
    // it.
    bool endedEarly;
};

// A pair is handed over only when both halves were pulled. With "3", "a", "b", "c" the reader
// delivers (a, b), pulls the name c, finds no value and ends early with one pair of three.
TEST(ReadParamsBlockFields, CountAndPairsAsTheLauncherTakesThem) {
    const ParamsCase cases[] = {
        {"no pairs", Nul({"0"}), 0, {}, false},
        {"two pairs",
         Nul({"2", "jre_name", "HelloJRE", "update_url", "http://h/"}),
         2,
         {{"jre_name", "HelloJRE"}, {"update_url", "http://h/"}},
         false},
        {"a count with text after its number", Nul({"1xyz", "a", "b"}), 1, {{"a", "b"}}, false},
        {"more pairs announced than there are", Nul({"3", "a", "b", "c"}), 3, {{"a", "b"}}, true},
        {"no count at all", std::string(), -1, {}, false},
        {"an over-long count", Nul({std::string(40, '1')}), -1, {}, false},
        {"a negative count", Nul({"-5", "a", "b"}), -5, {}, false},
        {"a value longer than its field",
         Nul({"2", "a", "b", "c", std::string(kParamValueField.maxSize, 'v')}),
         2,
         {{"a", "b"}},
         true},
    };
    for (const ParamsCase& c : cases) {
        size_t at = 0;
        // No case has the count -100, so a callback that was not called shows up below.
        int told = -100;
        std::vector<std::pair<std::string, std::string>> pairs;
        const ParamsBlockRead read = ReadParamsBlockFields(
            FromBytes(c.bytes, &at), [&](int count) { told = count; },
            [&](int index, const std::string& name, const std::string& value) {
                // Compared before the pair is stored, so the indexes must run 0, 1, 2 without
                // gaps.
                EXPECT_EQ(index, static_cast<int>(pairs.size())) << c.name;
                pairs.emplace_back(name, value);
                return true;
            });
        EXPECT_EQ(read.count, c.count) << c.name;
        EXPECT_EQ(told, c.count) << c.name;
        EXPECT_EQ(pairs, c.pairs) << c.name;
        EXPECT_EQ(read.pairs, static_cast<int>(c.pairs.size())) << c.name;
        EXPECT_EQ(read.endedEarly, c.endedEarly) << c.name;
    }
}

// A false from the pair callback sets stopped, which is kept apart from endedEarly: three pairs
// are announced, one is seen, and the bytes had not run out. The count callback may be null.
TEST(ReadParamsBlockFields, APairRefusedStopsTheBlock) {
    const std::string bytes = Nul({"3", "jre_name", "bad/name", "x", "y", "z", "w"});
    size_t at = 0;
    int seen = 0;
    const ParamsBlockRead read = ReadParamsBlockFields(
        FromBytes(bytes, &at), nullptr, [&](int, const std::string& name, const std::string&) {
            ++seen;
            return name != "jre_name";
        });
    EXPECT_TRUE(read.stopped);
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(read.endedEarly);
}

TEST(ReadTailFields, AFieldMissingOrTooLongEndsTheTailThere) {
    std::vector<std::string> all;
    for (int f = 0; f < kTailFieldCount; ++f)  // each fits its field ("Skip System JRE": 1 byte)
        all.push_back(f == kSkipSystemJre ? "1" : "f" + std::to_string(f));
    std::string whole;
    for (const std::string& f : all)
        whole.append(f).push_back('\0');
    {
        size_t at = 0;
        std::string fields[kTailFieldCount];
        int endedAt = -1;
        EXPECT_EQ(ReadTailFields(FromBytes(whole, &at), fields, &endedAt), kTailFieldCount);
        EXPECT_EQ(endedAt, kTailFieldCount);
        // The values carry their index, so "f10" shows that the eleventh field landed in its own
        // slot.
        EXPECT_EQ(fields[kUpdateUrl], "f10");
    }
    // "Skip System JRE" holds at most one byte: a longer one ends the tail, and every later
    // field reads as empty even where the feeder had bytes for it.
    std::string bytes;
    for (int f = 0; f < kTailFieldCount; ++f)
        bytes.append(f == kSkipSystemJre ? "11" : all[f]).push_back('\0');
    size_t at = 0;
    // Filled beforehand, so the empty values expected below prove that the reader itself clears
    // the slots from the refused field on.
    std::string fields[kTailFieldCount];
    for (std::string& f : fields)
        f = "stale";
    int endedAt = -1;
    EXPECT_EQ(ReadTailFields(FromBytes(bytes, &at), fields, &endedAt), kSkipSystemJre);
    EXPECT_EQ(endedAt, kSkipSystemJre);
    EXPECT_EQ(fields[kUpdateUrl], "f10");
    EXPECT_EQ(fields[kSkipSystemJre], "");
    EXPECT_EQ(fields[kReinstallParameter], "");
}

// A group counts once its version is not empty: the GU brings kGuGroupRecords, the JRE one record,
// the application kAppGroupRecords.
TEST(TailRecordCount, GroupsFollowTheVersions) {
    std::string fields[kTailFieldCount];
    EXPECT_EQ(TailRecordCount(fields), 0);  // a bare launcher
    fields[kGuVersion] = "00000000001";
    EXPECT_EQ(TailRecordCount(fields), kGuGroupRecords);
    fields[kJreVersion] = "00017000009";
    fields[kAppVersion] = "00000000001";
    EXPECT_EQ(TailRecordCount(fields), kGuGroupRecords + 1 + kAppGroupRecords);
}

}  // namespace
