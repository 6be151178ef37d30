// Archive commands: pack, unpack, list, encipher, decipher.
#include <cstdio>

#include "engine/Data/Archive.h"
#include "tools/datakit/Command.h"
#include "tools/kit/ArchiveWriter.h"

namespace {

// Demands the exact number, so a missing or extra argument ends in a usage error before a file is
// touched.
void NeedArguments(const std::vector<std::string>& args, size_t n) {
    if (args.size() != n) throw datakit::UsageError{"wrong number of arguments"};
}

int RunPack(const std::vector<std::string>& args) {
    NeedArguments(args, 2);
    int32_t n = kit::PackFolder(args[0], args[1]);
    std::printf("%s: %d entries\n", args[1].c_str(), n);
    return 0;
}

// Prints the target folder with the count that UnpackArchive returns, as RunPack does with the
// archive it wrote.
int RunUnpack(const std::vector<std::string>& args) {
    NeedArguments(args, 2);
    int32_t n = kit::UnpackArchive(args[0], args[1]);
    std::printf("%s: %d entries\n", args[1].c_str(), n);
    return 0;
}

// Lists the entries in the archive's own order, name and size separated by a tab so that scripts
// can split the line.
int RunList(const std::vector<std::string>& args) {
    NeedArguments(args, 1);
    Data::TArchive archive = Data::TArchive::FromDatFile(args[0]);
    for (int32_t i = 0; i < archive.GetCount(); ++i) {
        const Data::TArchive::TFileEntry& e = archive.GetEntry(i);
        std::printf("%s\t%d\n", e.Name, e.Size);
    }
    return 0;
}

// The output's name takes part in the enciphering, so a file renamed afterwards no longer fits its
// own name when RunDecipher reads it.
int RunEncipher(const std::vector<std::string>& args) {
    NeedArguments(args, 2);
    kit::EncipherFile(args[0], args[1]);
    return 0;
}

int RunDecipher(const std::vector<std::string>& args) {
    NeedArguments(args, 2);
    kit::DecipherFile(args[0], args[1]);
    return 0;
}

}  // namespace

// The number of operands in each usage text has to match the count its handler passes to
// NeedArguments.
DATAKIT_COMMAND(pack, "pack FOLDER ARCHIVE.dat", "writes a .dat archive of the folder's files", RunPack);
DATAKIT_COMMAND(unpack, "unpack ARCHIVE.dat FOLDER", "writes every entry of a .dat archive into the folder", RunUnpack);
DATAKIT_COMMAND(list, "list ARCHIVE.dat", "prints each entry's name and size, one a line", RunList);
DATAKIT_COMMAND(encipher, "encipher FILE OUT", "enciphers a loose data file under OUT's name", RunEncipher);
DATAKIT_COMMAND(decipher, "decipher FILE OUT", "deciphers a loose data file enciphered under its own name",
                RunDecipher);
