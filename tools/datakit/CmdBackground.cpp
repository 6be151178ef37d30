// datakit background: a PNG picture into a scenario background ("BCKG").
#include <cstdio>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "tools/datakit/Command.h"
#include "tools/kit/BackgroundWriter.h"
#include "tools/kit/PngImage.h"

namespace {

using datakit::UsageError;

// Options and file names may come in any order; if --id is repeated, the last one counts, and
// without it the ID is 0.
int RunBackground(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    uint32_t id = 0;
    for (const std::string& arg : args) {
        if (arg.rfind("--id=", 0) == 0) {
            int32_t value = 0;
            if (!TryStrToInt(arg.substr(5), value)) throw UsageError{"--id takes a 32-bit number"};
            // The number is parsed as signed and stored as unsigned, so --id=-1 becomes FFFFFFFF.
            id = uint32_t(value);
        } else if (arg.rfind("--", 0) == 0) {
            // Catches the remaining arguments that begin with two dashes, including "--id" without
            // a value; a single dash passes as a file name.
            throw UsageError{"unknown option '" + arg + "'"};
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) throw UsageError{"expected IN.png OUT.bckg"};
    const kit::TArgbImage picture = kit::ReadPng(positional[0]);
    const std::vector<uint8_t> record = kit::EncodeBackground(picture, id);
    // The output is created only after the picture has been read and encoded, so a bad PNG does
    // not cut an existing file to nothing.
    TFileStream file(positional[1], fmCreate);
    file.WriteBuffer(record.data(), int64_t(record.size()));
    // The tile counts are rounded up: a width of 160 gives 319 / 160 = 1 column, a width of 161
    // gives 320 / 160 = 2.
    std::printf("%s: %d x %d tiles of 160 x 160 from a picture of %d x %d\n", positional[1].c_str(),
                (picture.Width + 159) / 160, (picture.Height + 159) / 160, picture.Width, picture.Height);
    return 0;
}

}  // namespace

DATAKIT_COMMAND(background, "background IN.png OUT.bckg [--id=N]",
                "cuts a PNG picture into the 16-bit 160 x 160 tiles of a scenario background (BCKG); sides that "
                "are not multiples of 160 are filled out with black",
                RunBackground);
