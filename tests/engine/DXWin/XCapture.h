// Reads back what an SDL window shows from the X server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

// The window's top-left width x height pixels as 5-6-5 words (each channel
// cut to its top bits); false with a reason when the X server gives none.
bool CaptureWindow565(SDL_Window* window, int width, int height, std::vector<uint16_t>& pixels, std::string& why);
