/*
 * Copies a window's pixels from the X server into 5-6-5 words. SDL supplies the X display and
 * window, XGetImage fetches the image, and the colour masks of that image tell Channel where red,
 * green and blue sit in a pixel. The error counter is shared by the whole process, so captures
 * must not overlap.
 */
#include "tests/engine/DXWin/XCapture.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int xErrors = 0;
int CountXError(Display*, XErrorEvent*) {
    ++xErrors;
    return 0;
}

// One channel of an X pixel, widened to 8 bits.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
    // A zero mask would keep the search for its lowest set bit from ending.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    int bits = 0;
    while (shift + bits < 64 && ((mask >> (shift + bits)) & 1)) ++bits;
    const uint32_t v = static_cast<uint32_t>((pixel & mask) >> shift);
    // A 5-bit 31 becomes 248 and a 10-bit 1023 becomes 255.
    return bits >= 8 ? v >> (bits - 8) : v << (8 - bits);
}

}  // namespace

bool CaptureWindow565(SDL_Window* window, int width, int height, std::vector<uint16_t>& pixels, std::string& why) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        why = "not an X11 window";
        return false;
    }
    Display* display = info.info.x11.display;
    // Errors of earlier requests reach the previous handler before counting starts.
    XSync(display, False);
    xErrors = 0;
    XErrorHandler previous = XSetErrorHandler(CountXError);
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // Errors still under way must arrive before the previous handler returns.
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!image) {
        why = "XGetImage failed (" + std::to_string(xErrors) + " X errors)";
        return false;
    }
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const uint32_t r = Channel(p, image->red_mask), g = Channel(p, image->green_mask),
                           b = Channel(p, image->blue_mask);
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        }
    XDestroyImage(image);
    return true;
}
