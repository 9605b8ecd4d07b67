#include "command_line.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "failure.h"

namespace kxctl {

// Null means the option was not given, while a given flag yields an empty string. The pointer
// leads into the map and holds as long as that entry does.
const std::string* ParsedArgs::Value(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
}

namespace {

const char kHelpCommand[] = "help";

// "kxctl get PATH [--control K]"; `name` is what precedes the command's usage.
std::string Usage(const std::string& name, const CommandSyntax& command) {
    return name + (*command.usage ? " " : "") + command.usage;
}

// CLI11 lays out the lists of options and commands; the prose around them is kxctl's.
class HelpFormatter : public CLI::Formatter {
  public:
    HelpFormatter(const std::vector<CommandSyntax>& commands, const HelpText& text)
        : commands_(commands), text_(text) {}

    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        std::ostringstream out;
        if (!app->get_parent()) {
            out << "usage: kxctl " << text_.usage << "\n\n"
                << text_.about << make_subcommands(app, mode) << make_groups(app, mode) << "\n"
                << text_.notes;
            return out.str();
        }
        const CommandSyntax* command = nullptr;
        for (const CommandSyntax& c : commands_) {
            if (app->get_name() == c.name) command = &c;
        }
        if (command) {
            out << "usage: " << Usage(name, *command) << "\n\n"
                << command->summary << "\n"
                << command->help;
        } else {  // kxctl help
            out << "usage: " << name << " [COMMAND]\n\nprint kxctl's help, or a command's\n";
        }
        out << make_groups(app, mode) << "Global options, anywhere on the line:\n";
        const CLI::App* top = app->get_parent();
        for (const CLI::Option* option : top->get_options()) {
            if (option != top->get_help_ptr() && option != top->get_version_ptr()) {
                out << make_option(option, false);
            }
        }
        if (command && command->stateNote) out << "\n" << text_.stateNote;
        return out.str();
    }

    // The value's name alone: defaults are told in the option's text.
    std::string make_option_opts(const CLI::Option* option) const override {
        return option->get_option_text().empty() ? "" : " " + option->get_option_text();
    }

  private:
    const std::vector<CommandSyntax>& commands_;
    const HelpText& text_;
};

// Stands in an option's results when the option came without its value. Collect looks for it
// there.
const char kMissingValue[] = "\x01";

using Added = std::vector<std::pair<const OptionRule*, CLI::Option*>>;

// A repeated option is no error: with "--rate 5 --rate 7" the last one, 7, is used. A flag takes
// no value, so "--quiet=no" is refused by CLI11.
void AddOption(CLI::App& app, const OptionRule& rule, Added& added) {
    CLI::Option* option;
    if (rule.value) {
        // A missing value is taken as kMissingValue and told afterwards, in kxctl's words.
        option = app.add_option(rule.name, rule.help)
                     ->expected(0, 1)
                     ->default_str(kMissingValue)
                     ->option_text(rule.value)
                     ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    } else {
        option = app.add_flag(rule.name, rule.help)->disable_flag_override();
    }
    added.emplace_back(&rule, option);
}

void Collect(const Added& added, ParsedArgs& args) {
    for (const auto& [rule, option] : added) {
        // Options that were not given get no entry, which is what lets Has and Value tell them
        // from a flag's empty string.
        if (!option->count()) continue;
        if (rule->value && option->results().back() == kMissingValue) {
            throw UsageError(std::string("option ") + rule->name + " needs a value");
        }
        args.options[rule->name] = rule->value ? option->results().back() : "";
    }
}

// "--foo=3" gives "--foo". Without an equals sign find returns npos, and substr then keeps the
// whole word.
std::string OptionName(const std::string& word) {
    return word.substr(0, word.find('='));
}

// kxctl help [COMMAND]: what --help prints, for kxctl or the command.
std::string HelpOn(const CLI::App& app, const std::vector<std::string>& topic) {
    // The formatter itself: App::help would hand over to the help command, which was parsed.
    const CLI::AppFormatMode mode = CLI::AppFormatMode::Normal;
    if (topic.empty()) return app.get_formatter()->make_help(&app, "kxctl", mode);
    if (topic.size() > 1) throw UsageError("help: give one command (usage: kxctl help [COMMAND])");
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name() == topic[0]) {
            return sub->get_formatter()->make_help(sub, "kxctl " + topic[0], mode);
        }
    }
    throw UsageError("help: unknown command '" + topic[0] + "' (try kxctl help)");
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv, const std::vector<CommandSyntax>& commands,
                             const std::vector<OptionRule>& globals, const HelpText& text) {
    CLI::App app("", "kxctl");
    app.formatter(std::make_shared<HelpFormatter>(commands, text));
    app.set_help_flag("-h,--help",
                      "help; kxctl help COMMAND (or kxctl COMMAND --help) for a command's");
    app.set_version_flag("--version", text.version, "print kxctl's version");
    app.allow_extras();
    app.require_subcommand(0, 1);
    Added globalOptions;
    for (const OptionRule& rule : globals) AddOption(app, rule, globalOptions);

    std::vector<CLI::App*> subcommands;
    std::vector<Added> commandOptions(commands.size());
    std::vector<std::vector<std::string>> positionals(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        CLI::App* sub = app.add_subcommand(commands[i].name, commands[i].summary);
        sub->allow_extras();
        sub->fallthrough();  // global options after the command
        sub->add_option("ARGS", positionals[i])->expected(0, -1)->group("");
        for (const OptionRule& rule : commands[i].options) AddOption(*sub, rule, commandOptions[i]);
        subcommands.push_back(sub);
    }
    std::vector<std::string> helpTopic;
    CLI::App* help = app.add_subcommand(kHelpCommand, "print this help, or a command's");
    help->add_option("COMMAND", helpTopic)->expected(0, -1)->group("");
    help->fallthrough();

    CommandLine line;
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& success) {  // --help, -h, --version
        std::ostringstream out;
        app.exit(success, out);
        line.help = out.str();
        return line;
    } catch (const CLI::ParseError& error) {
        throw UsageError(error.what());
    }
    if (help->parsed()) {
        line.help = HelpOn(app, helpTopic);
        return line;
    }

    std::vector<std::string> unknown = app.remaining();
    for (size_t i = 0; i < commands.size(); ++i) {
        if (!subcommands[i]->parsed()) continue;
        line.command = int(i);
        std::vector<std::string> more = subcommands[i]->remaining();
        unknown.insert(unknown.end(), more.begin(), more.end());
    }
    if (!unknown.empty()) {
        const std::string& word = unknown.front();
        if (word.size() > 1 && word[0] == '-') {
            throw UsageError("unknown option '" + OptionName(word) + "'");
        }
        if (line.command < 0) throw UsageError("unknown command '" + word + "' (try kxctl --help)");
    }
    Collect(globalOptions, line.args);
    if (line.command < 0) throw UsageError("no command given (try kxctl --help)");

    const CommandSyntax& command = commands[size_t(line.command)];
    Collect(commandOptions[size_t(line.command)], line.args);
    line.args.positional = positionals[size_t(line.command)];
    // Words that are no option are arguments too many.
    line.args.positional.insert(line.args.positional.end(), unknown.begin(), unknown.end());
    const size_t count = line.args.positional.size();
    if (count < command.minArgs || count > command.maxArgs) {
        throw UsageError(std::string(command.name) + ": wrong number of arguments (usage: " +
                         Usage(std::string("kxctl ") + command.name, command) + ")");
    }
    return line;
}

}  // namespace kxctl
