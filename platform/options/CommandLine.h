#pragma once

// How every program of the build reads its command line, as shell programs do: `--help`/`-h`
// print the usage and `--version`/`-V` the version on standard output with status 0; an
// unknown option, a missing value or a wrong number of operands is refused on standard error
// with status 2, before the program does anything.
#include <cstddef>
#include <iosfwd>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::platform {

struct CommandLineRules {
    std::string program;                    // as the messages name it: "kelvane-drive"
    std::string usage;                      // the whole usage text, ending in a new line
    std::vector<std::string> flags;         // options without a value: "-f", "--check-fixture"
    std::vector<std::string> valueOptions;  // options with a value, as the next argument or "-oVALUE"
    std::size_t minOperands = 0;
    std::size_t maxOperands = std::numeric_limits<std::size_t>::max();
};

struct CommandLine {
    // Set when the program is done: answered (0) or refused (2).
    std::optional<int> status;
    // The options given, in order, with their values ("" for a flag).
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;

    bool has(const std::string& option) const;
    std::optional<std::string> value(const std::string& option) const;
};

CommandLine readCommandLine(int argc, char** argv, const CommandLineRules& rules, std::ostream& out, std::ostream& err);
// On standard output and standard error.
CommandLine readCommandLine(int argc, char** argv, const CommandLineRules& rules);

// The version of this build, as `--version` prints it after the program's name.
std::string buildVersion();

}  // namespace kelvane::platform
