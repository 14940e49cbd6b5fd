/*
 * Splits the arguments into options and operands by a program's rules, or settles the run by
 * setting status. readCommandLine() goes over the arguments twice: first only for help and
 * version, then to collect or refuse. A caller looks at status first; when it is unset, the
 * operand count is within the limits, and has() and value() can search the options.
 */
#include "platform/options/CommandLine.h"

#include <algorithm>
#include <iostream>

namespace kelvane::platform {

bool CommandLine::has(const std::string& option) const {
    return std::any_of(options.begin(), options.end(), [&](const auto& given) { return given.first == option; });
}

std::optional<std::string> CommandLine::value(const std::string& option) const {
    // The first of repeated options wins. A flag that was given yields "", an option not given
    // yields nothing.
    for (const auto& [name, given] : options)
        if (name == option) return given;
    return std::nullopt;
}

std::string buildVersion() {
    return KELVANE_VERSION;
}

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

CommandLine readCommandLine(int argc, char** argv, const CommandLineRules& rules, std::ostream& out,
                            std::ostream& err) {
    CommandLine line;
    auto refuse = [&](const std::string& sentence) {
        err << rules.program << ": " << sentence << "\n" << rules.usage;
        line.status = 2;
        return line;
    };
    // Help and version win wherever they stand, as long as they are options.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") break;
        if (argument == "--help" || argument == "-h") {
            out << rules.usage;
            line.status = 0;
            return line;
        }
        if (argument == "--version" || argument == "-V") {
            out << rules.program << " " << buildVersion() << "\n";
            line.status = 0;
            return line;
        }
        // The next argument is this option's value, so a "--help" standing there is not a request
        // for help.
        if (listed(rules.valueOptions, argument)) ++i;
    }
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" and an empty argument are operands, not options.
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            line.operands.push_back(argument);
            continue;
        }
        if (listed(rules.flags, argument)) {
            line.options.emplace_back(argument, "");
            continue;
        }
        if (listed(rules.valueOptions, argument)) {
            if (i + 1 >= argc) return refuse("option \u201C" + argument + "\u201D needs a value");
            // The value is taken as it stands, even when it begins with a dash.
            line.options.emplace_back(argument, argv[++i]);
            continue;
        }
        // "-oVALUE": a short option with its value attached.
        const std::string shortName = argument.substr(0, 2);
        // "-n5" gives "-n" with "5" when "-n" takes a value. Long options have no attached form,
        // so "--name=5" falls through to the refusal.
        if (argument[1] != '-' && listed(rules.valueOptions, shortName)) {
            line.options.emplace_back(shortName, argument.substr(2));
            continue;
        }
        return refuse("unknown option \u201C" + argument + "\u201D");
    }
    // The first operand over the limit is the one named: with a limit of 1, operands "a" and "b"
    // report "b".
    if (line.operands.size() > rules.maxOperands)
        return refuse("unknown argument \u201C" + line.operands[rules.maxOperands] + "\u201D");
    if (line.operands.size() < rules.minOperands) return refuse("missing argument");
    return line;
}

CommandLine readCommandLine(int argc, char** argv, const CommandLineRules& rules) {
    return readCommandLine(argc, argv, rules, std::cout, std::cerr);
}

}  // namespace kelvane::platform
