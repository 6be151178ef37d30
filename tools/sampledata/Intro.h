// The sample intro video, drawn from its text source: the title fading in
// over the menu's backdrop, with a chord.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sampledata/Pictures.h"

namespace sampledata {

// The source's tokens: width, height, frames per second, seconds, the
// title, the line below it, then the number of the chord's notes and each
// one's frequency in hundredths of a hertz.
std::vector<uint8_t> IntroVideo(const TPainters& painters, const std::string& source);

}  // namespace sampledata
