// datakit export: a sprite frame or strip, or a font's glyph sheet, drawn by
// the engine onto software surfaces and saved as PNG; a scenario's whole map
// drawn by the game's map view; a sound decoded by the engine's stream
// decoder and saved as a WAVE file.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/AStreams/AXStream.h"
#include "engine/AStreams/AudioList.h"
#include "engine/AStreams/MP3Stream.h"
#include "engine/AStreams/WAVStream.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "tools/datakit/CmdInspect.h"
#include "tools/datakit/Command.h"
#include "tools/kit/PngImage.h"
#include "world/Background.h"
#include "world/SaveFile.h"
#include "world/ScenarioStream.h"
#include "world/DoodlePrototype.h"
#include "world/Scenario.h"

namespace datakit::inspect {

namespace {

// The options of export itself, filled by RunExport once the shared ones are taken out. Sprite
// lists and sound banks read id, sprites and videos read frame, sprites read strip, doodle
// prototypes read list and scenarios read map. An option that the file's kind does not use is
// passed over without an error, save for --map.
struct TExportOptions {
    // Kept apart from id because 0 can be typed as a number too: NeedId must tell a missing --id
    // from --id=0.
    bool hasId = false;
    int32_t id = 0;
    int frame = 0;
    bool strip = false;
    std::string list;  // --list=F.gfxl: the sprites of doodle prototypes
    bool map = false;  // --map: a scenario's whole map, not its thumbnail
};

// Turns text that is not a number into a UsageError naming the option, so a typing mistake is
// reported before a file is opened.
int32_t ParseNumber(const std::string& option, const std::string& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value)) throw UsageError{option + " takes a number, not '" + text + "'"};
    return value;
}

// ---- surfaces --------------------------------------------------------------

// A system-memory surface of the given depth (16: 5-6-5, 32: 8-8-8-8), with
// any further capabilities.
DDSurfacePtr MakeSurface(int width, int height, int bits, uint32_t caps = 0) {
    // Surfaces live as long as the display object that made them.
    static DirectDrawPtr own;
    DirectDrawPtr dd;
    // The framework's own DirectDraw object comes first, so that the surfaces made here belong to
    // the same display as sprites stored as surfaces and the 3D device. The private object is
    // created on the first call without a framework and then reused.
    if (D3DFrame::D3DFramework && D3DFrame::D3DFramework->DirectDraw()) {
        dd = D3DFrame::D3DFramework->DirectDraw();
    } else {
        if (!own && DirectDrawCreateEx(nullptr, own) != DD_OK)
            throw Exception("The software display cannot be created.");
        dd = own;
    }
    TDDSurfaceDesc desc;
    desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.width = uint32_t(width);
    desc.height = uint32_t(height);
    // System memory lets ReadSurface lock the pixels and read them directly. The extra
    // capabilities are used by ExportScenarioMap, which needs a surface the 3D device can draw
    // into.
    desc.caps.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | caps;
    // A depth other than 16 gives a 32-bit surface, so callers must pass 16 or 32.
    desc.pixelFormat = bits == 16 ? PixelFormat565() : PixelFormatARGB8888();
    DDSurfacePtr surface;
    if (dd->CreateSurface(desc, surface) != DD_OK)
        throw Exception("A surface of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels cannot be created.");
    return surface;
}

// The value is a raw pixel in the surface's own format and is not converted: white is 0xFFFF on a
// 16-bit surface and 0xFFFFFFFF on a 32-bit one.
void FillSurface(IDirectDrawSurface7& surface, uint32_t value) {
    TDDBltFx fx;
    fx.fillColor = value;
    surface.Blt(nullptr, static_cast<IDirectDrawSurface7*>(nullptr), nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// The surface's pixels as 0x00RRGGBB.
std::vector<uint32_t> ReadSurface(IDirectDrawSurface7& surface) {
    TDDSurfaceDesc locked;
    if (surface.Lock(nullptr, locked, DDLOCK_WAIT | DDLOCK_READONLY) != DD_OK)
        throw Exception("Surface lock failed.");
    // The size and the pixel format come from the locked surface itself, so the result fits
    // whatever surface was made.
    const int w = int(locked.width), h = int(locked.height);
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    const uint32_t bytes = locked.pixelFormat.bitCount / 8;
    for (int y = 0; y < h; ++y) {
        // Rows are found by the pitch, which counts bytes and may be larger than width times bytes
        // per pixel. Walking the pixels as one block would slant the picture on such a surface.
        const uint8_t* row = static_cast<const uint8_t*>(locked.surface) + ptrdiff_t(y) * locked.pitch;
        for (int x = 0; x < w; ++x) {
            uint32_t v = 0;
            // Puts the pixel together from its lowest byte up, for 2 or 4 bytes alike: the bytes
            // 00 F8 of a 16-bit pixel give 0xF800, which is full red in 5-6-5.
            for (uint32_t b = 0; b < bytes; ++b) v |= uint32_t(row[size_t(x) * bytes + b]) << (8 * b);
            // The mask drops the alpha byte. Combine compares whole values, so a differing alpha
            // would make equal colours look different; callers that want an opaque picture add
            // 0xFF000000 again.
            out[size_t(y) * size_t(w) + size_t(x)] = UnpackARGB(locked.pixelFormat, v) & 0xFFFFFF;
        }
    }
    surface.Unlock(nullptr);
    return out;
}

// The picture drawn onto a surface filled black or white, as 0x00RRGGBB.
template <class Draw>
std::vector<uint32_t> DrawOnSurface(int width, int height, int bits, bool white, Draw draw) {
    DDSurfacePtr surface = MakeSurface(width, height, bits);
    // The background must be filled before drawing, since pixels the drawing leaves alone are
    // recognised later by still showing black or white.
    FillSurface(*surface, white ? (bits == 16 ? 0xFFFF : 0xFFFFFFFF) : 0);
    draw(*surface);
    return ReadSurface(*surface);
}

// The same on a 24-bit bitmap (the display has no 24-bit surfaces).
std::vector<uint32_t> DrawOnBitmap24(int width, int height, bool white, Gfx::TSprite& sprite,
                                     const std::vector<std::pair<int, int>>& frames) {
    TBitmap bitmap(width, height, pf24bit);
    // Filled row by row through ScanLine, so that neither the order of the rows in memory nor
    // padding at their ends matters. Black and white both have three equal bytes, so a byte fill
    // is enough.
    for (int y = 0; y < height; ++y) std::fill_n(bitmap.ScanLine(y), size_t(width) * 3, white ? 0xFF : 0);
    for (const auto& [frame, x] : frames) sprite.DrawToBitmap(bitmap, frame, x, 0);
    std::vector<uint32_t> out(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        // A 24-bit pixel lies as blue, green, red: the bytes 10 20 30 become 0x302010, the same
        // layout ReadSurface returns.
        const uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x)
            out[size_t(y) * size_t(width) + size_t(x)] =
                uint32_t(row[x * 3]) | uint32_t(row[x * 3 + 1]) << 8 | uint32_t(row[x * 3 + 2]) << 16;
    }
    return out;
}

// From the picture drawn over black and over white: a pixel that comes out
// alike is opaque, one that follows the background is transparent, and one in
// between (a blended alpha pixel) gets the alpha that explains both results.
kit::TArgbImage Combine(int width, int height, const std::vector<uint32_t>& b, const std::vector<uint32_t>& w) {
    // Both pictures must hold width times height pixels of the same drawing, b over black and w
    // over white.
    kit::TArgbImage image(width, height);
    std::vector<uint32_t>& out = image.Pixels;
    for (size_t i = 0; i < b.size(); ++i) {
        // The background does not show through here, so the colour is taken exactly, without the
        // rounding of the division below.
        if (b[i] == w[i]) {
            out[i] = 0xFF000000 | b[i];
            continue;
        }
        // Over black the result is the colour times alpha; over white it gains
        // (255 - alpha) in every channel.
        int spread = 0;
        // The widest gain of the three channels counts, as rounding can make them differ a little.
        // With 100 over black and 227 over white the spread is 127, which gives alpha 128. The
        // spread starts at 0, so a pixel that is nowhere brighter over white comes out opaque.
        for (int shift = 0; shift <= 16; shift += 8)
            spread = std::max(spread, int((w[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
        const int alpha = std::clamp(255 - spread, 0, 255);
        uint32_t p = uint32_t(alpha) << 24;
        // With alpha 0 there is no colour to recover and the division below would be by zero, so
        // the pixel stays 0.
        if (alpha > 0)
            for (int shift = 0; shift <= 16; shift += 8) {
                // Undoes the blending over black: 100 at alpha 128 gives 100 * 255 / 128 = 199.
                // Rounding can carry the result past a byte, as 130 at alpha 128 gives 258, and
                // without the limit it would spill into the next channel.
                const int c = std::min(255, int((b[i] >> shift) & 0xFF) * 255 / alpha);
                p |= uint32_t(c) << shift;
            }
        out[i] = p;
    }
    return image;
}

// Calls draw once on a black and once on a white surface, in either order, since C++ does not fix
// the order in which arguments are evaluated. So draw must paint the same thing on both calls;
// whatever differs between them would be taken for transparency.
template <class Draw>
kit::TArgbImage DrawTwice(int width, int height, int bits, Draw draw) {
    return Combine(width, height, DrawOnSurface(width, height, bits, false, draw),
                   DrawOnSurface(width, height, bits, true, draw));
}

// ---- sprites ---------------------------------------------------------------

// Frames of the sprite side by side, each at its x, on a picture of the
// given width and the sprite's height, drawn on the surface its pixels need.
kit::TArgbImage SpritePicture(Gfx::TSprite& sprite, const std::vector<std::pair<int, int>>& placed, int width) {
    const int height = sprite.Height();
    // 24-bit sprites without alpha go through a bitmap unless they are held as surfaces, which
    // have to be drawn onto a surface.
    if (!sprite.HasAlpha() && sprite.BitsPerPixel() == 24 && !sprite.HasSurfaces())
        return Combine(width, height, DrawOnBitmap24(width, height, false, sprite, placed),
                       DrawOnBitmap24(width, height, true, sprite, placed));
    // A 16-bit surface serves 16-bit sprites without alpha, whose pixels then keep their depth.
    // Sprites with alpha use 32 bits whatever their own depth, so the blended values are not cut
    // to 5 or 6 bits before Combine works out the alpha.
    const int bits = !sprite.HasAlpha() && sprite.BitsPerPixel() == 16 ? 16 : 32;
    return DrawTwice(width, height, bits, [&](IDirectDrawSurface7& s) {
        for (const auto& [frame, x] : placed) {
            // Frame numbers are not checked here: ExportSprite checks the range first, and the
            // other callers pass frame 0. A failed draw must raise, or Combine would turn the
            // untouched background into an empty picture.
            const HRESULT hr = sprite.Draw(&s, frame, x, 0);
            if (hr != DD_OK) throw Exception("Drawing the sprite failed (" + std::to_string(hr) + ").");
        }
    });
}

void ExportSprite(Gfx::TSprite& sprite, const TExportOptions& options, const std::string& out) {
    const int frames = sprite.GetAnimationLength();
    if (sprite.Width() <= 0 || sprite.Height() <= 0 || frames <= 0)
        throw Exception("The sprite has no pixels to draw.");
    // With --strip the frame number plays no part, so it is checked for a single frame alone.
    // Frames count from 0: a sprite of 8 frames takes 0 to 7.
    if (!options.strip && (options.frame < 0 || options.frame >= frames))
        throw Exception("Frame " + std::to_string(options.frame) + " is not drawn; the sprite draws frames 0 to " +
                        std::to_string(frames - 1) + ".");
    const int count = options.strip ? frames : 1;
    // Multiplied in 64 bits so that the limit is tested on the true width: 100 frames of 200
    // pixels make 20000 and are refused. After the test the width and the x positions below fit an
    // int.
    const int64_t stripWidth = int64_t(sprite.Width()) * count;
    if (stripWidth > 16384) throw Exception("The strip is wider than 16384 pixels; export single frames.");
    std::vector<std::pair<int, int>> placed;  // frame, x
    // Three frames 40 pixels wide become (0, 0), (1, 40) and (2, 80). A single frame lies at x 0
    // whatever its number.
    for (int i = 0; i < count; ++i) placed.emplace_back(options.strip ? i : options.frame, i * sprite.Width());
    kit::WritePng(out, SpritePicture(sprite, placed, int(stripWidth)));
    std::printf("%s: %d frame%s of %d x %d\n", out.c_str(), count, count == 1 ? "" : "s", sprite.Width(),
                sprite.Height());
}

// ---- scenario pictures -------------------------------------------------------

// A save's thumbnail: its 5-6-5 pixels as the display shows them.
void ExportSaveThumbnail(TStream& stream, const std::string& out) {
    // Reads the save's header and nothing behind it, so neither the game-wide data nor a
    // TScenarioPlace is needed.
    GameData::TSaveHeader header;
    header.LoadFromStream(stream);
    kit::TArgbImage picture{GameData::kThumbnailWidth, GameData::kThumbnailHeight};
    const TDDPixelFormat format = PixelFormat565();
    // The thumbnail's index serves as the picture's index too, so both must hold their pixels in
    // the same order and number. The alpha is set by hand because 5-6-5 pixels carry none.
    for (size_t i = 0; i < header.Thumbnail.size(); ++i)
        picture.Pixels[i] = 0xFF000000 | UnpackARGB(format, header.Thumbnail[i]);
    kit::WritePng(out, picture);
    std::printf("%s: thumbnail of %d x %d, mission %d\n", out.c_str(), GameData::kThumbnailWidth,
                GameData::kThumbnailHeight, int(header.Mission));
}

void ExportBackground(TStream& stream, const std::string& out) {
    GameData::TBackground background;
    background.LoadFromStream(stream);
    // The sides are worked out in 64 bits and compared with the limit before they are narrowed to
    // int for the rectangle and the surface.
    const int64_t width = int64_t(background.Columns) * GameData::kBackgroundTileSize;
    const int64_t height = int64_t(background.Rows) * GameData::kBackgroundTileSize;
    if (width > kit::kMaxPngSide || height > kit::kMaxPngSide)
        throw Exception("The background is larger than 16384 pixels a side.");
    const RECT all{0, 0, int32_t(width), int32_t(height)};
    // Drawn once, over black, instead of through DrawTwice: the picture is saved opaque, so there
    // is no alpha to find.
    const std::vector<uint32_t> pixels = DrawOnSurface(int(width), int(height), 16, false, [&](IDirectDrawSurface7& s) {
        background.Draw(&s, 0, all, 0);
    });
    kit::TArgbImage picture{int(width), int(height)};
    for (size_t i = 0; i < pixels.size(); ++i) picture.Pixels[i] = 0xFF000000 | pixels[i];
    kit::WritePng(out, picture);
    std::printf("%s: %d x %d tiles, %lld x %lld pixels\n", out.c_str(), background.Columns, background.Rows,
                (long long)width, (long long)height);
}

// The thumbnail as the front end's scenario list reads it: the scenario ID,
// the header, the description and the picture (nothing behind them is read).
void ExportScenarioThumbnail(TStream& stream, const std::string& out) {
    // Steps over the scenario ID, because the thumbnail's reader starts at the header behind it.
    stream.ReadU32();
    GameData::TScenarioThumbNail thumbnail;
    thumbnail.LoadFromStream(stream);
    Gfx::TSprite& picture = thumbnail.Thumbnail;
    // The size comes from the file, so an empty or oversized picture is refused before a surface
    // is made for it.
    if (picture.Width() <= 0 || picture.Height() <= 0 || picture.GetAnimationLength() <= 0)
        throw Exception("The scenario has no thumbnail to draw.");
    if (picture.Width() > kit::kMaxPngSide || picture.Height() > kit::kMaxPngSide)
        throw Exception("The thumbnail is larger than 16384 pixels a side.");
    // Takes the same way as an exported sprite, so transparent parts of the thumbnail stay
    // transparent in the PNG.
    kit::WritePng(out, SpritePicture(picture, {{0, 0}}, picture.Width()));
    std::printf("%s: thumbnail of %d x %d, map of %d x %d squares\n", out.c_str(), picture.Width(), picture.Height(),
                thumbnail.Header.Width, thumbnail.Header.Height);
}

// The whole map as the game's map view draws it for no viewing side
// (background, every object and its under-layer; no fog), 40 pixels a
// square, into a surface the 3D device can draw alpha sprites into.
void ExportScenarioMap(TStream& stream, const std::string& out) {
    // Raises unless a TScenarioPlace is alive; RunExport makes one just before this call and keeps
    // it until the picture is written.
    const std::unique_ptr<GameData::TScenario> scenario = LoadScenario(stream);
    scenario->ViewingPlayer = nullptr;
    const int32_t width = scenario->Width * GameData::kSquareSize, height = scenario->Height * GameData::kSquareSize;
    if (width <= 0 || height <= 0) throw Exception("The scenario has no map to draw.");
    const DDSurfacePtr surface = MakeSurface(width, height, 16, DDSCAPS_3DDEVICE);
    // Places that the map view leaves undrawn come out black, not with whatever the new surface's
    // memory held.
    FillSurface(*surface, 0);
    const D3DFrame::TD3DFramework* display = D3DFrame::D3DFramework;
    // The device is null without a display or when the display has none; the map is then drawn
    // without a scene around it.
    const D3DDevicePtr device = display ? display->Device() : nullptr;
    // Direct3D takes drawing calls between BeginScene and EndScene, and the scene has to be closed
    // before ReadSurface locks the surface.
    if (device) device->BeginScene();
    scenario->Draw(surface.get(), 0, GameData::TScenario::kDrawAll, RECT{0, 0, width, height}, 0);
    if (device) device->EndScene();
    const std::vector<uint32_t> pixels = ReadSurface(*surface);
    kit::TArgbImage picture{width, height};
    // ReadSurface returns the pixels without alpha, and PNG pixels with alpha 0 would be
    // invisible.
    for (size_t i = 0; i < pixels.size(); ++i) picture.Pixels[i] = 0xFF000000 | pixels[i];
    kit::WritePng(out, picture);
    std::printf("%s: map of %d x %d squares, %d x %d pixels, %d map objects\n", out.c_str(), scenario->Width,
                scenario->Height, width, height, scenario->MapObjects.Count());
}

// An entry line per prototype; with a sprite list, frame 0 of each
// prototype's sprite side by side in one PNG (x gives its place).
void ExportDoodles(const TDataFile& file, const TExportOptions& options, const std::string& out,
                   const TFileOptions& fileOptions) {
    Data::TDynamicArray<GameData::TDoodlePrototype> prototypes;
    GameData::LoadDoodlePrototypes(*file.stream, prototypes);
    // Without a sprite list there is no picture, and out is empty because RunExport accepted a
    // single file name.
    if (options.list.empty()) {
        for (int32_t i = 0; i < prototypes.Count(); ++i)
            std::printf("entry\tindex=%d\t%s\n", i, DoodleFields(prototypes[i]).c_str());
        return;
    }
    Gfx::TSpriteList list(Gfx::kSpriteOnDemand);
    // The list is looked for where the prototypes came from: in the same archive when they are an
    // entry of one, else as a loose file read with the same --plain setting.
    list.OpenStream(file.archive ? file.archive->Open(options.list) : OpenLooseFile(options.list, fileOptions.plain));
    std::vector<Gfx::TSprite*> sprites;
    // Gives the acquired sprites back however the function ends, also when a later prototype's
    // sprite fails to load. It is declared after the list and the vector, so it is destroyed
    // before them and still finds both alive.
    struct TRelease {
        Gfx::TSpriteList& list;
        std::vector<Gfx::TSprite*>& sprites;
        ~TRelease() {
            for (Gfx::TSprite* s : sprites) list.Release(s);
        }
    } release{list, sprites};
    int64_t width = 0;
    int height = 0;
    std::vector<int64_t> places;
    for (int32_t i = 0; i < prototypes.Count(); ++i) {
        Gfx::TSprite* sprite = nullptr;
        try {
            sprite = list.Acquire(prototypes[i].SpriteID);
        } catch (const std::exception& e) {
            // The sprite list's error does not tell which prototype asked for the sprite, so its
            // ID is put in front.
            throw Exception("prototype " + std::to_string(prototypes[i].ID) + ": " + e.what());
        }
        // A prototype without a sprite still gets its entry in both vectors, which keeps their
        // indexes equal to the prototype's. Widths of 30, none and 50 give the places 0, 30 and 30
        // and a total width of 80.
        sprites.push_back(sprite);
        places.push_back(width);
        if (sprite) {
            width += sprite->Width();
            height = std::max(height, int(sprite->Height()));
        }
    }
    if (width <= 0 || height <= 0) throw Exception("The prototypes have no pixels to draw.");
    if (width > kit::kMaxPngSide) throw Exception("The strip is wider than 16384 pixels.");
    kit::TArgbImage picture{int(width), height};
    for (size_t i = 0; i < sprites.size(); ++i) {
        // Missing and empty sprites take no room in the strip, and no surface can be drawn for
        // them.
        if (!sprites[i] || sprites[i]->Width() <= 0 || sprites[i]->Height() <= 0) continue;
        // Each sprite gets a picture of its own before it is copied in, as sprites of one list may
        // differ in depth and alpha and so need different surfaces. They line up at the top edge;
        // the strip is as high as the tallest.
        const kit::TArgbImage frame = SpritePicture(*sprites[i], {{0, 0}}, sprites[i]->Width());
        for (int y = 0; y < frame.Height; ++y)
            for (int x = 0; x < frame.Width; ++x) picture.At(int(places[i]) + x, y) = frame.At(x, y);
    }
    kit::WritePng(out, picture);
    // Printed after the PNG is written, so a failed export leaves no entry lines with places in a
    // picture that does not exist.
    for (int32_t i = 0; i < prototypes.Count(); ++i)
        std::printf("entry\tindex=%d\t%s\tx=%lld\n", i, DoodleFields(prototypes[i]).c_str(),
                    (long long)places[size_t(i)]);
    std::printf("%s: %d prototypes, %lld x %d pixels\n", out.c_str(), prototypes.Count(), (long long)width, height);
}

// ---- fonts -----------------------------------------------------------------

void ExportFont(Gfx::TFont& font, const std::string& out) {
    const int cell = font.CellWidth(), height = font.Height();
    if (cell <= 0 || height <= 0) throw Exception("The font has no pixels to draw.");
    // The sheet's surface takes the font's own depth, and MakeSurface knows 16 and 32 bits.
    if (font.BitDepth() != 16 && font.BitDepth() != 32)
        throw Exception(std::to_string(font.BitDepth()) + "-bit fonts cannot be drawn onto the display's surfaces.");
    // Allows cells of up to 1024 pixels a side, since 1024 * 16 is exactly 16384.
    if (int64_t(cell) * 16 > 16384 || int64_t(height) * 16 > 16384)
        throw Exception("The glyph sheet would be larger than 16384 pixels.");
    // 16 x 16 cells, glyph c in row c / 16 and column c % 16, drawn in colour 0
    // so that every glyph pixel shows as stored.
    const kit::TArgbImage picture = DrawTwice(cell * 16, height * 16, font.BitDepth(), [&](IDirectDrawSurface7& s) {
        // Glyph 65 goes to column 1 of row 4, so to x = cell and y = 4 * height. The counter is an
        // int because a uint8_t would wrap at 255 and the loop would never end.
        for (int c = 0; c < 256; ++c) font.DrawChar(&s, (c % 16) * cell, (c / 16) * height, uint8_t(c), 0);
    });
    kit::WritePng(out, picture);
    std::printf("%s: 256 glyphs in cells of %d x %d\n", out.c_str(), cell, height);
}

// ---- sounds ----------------------------------------------------------------

void ExportSound(TAudioStream& sound, const std::string& out) {
    // The WAVE file takes over the decoder's format unchanged: rate, bits and channels are not
    // converted.
    const TAudioFormat format = sound.Format();
    TWAVStream wav;
    wav.Open(new TFileStream(out, fmCreate), 0, &format);
    // Read and Write count in frames, one sample for every channel, while the buffer counts in
    // bytes: 4096 frames of 16-bit stereo need 16384 bytes.
    std::vector<uint8_t> buffer(size_t(4096) * format.BytesPerFrame);
    int64_t total = 0;
    const bool mp3 = dynamic_cast<TMP3Stream*>(&sound) != nullptr;
    for (;;) {
        // An MP3 stream is read in full blocks without asking FramesLeft, so its end shows as a
        // short read. Other sounds stop at the count they report: 10000 frames are read as 4096,
        // 4096 and 1808, and then want is 0.
        const int32_t want = mp3 ? 4096 : std::min(sound.FramesLeft(), 4096);
        if (want <= 0) break;
        const int32_t got = sound.Read(buffer.data(), want);
        if (got > 0) wav.Write(buffer.data(), got);
        total += got;
        // A short read ends the sound. For MP3 this is the loop's normal way out, as want stays
        // 4096 there.
        if (got < want) break;
    }
    // Closed before the summary is printed, so that the file is finished by the time it is
    // reported.
    wav.Close();
    std::printf("%s: %lld frames, %u Hz, %u bits, %u channel%s\n", out.c_str(), (long long)total, format.Rate,
                format.Bits, format.Channels, format.Channels == 1 ? "" : "s");
}

// Called once the file is open, because only its kind tells whether an ID is needed.
void NeedId(const TExportOptions& options, const char* what) {
    if (!options.hasId) throw UsageError{std::string("--id=N chooses the ") + what + " to export"};
}

int RunExport(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    // Has to run before the loop below, which would reject --plain, --as, --entry and --data as
    // unknown options.
    const TFileOptions fileOptions = TakeFileOptions(args);
    TExportOptions options;
    bool frameGiven = false;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a.rfind("--id=", 0) == 0) {
            options.id = ParseNumber("--id", a.substr(5));
            options.hasId = true;
        } else if (a.rfind("--frame=", 0) == 0) {
            options.frame = ParseNumber("--frame", a.substr(8));
            frameGiven = true;
        } else if (a == "--strip") {
            options.strip = true;
        } else if (a == "--map") {
            options.map = true;
        } else if (a.rfind("--list=", 0) == 0) {
            options.list = a.substr(7);
            if (options.list.empty()) throw UsageError{"--list takes a sprite list file"};
        } else if (a.rfind("--", 0) == 0) {
            // Stands behind the known options, so what still starts with two dashes is a mistake.
            // A name with a single dash counts as a file.
            throw UsageError{"unknown option '" + a + "'"};
        } else {
            files.push_back(a);
        }
    }
    // Doodle prototypes without a sprite list and books only print their entries.
    const bool doodleEntries = fileOptions.forced == Kind::DoodlePrototypes && options.list.empty();
    // Decided from --as alone, before the file is opened: the first bytes cannot tell these two
    // kinds, so an option has to name them. That settles how many file names to expect.
    const bool entriesOnly = doodleEntries || fileOptions.forced == Kind::Book;
    if (files.size() != (entriesOnly ? 1u : 2u))
        throw UsageError{doodleEntries ? "expected the doodle prototype file alone (--list=F.gfxl draws a PNG)"
                         : entriesOnly ? "expected the book text alone"
                                       : "expected a data file and an output file"};
    if (frameGiven && options.strip) throw UsageError{"choose one of --frame and --strip"};
    const std::string out = entriesOnly ? std::string() : files[1];

    // Stored pixels as they are, drawn by software; the display only serves
    // sprites stored as surfaces.
    UseGameDisplay();
    // Opened after the display is set up, since sprites stored as surfaces need it when they are
    // loaded.
    TDataFile file = OpenDataFile(files[0], fileOptions);
    if (options.map && file.kind != Kind::Scenario) throw UsageError{"--map draws the map of a scenario"};
    switch (file.kind) {
        case Kind::Sprite: {
            Gfx::TSprite sprite(0);
            sprite.LoadFromStream(*file.stream);
            ExportSprite(sprite, options, out);
            return 0;
        }
        case Kind::SpriteList: {
            NeedId(options, "sprite");
            Gfx::TSpriteList list(Gfx::kSpriteOnDemand);
            // The sprite list takes the stream over, and file.stream is null from here on.
            list.OpenStream(file.stream.release());
            Gfx::TSprite* sprite = list.Acquire(options.id);
            if (!sprite) throw Exception("Sprite ID 0 names no sprite.");
            // An acquired sprite must be released on both ways out; the error is then passed on
            // unchanged.
            try {
                ExportSprite(*sprite, options, out);
            } catch (...) {
                list.Release(sprite);
                throw;
            }
            list.Release(sprite);
            return 0;
        }
        case Kind::Font: {
            // Replaces the display chosen above before the font is loaded. MakeSurface does not
            // depend on a framework, as it falls back to its own DirectDraw object.
            UseNoDisplay();
            Gfx::TFont font;
            font.LoadFromStream(*file.stream);
            ExportFont(font, out);
            return 0;
        }
        case Kind::SoundBank: {
            NeedId(options, "sound");
            TAudioList bank;
            bank.Open(file.stream.release(), false);
            // The sound is declared after the bank, so it is destroyed first, while the bank and
            // its stream still exist.
            std::unique_ptr<TAudioStream> sound(bank.Get(options.id));
            if (!sound) throw Exception("Sound ID 0 names no sound.");
            ExportSound(*sound, out);
            return 0;
        }
        case Kind::AxSound:
        case Kind::WavSound:
        case Kind::Mp3Sound: {
            std::unique_ptr<TAudioStream> sound = OpenSound(file.kind, std::move(file.stream));
            ExportSound(*sound, out);
            return 0;
        }
        case Kind::Background: ExportBackground(*file.stream, out); return 0;
        case Kind::Save: ExportSaveThumbnail(*file.stream, out); return 0;
        case Kind::Video: ExportVideoFrame(*file.stream, options.frame, out); return 0;
        case Kind::Scenario: {
            // The thumbnail can be read from the stream alone. Just the whole map needs the
            // game-wide data and the scenario's resources, so --data has no effect without --map.
            if (!options.map) {
                ExportScenarioThumbnail(*file.stream, out);
                return 0;
            }
            // Must stay alive while the map is loaded and drawn, as the game-wide data is tied to
            // it. The archive pointer is null for a loose file, whose resources then come from its
            // folder.
            const TScenarioPlace place(files[0], file.archive.get(), fileOptions);
            ExportScenarioMap(*file.stream, out);
            return 0;
        }
        case Kind::DoodlePrototypes: ExportDoodles(file, options, out, fileOptions); return 0;
        case Kind::Book: PrintBookRuns(*file.stream); return 0;
        // An archive has no stream of its own, so it must not reach a case that reads
        // *file.stream.
        case Kind::Archive: throw UsageError{"--entry=NAME chooses the archive entry to export"};
        // Ends here for files of unknown kind and for unit, spell, skill and font description
        // files, which have no picture or sound to save.
        default: throw Exception(std::string("Nothing to export from ") + KindName(file.kind) + " files.");
    }
}

}  // namespace

}  // namespace datakit::inspect

DATAKIT_COMMAND(export,
                "export [--plain] [--as=KIND] [--entry=NAME] [--data=FOLDER] [--id=N] [--frame=N|--strip] [--list=F.gfxl] "
                "[--map] FILE [OUT]",
                "a sprite frame or strip (GFX, GFXL with --id), a font's glyph sheet, a background, a scenario's "
                "or a save's thumbnail, or (--map) its whole map as the game draws it without fog to PNG; a "
                "sound (AUDX, WAV, MP3, AUDL with --id) to a WAVE file; doodle prototypes (--as=doodles) as entry "
                "lines, with --list a PNG of each one's frame 0; a scenario book's text (--as=book) as its runs",
                datakit::inspect::RunExport);
