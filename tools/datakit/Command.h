// Command registry of datakit. A command group registers itself with
//   DATAKIT_COMMAND(pack, "pack FOLDER ARCHIVE.dat", "writes a .dat archive", RunPack);
// where RunPack(const std::vector<std::string>& args) returns the exit code and
// raises Exception (or std::exception) for bad input; main prints the message
// as "datakit: <message>" and exits with 1.
#pragma once

#include <string>
#include <vector>

namespace datakit {

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct Command {
    const char* name;
    const char* usage;
    const char* summary;
    CommandFunction run;
};

void RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

// Raised for wrong arguments; main prints the message and the command's usage.
struct UsageError {
    std::string message;
};

struct Registrar {
    explicit Registrar(const Command& c) { RegisterCommand(c); }
};

}  // namespace datakit

#define DATAKIT_COMMAND(id, usage, summary, fn) \
    static ::datakit::Registrar datakit_registrar_##id({#id, usage, summary, fn})
