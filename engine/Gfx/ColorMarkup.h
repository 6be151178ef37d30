// The markup of coloured text: plain text with tags that pick one of three
// fonts and any colour, parsed into the runs of a TColorText.
#pragma once

#include <cstdint>

#include "engine/Gfx/ColorText.h"
#include "platform/Strings.h"

namespace Gfx {

// Parses the markup of coloured text into runs appended to `runs`: "<N>",
// "<B>" and "<I>" pick the normal, bold and italic font, "<RGB(r,g,b)>" the
// colour; any other "<" drops itself and the next two characters. Each piece
// of text between tags is wrapped to `width` from where the last one ended.
// A colour tag without ">" or with fewer than three numbers raises Exception
// ("ColorText error: ..."), a number that is no integer EConvertError; the
// runs appended before stay.
void ParseColorText(const AnsiString& text, TColorText& runs, int32_t width, TFont* normal,
                    TFont* bold, TFont* italic);

}  // namespace Gfx
