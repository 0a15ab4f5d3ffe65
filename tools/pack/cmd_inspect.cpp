// brimvale-pack inspect: shows what the launcher would read from a wrapper: whether and by whom
// it is signed, the static fields of the tail, its records, where the params block lies and
// what it holds.
#include <cstdio>
#include <string>

#include "cli.h"
#include "commands.h"
#include "signed_wrapper.h"
#include "wrapper_format.h"

namespace {

const char kUsage[] =
    "usage: brimvale-pack inspect SETUP\n"
    "\n"
    "Shows a wrapper as the launcher reads it: whether it carries an Authenticode signature and\n"
    "who signed it, the wrapper tail's static fields and records, where the params block lies\n"
    "(inside the signature, appended after the tail, or in the signed part of the file) and its\n"
    "pairs. Exit status: 0; 1 when the file cannot be read, holds no wrapper tail, or holds\n"
    "something the launcher would read differently (each shown as a 'problem:' line); 2 for a\n"
    "usage error.\n";

const CommandText kCommand = {"inspect", kUsage, "Run 'brimvale-pack inspect --help' for more.\n"};

// Long values (keys, Base64 images) are shown by their start and length.
std::string Shown(const std::string& value) {
    if (value.size() <= 200)
        return value;
    return value.substr(0, 100) + "... (" + std::to_string(value.size()) + " characters)";
}

std::string Count(int n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

int RunInspect(int argc, char** argv) {
    std::string path;
    int status;
    if (!ReadOperandAndOptions(kCommand, argc, argv, {}, "SETUP", &path, &status))
        return status;
    if (path.empty())
        return Fail(kCommand, 2, "SETUP is required");

    std::string error = InputProblem(path);
    if (!error.empty())
        return Fail(kCommand, 1, error);
    FileSignature signature;
    if (!ReadFileSignature(path, &signature, &error))
        return Fail(kCommand, 1, error);
    WrapperContents contents;
    if (!ReadWrapper(path, &contents, &error))
        return Fail(kCommand, 1, error);

    const PeLayout& layout = signature.layout;
    const bool isSigned = signature.pe == PeCheck::kPe && layout.signedFile();
    if (signature.pe != PeCheck::kPe) {
        printf("signature: none (not a Windows executable)\n");
    } else if (!isSigned) {
        printf("signature: none\n");
    } else {
        const SignatureInfo& info = signature.info;
        printf("signature: signed by %s (%s, %s; certificate table at offset %u, %u bytes)\n",
               info.subject.empty() ? "a signer whose certificate is not included"
                                    : info.subject.c_str(),
               Count(info.signers, "signer").c_str(),
               Count(info.unauthenticatedAttributes, "unauthenticated attribute").c_str(),
               layout.tableOffset, layout.tableSize);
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

    if (!contents.haveParams) {
        printf(
            "params block: none (the launcher cannot run this file until 'brimvale-pack "
            "params' adds one)\n");
    } else {
        const uint64_t at = contents.paramsMarkerOffset;
        const bool inTable =
            isSigned && at >= layout.tableOffset && at < layout.tableOffset + layout.tableSize;
        std::string where;
        if (inTable)
            where = "inside the signature, in an unauthenticated attribute of the first signer (" +
                    std::to_string(signature.info.paramsContent.size()) + " bytes)";
        else if (isSigned && at < layout.tableOffset)
            where = "in the signed part of the file (it cannot change without signing again)";
        else
            where = "appended after the tail";
        printf("params block: %s; marker at offset %llu\n", where.c_str(),
               static_cast<unsigned long long>(at));
        if (isSigned && signature.info.haveParams && !inTable)
            contents.problems.push_back(
                "the params block inside the signature is not the one the launcher reads");
        printf("params (%s):\n", contents.paramsCount.c_str());
        for (const auto& param : contents.params)
            printf("  %s=%s\n", param.first.c_str(), Shown(param.second).c_str());
    }
    for (const std::string& problem : contents.problems)
        printf("problem: %s\n", problem.c_str());
    return contents.problems.empty() ? 0 : 1;
}
