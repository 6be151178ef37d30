/*
 * Cuts a picture into square tiles and writes them behind a header that gives the number of
 * columns and rows. Each tile is encoded on its own by EncodeGfx and appended row by row.
 */
#include "tools/kit/BackgroundWriter.h"

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace kit {

namespace {
constexpr int kTile = 160;
}

std::vector<uint8_t> EncodeBackground(const TArgbImage& picture, uint32_t id) {
    if (picture.Width <= 0 || picture.Height <= 0) throw Exception("A background needs a picture of at least one pixel.");
    // Rounds up to whole tiles: 320 pixels give 2 columns, 321 give 3. The 64-bit sum cannot
    // overflow for widths near the int limit.
    const int64_t columns = (int64_t(picture.Width) + kTile - 1) / kTile;
    const int64_t rows = (int64_t(picture.Height) + kTile - 1) / kTile;
    // The counts are stored as signed 16-bit values.
    if (columns > 32767 || rows > 32767) throw Exception("A background has at most 32767 tiles a side.");
    TMemoryStream out;
    out.WriteU32(id);
    out.WriteBuffer("BCKG", 4);
    out.WriteI16(int16_t(columns));
    out.WriteI16(int16_t(rows));
    const uint8_t reserved[8] = {};
    out.WriteBuffer(reserved, 8);
    TGfxOptions options;  // raw 16-bit, no key
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < columns; ++c) {
            TArgbImage tile(kTile, kTile, 0xFF000000);
            for (int y = 0; y < kTile; ++y)
                for (int x = 0; x < kTile; ++x) {
                    const int64_t px = c * kTile + x, py = r * kTile + y;
                    // Pixels past the picture's edge keep the tile's opaque black; copied ones are
                    // made opaque too.
                    if (px < picture.Width && py < picture.Height)
                        tile.At(x, y) = picture.At(int(px), int(py)) | 0xFF000000;
                }
            const std::vector<uint8_t> record = EncodeGfx(tile, options);
            out.WriteBuffer(record.data(), int64_t(record.size()));
        }
    return out.Bytes();
}

}  // namespace kit
