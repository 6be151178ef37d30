// datakit audx / bank: sample files and sound banks.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "engine/AStreams/AudioStream.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "tools/datakit/CmdInspect.h"
#include "tools/datakit/Command.h"
#include "tools/kit/AudioWriter.h"

namespace {

using datakit::inspect::Kind;

// The option may stand anywhere among the arguments. Anything else counts as a file name, so a
// mistyped "--pmc a.wav b.aud" makes three files and ends in the usage error.
int RunAudx(const std::vector<std::string>& args) {
    bool pcm = false;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a == "--pcm")
            pcm = true;
        else
            files.push_back(a);
    }
    if (files.size() != 2) throw datakit::UsageError{"expected a WAVE file and an output file"};
    int32_t frames = kit::ConvertWavToAudx(files[0], files[1], !pcm);
    std::printf("%s: %d frames, %s\n", files[1].c_str(), frames, pcm ? "PCM" : "IMA ADPCM");
    return 0;
}

// Every "<ID>*.aud" (AX) and "<ID>*.mp3" (MP3) file of the folder, each read
// to its end with the game's decoder, so that the game never meets a damaged
// entry or two entries of one ID.
std::vector<kit::TAudioBankItem> BankItems(const AnsiString& folder) {
    if (folder.empty() || !DirectoryExists(folder)) throw Exception(Format("No folder \"%s\".", folder.c_str()));
    AnsiString dir = folder;
    if (!IsPathSeparator(dir.back())) dir += "/";
    std::vector<TSearchRec> files = FindFiles(dir + "*");
    // Sorting by name makes the bank independent of the order in which the system lists the
    // folder, and settles which of two clashing files is named first in the error.
    std::sort(files.begin(), files.end(), [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
    std::vector<kit::TAudioBankItem> items;
    std::map<int32_t, AnsiString> names;  // by ID
    for (const TSearchRec& f : files) {
        // Subfolders are passed over, but a file with a foreign extension fails the whole bank.
        if (f.Directory) continue;
        const AnsiString ext = LowerCase(ExtractFileExt(f.Name));
        const uint8_t type = ext == ".aud" ? 1 : ext == ".mp3" ? 2 : 0;
        if (type == 0) throw Exception(Format("'%s' is neither an AX (.aud) nor an MP3 (.mp3) sound.", f.Name.c_str()));
        // Counts the leading digits: "12_door.aud" has two and gets ID 12. The cast keeps isdigit
        // defined for characters above 127 where char is signed.
        size_t digits = 0;
        while (digits < f.Name.size() && std::isdigit(static_cast<unsigned char>(f.Name[digits]))) ++digits;
        int32_t id = 0;
        // Refuses names without leading digits, numbers too large for 32 bits, and ID 0.
        if (digits == 0 || !TryStrToInt(f.Name.substr(0, digits), id) || id <= 0)
            throw Exception(Format("'%s' does not begin with a sound ID (1 to 2147483647).", f.Name.c_str()));
        // emplace leaves an existing entry alone, so on a clash "at" still holds the earlier
        // file's name. The type plays no part: "5.aud" and "5_b.mp3" collide.
        if (auto [at, added] = names.emplace(id, f.Name); !added)
            throw Exception(Format("'%s' and '%s' both carry sound ID %d.", at->second.c_str(), f.Name.c_str(), id));
        kit::TAudioBankItem item;
        item.Id = id;
        item.Type = type;
        item.Bytes = kit::ReadFileBytes(dir + f.Name);
        try {
            // Only the exception matters here; the summary that CheckStream returns is dropped.
            // The handler puts the file name in front of the decoder's message.
            datakit::inspect::CheckStream(type == 1 ? Kind::AxSound : Kind::Mp3Sound,
                                          std::make_unique<TMemoryStream>(item.Bytes.data(), item.Bytes.size()));
        } catch (const std::exception& e) {
            throw Exception(Format("'%s': %s", f.Name.c_str(), e.what()));
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The items are collected and checked in full before the output is written, so a refused sound
// leaves an existing bank as it was.
int RunBank(const std::vector<std::string>& args) {
    if (args.size() != 2) throw datakit::UsageError{"expected a folder and an output file"};
    const std::vector<kit::TAudioBankItem> items = BankItems(args[0]);
    kit::WriteFileBytes(args[1], kit::WriteAudioBank(items));
    std::printf("%s: %zu sounds\n", args[1].c_str(), items.size());
    return 0;
}

}  // namespace

DATAKIT_COMMAND(audx, "audx [--pcm] IN.wav OUT.aud",
                "converts a PCM WAVE file into an AUDX sample file (IMA ADPCM, or PCM with --pcm)", RunAudx);
DATAKIT_COMMAND(bank, "bank FOLDER OUT.audl",
                "packs <ID>*.aud and <ID>*.mp3 files of a folder, each read with the game's decoder, into an "
                "AUDL sound bank",
                RunBank);
