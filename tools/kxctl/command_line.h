// The command line, parsed by CLI11: global options anywhere, one subcommand per command with
// its options from a table, and the help CLI11 lays out from the same table.
#ifndef KXCTL_COMMAND_LINE_H
#define KXCTL_COMMAND_LINE_H

#include <stddef.h>

#include <map>
#include <string>
#include <vector>

namespace kxctl {

struct OptionRule {
    const char* name;   // "--count"
    const char* value;  // what the value is called in help ("N"); null for a flag
    const char* help;
};

struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // flags map to ""

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    const std::string* Value(const std::string& name) const;
};

struct CommandSyntax {
    const char* name;
    const char* usage;    // after "kxctl NAME"
    const char* summary;  // one line, for kxctl --help
    const char* help;     // the rest of kxctl NAME --help, before its options
    std::vector<OptionRule> options;
    size_t minArgs;
    size_t maxArgs;  // SIZE_MAX: any number
    bool stateNote;  // whether its help tells how long the driver's state lives
};

struct HelpText {
    std::string usage;    // after "usage: kxctl"
    std::string version;  // what kxctl --version prints
    std::string about;    // below the usage line of kxctl --help
    std::string notes;    // at the end of kxctl --help
    std::string stateNote;
};

struct CommandLine {
    int command = -1;  // index into the commands; -1 when `help` is to be printed instead
    ParsedArgs args;
    std::string help;  // for --help, -h, kxctl help [COMMAND] and --version
};

// Throws UsageError for anything the tables do not allow.
CommandLine ParseCommandLine(int argc, char** argv, const std::vector<CommandSyntax>& commands,
                             const std::vector<OptionRule>& globals, const HelpText& text);

}  // namespace kxctl

#endif
