// kxctl: the command-line client of the Kestrix server. The commands, global options and
// dispatch.
#include <stdint.h>
#include <stdio.h>

#include <memory>

#include "commands.h"
#include "failure.h"
#include "hresult_names.h"
#include "interrupts.h"
#include "output.h"

namespace kxctl {
namespace {

const std::vector<CommandRow>& Commands() {
    static const std::vector<CommandRow> commands = {
        TreeCommand(), WatchCommand(),    GetCommand(),        SetCommand(),
        CallCommand(), RegisterCommand(), UnregisterCommand(), RegistryCommand(),
    };
    return commands;
}

// Options accepted whatever the command is. A null second field marks a plain switch, while a name
// such as PATH stands for the value the option takes.
std::vector<OptionRule> GlobalOptionRules() {
    std::vector<OptionRule> options = {
        {"--json", nullptr, "print one JSON document on stdout"},
        {"--module", "PATH", kPlatform.moduleHelp},
        {"--legacy-device", nullptr,
         "reach the driver at \\\\.\\kestrix, the server's fallback path"},
    };
    // The option exists only on platforms where the registry is a file; elsewhere it is left out
    // of the rules, and Help leaves it out of the usage line by the same test.
    if (kPlatform.registryFile) {
        options.push_back({"--registry", "FILE",
                           "the registry file (default: $KESTRIX_REGISTRY, else "
                           "~/.kestrix-registry)"});
    }
    return options;
}

HelpText Help() {
    HelpText help;
    help.usage = std::string("[--json] [--module PATH] [--legacy-device]") +
                 (kPlatform.registryFile ? " [--registry FILE]" : "") + " COMMAND ...";
    help.about = kPlatform.about;
    help.version = std::string("kxctl ") + KXCTL_VERSION;
    help.stateNote = kPlatform.stateNote;
    help.notes =
        help.stateNote +
        "Exit status: 0 success, 1 failure (a lost write to standard output too), 2 bad\n"
        "usage, 3 a called method failed, 128 + a signal's number: a watch it interrupted.\n";
    return help;
}

int Run(int argc, char** argv) {
    std::vector<CommandSyntax> syntax;
    for (const CommandRow& c : Commands()) syntax.push_back(c.syntax);
    CommandLine line = ParseCommandLine(argc, argv, syntax, GlobalOptionRules(), Help());
    if (line.command < 0) {
        WriteOut(line.help);
        FinishOutput();
        return kExitOk;
    }
    const CommandRow& command = Commands()[size_t(line.command)];
    const ParsedArgs& args = line.args;

    GlobalOptions global;
    global.json = args.Has("--json");
    global.session.legacyDevice = args.Has("--legacy-device");
    if (const std::string* module = args.Value("--module")) global.session.modulePath = *module;
    // Before the module loads, so everything it does with the registry goes there.
    global.registryFile = ChooseRegistry(args.Value("--registry"));

    Report report;
    if (command.syntax.stateNote) {
        std::unique_ptr<Session> session = Session::Open(global.session);
        report = command.run(args, global, session.get());
        HRESULT unload = session->Close();
        report.json["canUnloadNow"] = HrName(unload);
        if (unload != S_OK) {
            throw Failure(
                "the module still holds objects at exit (DllCanUnloadNow: " + HrName(unload) + ")");
        }
    } else {
        report = command.run(args, global, nullptr);
    }
    WriteOut(global.json ? Dump(report.json) + "\n" : report.text);
    FinishOutput();
    if (report.exitCode != kExitOk) fprintf(stderr, "kxctl: %s\n", report.failure.c_str());
    return report.exitCode;
}

}  // namespace
}  // namespace kxctl

int main(int argc, char** argv) {
    kxctl::ReportBrokenPipes();
    try {
        return kxctl::Run(argc, argv);
    } catch (const kxctl::Failure& failure) {
        fflush(stdout);
        fprintf(stderr, "kxctl: %s\n", failure.what());
        return failure.code;
    } catch (const std::exception& e) {
        fflush(stdout);
        fprintf(stderr, "kxctl: %s\n", e.what());
        return kxctl::kExitError;
    }
}
