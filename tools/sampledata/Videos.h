// The sample's videos, each drawn from its text source in data/video: a
// scene that moves as the video runs, a title and a line fading in over it,
// and a chord.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/sampledata/Pictures.h"

namespace sampledata {

// The source's tokens: width, height, frames per second, seconds; the
// scene ("menu" the menu's backdrop, "dawn" the sun rising over a taken
// city, "dusk" evening on a hill with a banner planted on it, "snow" snow
// falling on a fallen keep); the title and the line below it; then the
// number of the chord's notes, each one's frequency in hundredths of a hertz,
// and the hundredths of a second between one note's entry and the next's.
// Raises Exception on a source out of range.
std::vector<uint8_t> SampleVideo(const TPainters& painters, const std::string& source);

// The video step of the build: every "<name>.txt" of sources made
// "<name>.avi" in folder (created when missing), and every other ".avi" file
// of folder, which no source names any more, removed; nothing else of the
// folder is touched. Raises Exception naming the source that fails.
void WriteSampleVideos(const TPainters& painters, const std::filesystem::path& sources,
                       const std::filesystem::path& folder);

}  // namespace sampledata
