// The commands: each parses its own arguments and gives back what it found, as text and as the
// --json document; main prints one of them.
#ifndef KXCTL_COMMANDS_H
#define KXCTL_COMMANDS_H

#include <string>
#include <vector>

#include "args.h"
#include "command_line.h"
#include "failure.h"
#include "json.h"
#include "session.h"

namespace kxctl {

struct GlobalOptions {
    bool json = false;
    SessionOptions session;
    std::string registryFile;  // on Windows, the system registry's name
};

struct Report {
    Json json = Json::object();
    std::string text;
    // Not kExitOk: the report is printed, then `failure` on stderr (kExitMethodFailed, or the
    // status of an interrupted watch).
    int exitCode = kExitOk;
    std::string failure;
};

// Commands that talk to the server get a session; the others get null.
using CommandFn = Report (*)(const ParsedArgs& args, const GlobalOptions& global, Session* session);

struct CommandRow {
    CommandSyntax syntax;  // its stateNote: whether it needs a session
    CommandFn run;
};
const bool kNeedsSession = true;

// Each command's row, beside the command.
CommandRow TreeCommand();
CommandRow WatchCommand();
CommandRow GetCommand();
CommandRow SetCommand();
CommandRow CallCommand();
CommandRow RegisterCommand();
CommandRow UnregisterCommand();
CommandRow RegistryCommand();

Report RunTree(const ParsedArgs& args, const GlobalOptions& global, Session* session);
Report RunWatch(const ParsedArgs& args, const GlobalOptions& global, Session* session);
Report RunGet(const ParsedArgs& args, const GlobalOptions& global, Session* session);
Report RunSet(const ParsedArgs& args, const GlobalOptions& global, Session* session);
Report RunCall(const ParsedArgs& args, const GlobalOptions& global, Session* session);
Report RunRegister(const ParsedArgs& args, const GlobalOptions& global, Session* session);
Report RunUnregister(const ParsedArgs& args, const GlobalOptions& global, Session* session);
Report RunRegistry(const ParsedArgs& args, const GlobalOptions& global, Session* session);

}  // namespace kxctl

#endif
