// datakit font: renders a TrueType font into the "FONT" bitmap-font format.
#include <cstdio>
#include <string>

#include "platform/Exceptions.h"
#include "tools/datakit/Command.h"
#include "tools/kit/FontWriter.h"

namespace {

// Accepts six hexadecimal digits with or without one leading '#', so "#FF8000" and "FF8000" mean
// the same; short forms such as "F80" are refused.
uint32_t ParseColor(const std::string& option, const std::string& text) {
    std::string digits = text;
    if (!digits.empty() && digits[0] == '#') digits.erase(0, 1);
    // Checking the digits first keeps out what stoul itself would take, such as a sign, spaces or
    // a "0x" prefix, and leaves it nothing to throw on.
    if (digits.size() != 6 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw datakit::UsageError{option + " takes a colour RRGGBB, not '" + text + "'"};
    return uint32_t(std::stoul(digits, nullptr, 16));
}

// Both bounds are allowed values, and "what" names the argument in the error message.
int ParseInt(const std::string& what, const std::string& text, int low, int high) {
    int32_t value = 0;
    if (!TryStrToInt(text, value) || value < low || value > high)
        throw datakit::UsageError{what + " must be a number from " + std::to_string(low) + " to " +
                                  std::to_string(high) + ", not '" + text + "'"};
    return value;
}

// Splits "--name=value" into name and value (value empty without "=").
void SplitOption(const std::string& arg, std::string& name, std::string& value, bool& hasValue) {
    // Cuts at the first '='; a further one stays in the value. Without '=' the position is npos,
    // and substr then returns the whole argument as the name.
    const size_t eq = arg.find('=');
    hasValue = eq != std::string::npos;
    name = arg.substr(0, eq);
    value = hasValue ? arg.substr(eq + 1) : std::string();
}

// Collects options and operands in any order, then checks the operands, renders and saves. A
// repeated option overrides the earlier one, except for the two effects.
int RunFont(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    kit::TrueTypeOptions options;
    int32_t id = 0;
    for (const std::string& arg : args) {
        if (arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
            continue;
        }
        std::string name, value;
        bool hasValue = false;
        SplitOption(arg, name, value, hasValue);
        if (name == "--outline" || name == "--shadow") {
            // One effect at most: this also refuses the same one given twice. The colour is
            // optional, and without '=' the default in the options stays.
            if (options.effect != kit::FontEffect::None)
                throw datakit::UsageError{"choose one of --outline and --shadow"};
            options.effect = name == "--outline" ? kit::FontEffect::Outline : kit::FontEffect::Shadow;
            if (hasValue) options.effectColor = ParseColor(name, value);
        } else if (name == "--color" && hasValue) {
            // Options that need a value test hasValue in their condition, so a bare "--color" ends
            // as an unknown option, while "--color=" gets here and fails in ParseColor.
            options.bodyColor = ParseColor(name, value);
        } else if (name == "--key" && hasValue) {
            options.keyColor = ParseColor(name, value);
        } else if (name == "--depth" && hasValue) {
            // The range check gives the general message for text and far-off numbers; the next
            // line then sorts out values between the allowed ones, such as 20.
            const int depth = ParseInt("--depth", value, 16, 32);
            if (depth != 16 && depth != 24 && depth != 32) throw datakit::UsageError{"--depth must be 16, 24 or 32"};
            options.bitDepth = int16_t(depth);
        } else if (name == "--render" && hasValue) {
            if (value == "mono") options.rendering = kit::FontRendering::Mono;
            else if (value == "light") options.rendering = kit::FontRendering::Light;
            else if (value == "unhinted") options.rendering = kit::FontRendering::Unhinted;
            else throw datakit::UsageError{"--render takes mono, light or unhinted, not '" + value + "'"};
        } else if (name == "--id" && hasValue) {
            if (!TryStrToInt(value, id)) throw datakit::UsageError{"--id takes a 32-bit number, not '" + value + "'"};
        } else {
            throw datakit::UsageError{"unknown option '" + arg + "'"};
        }
    }
    if (positional.size() != 3) throw datakit::UsageError{"expected FONT.ttf SIZE OUT.fnt"};
    // The size is the second operand, so it can be read only once the options have been separated
    // out and the count is known to be 3.
    options.pixelSize = ParseInt("SIZE", positional[1], 1, 512);

    const std::string& face = positional[0];
    // The file's extension picks the renderer, in upper or lower case. A name of just ".txt" is
    // too short to count as a pixel face.
    const bool pixelFace = face.size() > 4 && LowerCase(face.substr(face.size() - 4)) == ".txt";
    // Both renderers take the same options and return the same kind of image, so saving and the
    // report need no distinction.
    const kit::FontImage font =
        pixelFace ? kit::RenderPixelFont(face, options) : kit::RenderTrueTypeFont(face, options);
    kit::SaveFontFile(positional[2], font, id);
    std::printf("%s: 256 glyphs, cell %d x %d, %d bits per pixel\n", positional[2].c_str(), font.cellWidth,
                font.height, font.bitDepth);
    return 0;
}

}  // namespace

DATAKIT_COMMAND(font,
                "font FONT.ttf SIZE OUT.fnt [--outline[=RRGGBB]|--shadow[=RRGGBB]] [--color=RRGGBB] "
                "[--key=RRGGBB] [--depth=16|24|32] [--render=mono|light|unhinted] [--id=N]",
                "renders the 256 Windows-1252 glyphs of a TrueType font (or of a pixel face, FACE.txt) into a FONT file", RunFont);
