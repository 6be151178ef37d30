/*
 * Runs one datakit command per process and turns its outcome into an exit code. Commands reach the
 * registry from static Registrar objects, so the list is filled before main looks a name up in it.
 * main answers the help forms first, then finds the command, and only then runs it with the
 * arguments after its name. Exit code 2 stands for a missing or unknown command or wrong
 * arguments, 1 for a failure while running.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "tools/datakit/Command.h"

namespace datakit {

// A function-local static is built on first use, so a Registrar in another source file can
// register during static initialization, whatever order the files are initialized in.
static std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

void RegisterCommand(const Command& command) { Registry().push_back(command); }

const std::vector<Command>& Commands() { return Registry(); }

}  // namespace datakit

static void PrintHelp() {
    std::printf("usage: datakit COMMAND [ARGS...]\n"
                "       datakit COMMAND --help   (or datakit help COMMAND) prints the command's usage\n\ncommands:\n");
    // Sorts a copy; the registry keeps its registration order.
    auto commands = datakit::Commands();
    std::sort(commands.begin(), commands.end(),
              [](const datakit::Command& a, const datakit::Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const auto& c : commands) std::printf("  %-44s %s\n", c.usage, c.summary);
}

static void PrintCommandHelp(const datakit::Command& c) { std::printf("usage: datakit %s\n\n%s\n", c.usage, c.summary); }

static bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

static const datakit::Command* FindCommand(const char* name) {
    for (const auto& c : datakit::Commands())
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

static int UnknownCommand(const char* name) {
    std::fprintf(stderr, "datakit: unknown command '%s' (datakit help lists them)\n", name);
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintHelp();
        return 2;
    }
    if (std::strcmp(argv[1], "help") == 0 || IsHelp(argv[1])) {
        if (argc < 3) {
            PrintHelp();
            return 0;
        }
        const datakit::Command* c = FindCommand(argv[2]);
        if (!c) return UnknownCommand(argv[2]);
        PrintCommandHelp(*c);
        return 0;
    }
    const datakit::Command* c = FindCommand(argv[1]);
    if (!c) return UnknownCommand(argv[1]);
    std::vector<std::string> args(argv + 2, argv + argc);
    // A help flag in any position wins, so "pack folder --help" prints the usage and packs
    // nothing.
    if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return IsHelp(a.c_str()); })) {
        PrintCommandHelp(*c);
        return 0;
    }
    try {
        return c->run(args);
    } catch (const datakit::UsageError& e) {
        // UsageError does not derive from std::exception, so it needs its own handler.
        std::fprintf(stderr, "datakit: %s\nusage: datakit %s\n", e.message.c_str(), c->usage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "datakit: %s\n", e.what());
        return 1;
    }
}
