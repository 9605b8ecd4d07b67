// kxctl: the command-line client of the Kestrix server. Dispatch, global options and help.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include "commands.h"
#include "failure.h"
#include "hresult_names.h"

namespace kxctl {
namespace {

const std::vector<CommandSpec>& Commands() {
    static const std::vector<CommandSpec> commands = {
        {"tree",
         "",
         "print every object from the root with its path, id and state",
         "Walks the adapter: devices, and for each its feature set, mixer and lines, profile,\n"
         "remote, Corvel object, unit manager and units, channel manager and channels. The\n"
         "paths printed are the ones get, set and call accept.\n",
         {},
         0,
         0,
         true,
         RunTree},
        {"watch",
         "[--count N | --seconds S] [--rate R] [--timeout S] [--quiet | --events]",
         "register sinks on every line, remote and Corvel object and print their events",
         "Registers a sink on every mixer line, remote and Corvel object and drives the driver's\n"
         "activity source, printing each event as it arrives (time, source, the two values,\n"
         "context), then a summary with the driver's counters.\n"
         "  --count N     emit exactly N events (spread over the sources) and wait for all N\n"
         "  --seconds S   run the source at --rate ticks a second for S seconds (default 2),\n"
         "                each tick reaching every sink, then drain what was queued\n"
         "  --rate R      ticks a second in --seconds mode (default 1000)\n"
         "  --timeout S   how long to wait for events still due (default 10)\n"
         "  --quiet       print only the summary\n"
         "  --events      with --json: one JSON line per event as it arrives, then the summary\n"
         "                (without it, --json prints the summary alone)\n",
         {{"--count", true},
          {"--seconds", true},
          {"--rate", true},
          {"--timeout", true},
          {"--quiet", false},
          {"--events", false}},
         0,
         0,
         true,
         RunWatch},
        {"get",
         "PATH [--control K]",
         "print a mixer line control's value",
         "PATH is a mixer line (device0.mixer.line2). Prints word 0 of control K (default 0)\n"
         "and the control's 12-word record.\n",
         {{"--control", true}},
         1,
         1,
         true,
         RunGet},
        {"set",
         "PATH VALUE [--control K]",
         "set a mixer line control's value and read it back",
         "VALUE is one u32 for word 0 of the control (the other words are kept) or a list\n"
         "\"w0,w1,...\" of up to 12 words. The control is read back and printed.\n",
         {{"--control", true}},
         2,
         2,
         true,
         RunSet},
        {"call",
         "PATH SLOT [ARGS...]",
         "call any method of an object's interface",
         "PATH is an object of the tree; its interface is the one the tree shows. SLOT is the\n"
         "slot number, SlotN, or a method name (QueryInterface, RegisterSink, ...). Without SLOT,\n"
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
         true,
         RunCall},
        {"register",
         "[--registry FILE]",
         "register the server (DllRegisterServer)",
         "Calls the module's DllRegisterServer against the registry file.\n",
         {},
         0,
         0,
         true,
         RunRegister},
        {"unregister",
         "[--registry FILE]",
         "unregister the server (DllUnregisterServer)",
         "Calls the module's DllUnregisterServer against the registry file.\n",
         {},
         0,
         0,
         true,
         RunUnregister},
        {"registry",
         "[--registry FILE]",
         "print the server's registry entries",
         "Reads back the class key, its InprocServer32 and ProgID subkeys and the two ProgID\n"
         "keys under HKEY_CLASSES_ROOT.\n",
         {},
         0,
         0,
         false,
         RunRegistry},
    };
    return commands;
}

const std::vector<OptionRule> kGlobalOptions = {
    {"--json", false},  {"--help", false},          {"-h", false},
    {"--module", true}, {"--legacy-device", false}, {"--registry", true},
};

void PrintMainHelp() {
    printf(
        "usage: kxctl [--json] [--module PATH] [--legacy-device]%s COMMAND ...\n\n%s\ncommands:\n",
        kPlatform.registryFile ? " [--registry FILE]" : "", kPlatform.about);
    for (const CommandSpec& c : Commands()) printf("  %-11s %s\n", c.name, c.summary);
    printf(
        "\noptions (any command):\n"
        "  --json            print one JSON document on stdout\n"
        "  --module PATH     the module to load (default: %s)\n"
        "  --legacy-device   reach the driver at \\\\.\\kestrix, the server's fallback path\n",
        kPlatform.moduleDefault);
    if (kPlatform.registryFile) {
        printf(
            "  --registry FILE   the registry file (default: $KESTRIX_REGISTRY, else\n"
            "                    ~/.kestrix-registry)\n");
    }
    printf(
        "  --help            help; kxctl COMMAND --help for a command's\n\n%s"
        "Exit status: 0 success, 1 failure, 2 bad usage, 3 a called method failed.\n",
        kPlatform.stateNote);
}

void PrintCommandHelp(const CommandSpec& c) {
    printf("usage: kxctl %s %s\n\n%s\n%s", c.name, c.usage, c.summary, c.help);
    if (c.needsSession) printf("\n%s", kPlatform.stateNote);
}

// Whether `word` is an option followed by its value, for any command.
bool TakesValue(const std::string& word) {
    for (const OptionRule& o : kGlobalOptions) {
        if (word == o.name) return o.takesValue;
    }
    for (const CommandSpec& c : Commands()) {
        for (const OptionRule& o : c.options) {
            if (word == o.name) return o.takesValue;
        }
    }
    return false;
}

int Run(int argc, char** argv) {
    std::vector<std::string> rest(argv + 1, argv + argc);
    // The command is the first word that is neither an option nor an option's value.
    const CommandSpec* command = nullptr;
    size_t at = 0;
    for (; at < rest.size(); ++at) {
        const std::string& word = rest[at];
        if (TakesValue(word)) {
            ++at;
            continue;
        }
        if (!word.empty() && word[0] == '-') continue;
        for (const CommandSpec& c : Commands()) {
            if (word == c.name) command = &c;
        }
        if (!command) throw UsageError("unknown command '" + word + "' (try kxctl --help)");
        break;
    }
    if (command) rest.erase(rest.begin() + long(at));

    std::vector<OptionRule> specs = kGlobalOptions;
    if (command) specs.insert(specs.end(), command->options.begin(), command->options.end());
    ParsedArgs args = ParseArgs(rest, specs);
    if (!command) {
        if (args.Has("--help") || args.Has("-h")) {
            PrintMainHelp();
            return kExitOk;
        }
        throw UsageError("no command given (try kxctl --help)");
    }
    if (args.Has("--help") || args.Has("-h")) {
        PrintCommandHelp(*command);
        return kExitOk;
    }
    size_t count = args.positional.size();
    if (count < command->minArgs || count > command->maxArgs) {
        throw UsageError(std::string(command->name) + ": wrong number of arguments (usage: kxctl " +
                         command->name + " " + command->usage + ")");
    }

    GlobalOptions global;
    global.json = args.Has("--json");
    global.session.legacyDevice = args.Has("--legacy-device");
    if (const std::string* module = args.Value("--module")) global.session.modulePath = *module;
    // Before the module loads, so everything it does with the registry goes there.
    global.registryFile = ChooseRegistry(args.Value("--registry"));

    Report report;
    if (command->needsSession) {
        std::unique_ptr<Session> session = Session::Open(global.session);
        report = command->run(args, global, session.get());
        HRESULT unload = session->Close();
        report.json["canUnloadNow"] = HrName(unload);
        if (unload != S_OK) {
            throw Failure(
                "the module still holds objects at exit (DllCanUnloadNow: " + HrName(unload) + ")");
        }
    } else {
        report = command->run(args, global, nullptr);
    }
    if (global.json) {
        printf("%s\n", Dump(report.json).c_str());
    } else {
        fputs(report.text.c_str(), stdout);
    }
    if (report.exitCode != kExitOk) fprintf(stderr, "kxctl: %s\n", report.failure.c_str());
    return report.exitCode;
}

}  // namespace
}  // namespace kxctl

int main(int argc, char** argv) {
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
