// brimvale-pack inspect: shows what the launcher would read from a wrapper: the static fields of
// the tail, its records and the params block.
#include <cstdio>
#include <string>

#include "commands.h"
#include "wrapper_format.h"

namespace {

// Long values (keys, Base64 images) are shown by their start and length.
std::string Shown(const std::string& value) {
    if (value.size() <= 200)
        return value;
    return value.substr(0, 100) + "... (" + std::to_string(value.size()) + " characters)";
}

}  // namespace

int RunInspect(int argc, char** argv) {
    if (argc == 1 && (std::string(argv[0]) == "--help" || std::string(argv[0]) == "-h")) {
        printf("usage: brimvale-pack inspect SETUP\n");
        return 0;
    }
    if (argc != 1) {
        fprintf(stderr, "brimvale-pack: inspect: usage: brimvale-pack inspect SETUP\n");
        return 2;
    }
    WrapperContents contents;
    std::string error;
    if (!ReadWrapper(argv[0], &contents, &error)) {
        fprintf(stderr, "brimvale-pack: inspect: %s\n", error.c_str());
        return 1;
    }
    printf("tail marker at offset %llu\n",
           static_cast<unsigned long long>(contents.tailMarkerOffset));
    printf("static fields:\n");
    for (int f = 0; f < kTailFieldCount; ++f)
        printf("  %s: %s\n", kTailFields[f].label, Shown(contents.fields[f]).c_str());
    printf("records (%d expected):\n", contents.expectedRecords);
    for (const WrapperRecordInfo& record : contents.records) {
        if (record.hasLength)
            printf("  %s  type %s  length %ld\n", record.path.c_str(), record.typeText.c_str(),
                   static_cast<long>(record.length));
        else
            printf("  %s  type %s\n", record.path.c_str(), record.typeText.c_str());
    }
    if (contents.haveParams) {
        printf("params marker at offset %llu\n",
               static_cast<unsigned long long>(contents.paramsMarkerOffset));
        printf("params (%s):\n", contents.paramsCount.c_str());
        for (const auto& param : contents.params)
            printf("  %s=%s\n", param.first.c_str(), Shown(param.second).c_str());
    }
    for (const std::string& problem : contents.problems)
        printf("problem: %s\n", problem.c_str());
    return contents.problems.empty() ? 0 : 1;
}
