// kxctl: the command-line client of the Kestrix server. The commands, global options and
// dispatch.
#include <stdint.h>
#include <stdio.h>

#include <memory>

#include "commands.h"
#include "failure.h"
#include "hresult_names.h"

namespace kxctl {
namespace {

// Names the flag that ends each command's syntax below. Commands marked !kSession run without a
// loaded module and are handed a null session.
const bool kSession = true;

// The table behind parsing, help and dispatch: each entry pairs a command's syntax with the
// function that runs it. It is built on the first call and then shared, so references into it stay
// valid. Run uses the parser's result as an index into this list, so the order here must be the
// order of the syntax list Run hands over.
const std::vector<CommandSpec>& Commands() {
    static const std::vector<CommandSpec> commands = {
        {{"tree",
          "",
          "print every object from the root with its path, id and state",
          "Walks the adapter: devices, and for each its feature set, mixer and lines, profile,\n"
          "remote, Corvel object, unit manager and units, channel manager and channels. The\n"
          "paths printed are the ones get, set and call accept.\n",
          {},
          0,
          0,
          kSession},
         RunTree},
        {{"watch",
          "[--count N | --seconds S] [--rate R] [--timeout S] [--quiet | --events]",
          "register sinks on every line, remote and Corvel object and print their events",
          "Registers a sink on every mixer line, remote and Corvel object and drives the driver's\n"
          "activity source, printing each event as it arrives (time, source, the two values,\n"
          "context), then a summary with the driver's counters.\n",
          {{"--count", "N", "emit exactly N events (spread over the sources) and wait for all N"},
           {"--seconds", "S",
            "run the source at --rate ticks a second for S seconds (default 2), each tick "
            "reaching every sink, then drain what was queued"},
           {"--rate", "R", "ticks a second in --seconds mode (default 1000)"},
           {"--timeout", "S", "give up when no event arrives for S seconds (default 10)"},
           {"--quiet", nullptr, "print only the summary"},
           {"--events", nullptr,
            "with --json: one JSON line per event as it arrives, then the summary (without it, "
            "--json prints the summary alone)"}},
          0,
          0,
          kSession},
         RunWatch},
        {{"get",
          "PATH [--control K]",
          "print a mixer line control's value",
          "PATH is a mixer line (device0.mixer.line2). Prints word 0 of control K (default 0)\n"
          "and the control's 12-word record.\n",
          {{"--control", "K", "the control (0 to 7)"}},
          1,
          1,
          kSession},
         RunGet},
        {{"set",
          "PATH VALUE [--control K]",
          "set a mixer line control's value and read it back",
          "VALUE is one u32 for word 0 of the control (the other words are kept) or a list\n"
          "\"w0,w1,...\" of up to 12 words. The control is read back and printed.\n",
          {{"--control", "K", "the control (0 to 7)"}},
          2,
          2,
          kSession},
         RunSet},
        {{"call",
          "PATH SLOT [ARGS...]",
          "call any method of an object's interface",
          "PATH is an object of the tree; its interface is the one the tree shows. SLOT is the\n"
          "slot number, SlotN, or a method name (QueryInterface, RegisterSink, ...). Without "
          "SLOT,\n"
          "lists the interface's methods and their arguments. Argument syntax:\n"
          "  u32           decimal or 0x hex\n"
          "  p[N], p[n]    a list \"1,2,0x10\"; \"N*V\" repeats V; shorter lists are zero-padded;\n"
          "                a counted array's count is its length; \"-\" is empty\n"
          "  :hex          bytes as hex \"01ff..\" or text:\"...\"\n"
          "  :u8, :text    a byte; a string\n"
          "  :iid          an interface name (IDrvBMixer) or "
          "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\n"
          "  :path         an object of the tree, or null\n"
          "Out values, cookies and yielded interfaces need no argument; they are printed, and a\n"
          "yielded interface is released again. A sink registered with RegisterSink is kxctl's\n"
          "own and is unregistered before kxctl exits. Exit status 3 when the method fails.\n",
          {},
          1,
          SIZE_MAX,
          kSession},
         RunCall},
        {{"register",
          "",
          "register the server (DllRegisterServer)",
          "Calls the module's DllRegisterServer against the registry.\n",
          {},
          0,
          0,
          kSession},
         RunRegister},
        {{"unregister",
          "",
          "unregister the server (DllUnregisterServer)",
          "Calls the module's DllUnregisterServer against the registry.\n",
          {},
          0,
          0,
          kSession},
         RunUnregister},
        {{"registry",
          "",
          "print the server's registry entries",
          "Reads back the class key, its InprocServer32 and ProgID subkeys and the two ProgID\n"
          "keys under HKEY_CLASSES_ROOT.\n",
          {},
          0,
          0,
          !kSession},
         RunRegistry},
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

// Assembles the texts that depend on the platform. The options in the usage line are written by
// hand, so a new global option has to be added both here and in GlobalOptionRules.
HelpText Help() {
    HelpText help;
    help.usage = std::string("[--json] [--module PATH] [--legacy-device]") +
                 (kPlatform.registryFile ? " [--registry FILE]" : "") + " COMMAND ...";
    help.about = kPlatform.about;
    help.stateNote = kPlatform.stateNote;
    // The exit statuses listed here mirror ExitCode in failure.h and must change together with it.
    help.notes = help.stateNote +
                 "Exit status: 0 success, 1 failure, 2 bad usage, 3 a called method failed.\n";
    return help;
}

// Carries one command from arguments to exit status: parse, set the global options, run, close the
// session, then print. Nothing of the report is printed until the session has closed cleanly.
// Failures that leave no report are thrown and turned into a message and a status by main.
int Run(int argc, char** argv) {
    std::vector<CommandSyntax> syntax;
    // Copied in table order, which is what makes line.command a valid index into Commands() below.
    for (const CommandSpec& c : Commands()) syntax.push_back(c.syntax);
    CommandLine line = ParseCommandLine(argc, argv, syntax, GlobalOptionRules(), Help());
    // A negative index means there is no command to run and counts as success. The test must come
    // before the cast to size_t, which would turn -1 into a huge index.
    if (line.command < 0) return kExitOk;
    const CommandSpec& command = Commands()[size_t(line.command)];
    const ParsedArgs& args = line.args;

    GlobalOptions global;
    global.json = args.Has("--json");
    global.session.legacyDevice = args.Has("--legacy-device");
    // Value gives a null pointer when the option is absent, and modulePath then keeps its default.
    if (const std::string* module = args.Value("--module")) global.session.modulePath = *module;
    // Before the module loads, so everything it does with the registry goes there.
    global.registryFile = ChooseRegistry(args.Value("--registry"));

    Report report;
    if (command.syntax.stateNote) {
        // The unique_ptr owns the session, so it is also destroyed when the command throws; in
        // that case the explicit Close and the unload check below are skipped.
        std::unique_ptr<Session> session = Session::Open(global.session);
        report = command.run(args, global, session.get());
        // Closing comes after the command has finished but before any report is printed, because
        // the outcome goes into the report and can still fail the run.
        HRESULT unload = session->Close();
        report.json["canUnloadNow"] = HrName(unload);
        // Anything but S_OK fails, including S_FALSE, the usual answer of DllCanUnloadNow while
        // objects are alive. The throw discards the report, so a command that itself succeeded
        // then ends with status 1 and just the error line.
        if (unload != S_OK) {
            throw Failure(
                "the module still holds objects at exit (DllCanUnloadNow: " + HrName(unload) + ")");
        }
    } else {
        report = command.run(args, global, nullptr);
    }
    if (global.json) {
        printf("%s\n", Dump(report.json).c_str());
    } else {
        fputs(report.text.c_str(), stdout);
    }
    // A command can return a report and still fail, for example with status 3 when a called method
    // fails. Its results go to stdout first and the reason goes to stderr, unlike a thrown
    // Failure, which has no report.
    if (report.exitCode != kExitOk) fprintf(stderr, "kxctl: %s\n", report.failure.c_str());
    return report.exitCode;
}

}  // namespace
}  // namespace kxctl

// The last stop for exceptions. Failure is caught before std::exception, from which it derives; in
// the other order its own code would be lost and a usage error would exit with 1 instead of 2.
int main(int argc, char** argv) {
    try {
        return kxctl::Run(argc, argv);
    } catch (const kxctl::Failure& failure) {
        // Output a command has already printed is flushed first, so it comes before the error line
        // when both streams go to the same place.
        fflush(stdout);
        fprintf(stderr, "kxctl: %s\n", failure.what());
        return failure.code;
    } catch (const std::exception& e) {
        fflush(stdout);
        fprintf(stderr, "kxctl: %s\n", e.what());
        return kxctl::kExitError;
    }
}
