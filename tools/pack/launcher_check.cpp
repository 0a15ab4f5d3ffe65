/*
 * Collects one readable line for each reason to turn a wrapper's contents down, and goes on after
 * a hit so that the caller gets them all at once. The App Name is judged first, then each jre_name
 * param, then the archive key.
 */
#include "launcher_check.h"

#include "cli.h"
#include "name_rules.h"
#include "signer.h"

std::vector<std::string> LauncherRefusals(const WrapperContents& contents) {
    std::vector<std::string> refusals;
    const std::string& appName = contents.fields[kAppName];
    if (!IsSafeAppName(appName.c_str()))
        refusals.push_back("the App Name '" + appName + "' cannot be a folder name");
    std::string problem = NameLengthProblem("the App Name", appName);
    if (!problem.empty())
        refusals.push_back(problem);
    problem = NameClashProblem("the App Name", appName, "");
    if (!problem.empty())
        refusals.push_back(problem);
    for (const auto& pair : contents.params) {
        if (pair.first != "jre_name")
            continue;
        if (!IsSafeJreName(pair.second.c_str()))
            refusals.push_back("jre_name '" + pair.second +
                               "' holds more than letters, digits, ., _ and +");
        problem = NameLengthProblem("jre_name", pair.second);
        // The clash test runs only when the length passes, so one jre_name adds at most two lines.
        if (problem.empty())
            problem = NameClashProblem("the App Name", appName, pair.second);
        if (!problem.empty())
            refusals.push_back(problem);
    }
    const std::string& key = contents.fields[kSignaturePublicKey];
    std::string why;
    // An empty key field is passed over without a refusal.
    if (!key.empty() && !ImportPublicKeyHex(key, &why))
        refusals.push_back("the archive key in the tail does not import (" + why + ")");
    return refusals;
}
