#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "tools/datakit/Command.h"

namespace datakit {

static std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

void RegisterCommand(const Command& command) { Registry().push_back(command); }

const std::vector<Command>& Commands() { return Registry(); }

}  // namespace datakit

static void PrintHelp() {
    std::printf("usage: datakit COMMAND [ARGS...]\n\ncommands:\n");
    auto commands = datakit::Commands();
    std::sort(commands.begin(), commands.end(),
              [](const datakit::Command& a, const datakit::Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const auto& c : commands) std::printf("  %-44s %s\n", c.usage, c.summary);
}

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
        PrintHelp();
        return argc < 2 ? 2 : 0;
    }
    for (const auto& c : datakit::Commands()) {
        if (std::strcmp(c.name, argv[1]) != 0) continue;
        std::vector<std::string> args(argv + 2, argv + argc);
        try {
            return c.run(args);
        } catch (const datakit::UsageError& e) {
            std::fprintf(stderr, "datakit: %s\nusage: datakit %s\n", e.message.c_str(), c.usage);
            return 2;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "datakit: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "datakit: unknown command '%s' (datakit help lists them)\n", argv[1]);
    return 2;
}
