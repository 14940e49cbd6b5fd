// The environment of a child run of the test program itself (one test picked by
// --gtest_filter): this process's, without what shards or reports this run, and
// `environment` over it. A sharded run's child would otherwise run only its own shard's
// part of the one test it is given, which is nothing for every shard but the first.
#pragma once

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace kelvane::testing {

inline std::vector<std::string> childTestEnvironment(
    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    static const char* const ofThisRun[] = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE",
                                            "GTEST_OUTPUT"};
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry(*variable);
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (const char* own : ofThisRun) dropped = dropped || name == own;
        for (const auto& [replaced, value] : environment) dropped = dropped || name == replaced;
        if (!dropped) variables.push_back(entry);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    return variables;
}

}  // namespace kelvane::testing
