/*
 * Turns drawn pictures into encoded graphics bytes, singly or as a list under one ID, with each
 * picture's Alpha flag choosing between kept and on-or-off transparency.
 */
#include "tools/sampledata/SpriteFile.h"

#include <set>

#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "tools/kit/GfxWriter.h"

namespace sampledata {

std::vector<uint8_t> EncodeSprite(const TPicture& picture) {
    kit::TGfxOptions options;
    options.Id = uint32_t(picture.Id);
    options.Animation = picture.Animation;
    options.HotX = picture.HotX;
    options.HotY = picture.HotY;
    if (picture.Alpha) {
        options.AlphaMode = 0xFF;
        options.Compression = picture.Animation == 0 ? 3 : 0;
    } else {
        options.Compression = 2;
        options.UseKey = true;
        options.KeyColor = 0xFF00FF;
    }
    std::vector<kit::TArgbImage> frames;
    for (const TCanvas& canvas : picture.Frames) {
        kit::TArgbImage image(canvas.Width(), canvas.Height());
        // One flat index serves both buffers, so the canvas must hold its pixels in the same order
        // and number as the image.
        for (size_t i = 0; i < image.Pixels.size(); ++i) {
            // The cut for keyed sprites is at alpha 0x80: 0x60FF0000 becomes 0, while 0x80FF0000
            // becomes 0xFFFF0000, fully opaque with its colour unchanged.
            uint32_t c = canvas.Pixels()[i];
            // A keyed sprite has no partial transparency: each pixel is drawn or not.
            image.Pixels[i] = picture.Alpha ? c : (c >> 24) < 0x80 ? 0 : (c | 0xFF000000);
        }
        frames.push_back(std::move(image));
    }
    return kit::EncodeGfxFrames(frames, options);
}

std::vector<uint8_t> EncodeSpriteList(int32_t listId, const std::vector<TPicture>& pictures) {
    std::set<int32_t> ids;
    std::vector<std::vector<uint8_t>> records;
    for (const TPicture& p : pictures) {
        // insert reports false for an ID already in the set, so a repeat throws before that
        // picture is encoded and no partial list is returned.
        if (!ids.insert(p.Id).second) throw Exception(Format("Sprite ID %d is used twice.", int(p.Id)));
        records.push_back(EncodeSprite(p));
    }
    return kit::EncodeGfxList(listId, std::move(records));
}

}  // namespace sampledata
