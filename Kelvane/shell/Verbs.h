// The verbs that answer from the stores: `ask`, `analyze`, `list-types` and `list-stores`. They run
// inside the program that holds this data folder (its vaults unlocked, its model loaded)
// or, when none runs, in the process that was started.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kelvane {

struct VerbResult {
    std::string standardOutput;
    std::string standardError;
    int exitStatus = 0;
};

//! Whether `verb` is one of them.
bool isStoreVerb(const std::string& verb);
//! The usage of one of them, empty for another verb.
std::optional<std::string> storeVerbUsage(const std::string& verb);
//! The answer to a use of a store verb it does not take (`arguments`, the verb first), read
//! before anything is made on disk; none for a use it takes, help included.
std::optional<VerbResult> refusedStoreVerb(const std::vector<std::string>& arguments);
//! Runs `arguments` (the verb first); errors on standard error with status 1, a wrong
//! use with what is wrong and the verb's usage and status 2; `--help`, `-h` or a lone `help`
//! with the verb's usage on standard output. Relative file names are read from `cwd` (empty: the
//! process's own). A raised `stop` ends the verb's model calls: the start that asked has gone.
VerbResult runStoreVerb(const std::vector<std::string>& arguments, const std::string& cwd = {},
                        std::stop_token stop = {});

}  // namespace kelvane
