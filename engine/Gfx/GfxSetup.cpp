/*
 * Sets up the drawing state from the display framework, fills rectangles on surfaces and bitmaps,
 * and moves 32-bit ARGB pictures into textures. GfxInit first settles DisplayIs565, which
 * GfxFillRect reads, then picks a format through TextureFormatChooser, fills a test texture with
 * UploadARGB and reads back one pixel to settle TexelOffset. Format choice and the compressed
 * upload path both search the current device's format list, which is empty without a framework or
 * device. Set-up and upload raise exceptions, while the surface fills return an HRESULT.
 */
#include "engine/Gfx/GfxSetup.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Geometry.h"
#include "engine/Gfx/Gfx_asm.h"

namespace Gfx {

// Stays at this value when GfxInit returns before its measurement.
float TexelOffset = 0.01f;
// GfxInit calls through this pointer too, so a chooser installed earlier also decides the format
// of the test texture.
TTextureFormatChooser TextureFormatChooser = ChooseTextureFormat;

// A rule scans the whole list before the next one is tried, so rule order outranks list order: a
// 32-bit alpha format wins even when a 16-bit one is listed ahead of it. The result points into
// formats and is valid only while that vector is unchanged.
const TDDPixelFormat* FindTextureFormat(const std::vector<TDDPixelFormat>& formats, bool allowCompressed) {
    auto first = [&](auto rule) -> const TDDPixelFormat* {
        for (const TDDPixelFormat& f : formats)
            if (rule(f)) return &f;
        return nullptr;
    };
    auto fourCC = [](uint32_t code) {
        return [code](const TDDPixelFormat& f) { return (f.flags & DDPF_FOURCC) && f.fourCC == code; };
    };
    if (allowCompressed) {
        if (const TDDPixelFormat* f = first(fourCC(MakeFourCC('D', 'X', 'T', '5')))) return f;
        if (const TDDPixelFormat* f = first(fourCC(MakeFourCC('D', 'X', 'T', '3')))) return f;
    }
    if (const TDDPixelFormat* f = first([](const TDDPixelFormat& f) {
            return !(f.flags & DDPF_FOURCC) && f.bitCount == 32 && (f.flags & DDPF_ALPHAPIXELS);
        }))
        return f;
    // Counting the mask's bits tells the alpha layouts apart: 0xF000 has four and passes, 0x8000
    // has one and does not.
    return first([](const TDDPixelFormat& f) {
        return !(f.flags & DDPF_FOURCC) && f.bitCount == 16 && (f.flags & DDPF_ALPHAPIXELS) &&
               std::popcount(f.alphaMask) == 4;
    });
}

HRESULT GfxFillRect(IDirectDrawSurface7* surface, int x, int y, int width, int height, uint32_t colour,
                    const RECT* clip) {
    if (width < 1 || height < 1 || !surface) return DD_OK;
    // The conversion happens here, so callers pass 5-6-5 on every display; a colour converted
    // beforehand would be shifted twice on a 5-5-5 one.
    if (!DisplayIs565) colour = Pixel565To555(colour);
    TDDSurfaceDesc desc;
    if (HRESULT hr = surface->GetSurfaceDesc(desc); hr != DD_OK) return hr;
    RECT target = MakeRect(x, y, width, height);
    // DirectDraw rejects a blit whose rectangle leaves the surface, so the target is cut down
    // first; an empty remainder counts as success.
    if (!Intersect(target, RECT{0, 0, int32_t(desc.width), int32_t(desc.height)})) return DD_OK;
    if (clip && !Intersect(target, *clip)) return DD_OK;
    TDDBltFx fx;
    fx.fillColor = colour;
    return surface->Blt(&target, static_cast<IDirectDrawSurface7*>(nullptr), nullptr, DDBLT_COLORFILL, &fx);
}

HRESULT GfxFrameRect(IDirectDrawSurface7* surface, int x, int y, int width, int height, uint32_t colour,
                     const RECT* clip) {
    if (width < 1 || height < 1) return DD_OK;
    // The right and bottom edges lie inside the rectangle: x = 10 with width 5 puts the right edge
    // at column 14. The sum is taken in 64 bits so that it cannot wrap.
    const int right = Clamp32(int64_t(x) + width - 1);
    const int bottom = Clamp32(int64_t(y) + height - 1);
    // A failing edge does not stop the others, and the last failure is what the caller gets.
    // Corners are filled twice, which an opaque fill does not show.
    HRESULT hr = GfxFillRect(surface, x, y, width, 1, colour, clip);
    if (HRESULT r = GfxFillRect(surface, x, bottom, width, 1, colour, clip); r != DD_OK) hr = r;
    if (HRESULT r = GfxFillRect(surface, x, y, 1, height, colour, clip); r != DD_OK) hr = r;
    if (HRESULT r = GfxFillRect(surface, right, y, 1, height, colour, clip); r != DD_OK) hr = r;
    return hr;
}

void FillBitmapRect(TBitmap& bitmap, const RECT& rect, uint32_t colour, const RECT* clip) {
    RECT r = rect;
    if (!Intersect(r, RECT{0, 0, bitmap.Width(), bitmap.Height()})) return;
    if (clip && !Intersect(r, *clip)) return;
    const int size = bitmap.BytesPerPixel();
    const uint32_t value = size == 2 ? (colour & 0xFFFF) : Pixel565ToColor(colour);
    // The colour is laid out low byte first; the copy below takes only as many bytes as a pixel
    // has, so one buffer serves 2, 3 and 4 bytes.
    uint8_t pixel[4];
    for (int i = 0; i < 4; ++i) pixel[i] = uint8_t(value >> (8 * i));
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* p = bitmap.ScanLine(y) + size_t(r.left) * size;
        for (int x = r.left; x < r.right; ++x, p += size) std::memcpy(p, pixel, size_t(size));
    }
}

int WordLength(const char* text) {
    int n = 0;
    if (!text) return 0;
    while (text[n] != '\0' && text[n] != ' ' && text[n] != '\n' && text[n] != '\r') ++n;
    return n;
}

void GfxDone() {}

namespace {

// Falls back to a static empty list, so callers can search the result without testing for a
// missing framework or device.
const std::vector<TDDPixelFormat>& DeviceTextureFormats() {
    static const std::vector<TDDPixelFormat> none;
    const D3DFrame::TD3DFramework* fw = D3DFrame::D3DFramework;
    const D3DFrame::TD3DDeviceInfo* device = fw ? fw->CurrentDeviceInfo() : nullptr;
    return device ? device->textureFormats : none;
}

// format is written only on success; when the exception is raised it keeps its old contents.
void Choose(TDDPixelFormat& format, bool allowCompressed) {
    const TDDPixelFormat* found = FindTextureFormat(DeviceTextureFormats(), allowCompressed);
    if (!found) throw Exception("No valid textures enumerated.");
    format = *found;
}

}  // namespace

void ChooseTextureFormat(TDDPixelFormat& format) { Choose(format, true); }
void ChooseAlphaTextureFormat(TDDPixelFormat& format) { Choose(format, false); }

// Paints a white 40 x 40 square in the back buffer's corner, draws a black textured quad of the
// same size over it and looks at pixel (0, 0): black means the quad covered it, white means
// rasterisation began one pixel later.
void GfxInit() {
    D3DFrame::TD3DFramework* fw = D3DFrame::D3DFramework;
    // Set before the early return, so the fills know the layout even when there is no 3D device to
    // measure with.
    DisplayIs565 = !fw || D3DFrame::IsPixelFormat565(fw->CurrentMode());
    // The measurement needs the 3D device on the back buffer.
    if (!fw || !fw->Device() || !fw->BackBuffer()) return;
    const D3DDevicePtr& device = fw->Device();
    const DDSurfacePtr& back = fw->BackBuffer();
    // This blit bypasses GfxFillRect, so white has to be put into the display's layout here.
    const uint32_t white = DisplayIs565 ? 0xFFFF : Pixel565To555(0xFFFF);

    TDDPixelFormat format;
    TextureFormatChooser(format);
    DDSurfacePtr texture = fw->CreateTexture(40, 40, 0, &format);
    // Alpha is full, so under the source-alpha blending set below a covered pixel turns entirely
    // black.
    const std::vector<uint32_t> black(40 * 40, 0xFF000000);
    UploadARGB(texture.get(), black.data(), 40, 40);

    device->BeginScene();
    fw->ClearBackBuffer();
    RECT corner{0, 0, 40, 40};
    TDDBltFx fx;
    fx.fillColor = white;
    back->Blt(&corner, static_cast<IDirectDrawSurface7*>(nullptr), nullptr, DDBLT_COLORFILL, &fx);

    TDDSurfaceDesc td;
    texture->GetSurfaceDesc(td);
    // Scaled by the texture's real size, which may exceed the request: in a 64-texel texture, 40
    // texels end at 0.625.
    const float u = 40.0f / float(td.width), v = 40.0f / float(td.height);
    const TD3DTLVertex quad[4] = {QuadVertex(0, 0, 0, 0), QuadVertex(40, 0, u, 0), QuadVertex(40, 40, u, v),
                                  QuadVertex(0, 40, 0, v)};
    device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    fw->SetTexture(texture, 0);
    device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, quad, 4, 0);
    device->EndScene();

    TexelOffset = -0.01f;
    TDDSurfaceDesc lock;
    if (HRESULT hr = back->Lock(nullptr, lock, DDLOCK_WAIT); hr != DD_OK)
        throw EDirectXError("Surface lock failed.", hr);
    uint16_t topLeft;
    std::memcpy(&topLeft, lock.surface, 2);
    if (topLeft != 0) TexelOffset = -0.51f;  // the quad missed the top-left pixel
    // The surface must be unlocked before the clear below can draw on it.
    back->Unlock(nullptr);

    fw->ClearBackBuffer();
    // The stage cache holds a reference: unbind so that the texture really goes.
    fw->SetTexture(nullptr, 0);
}

namespace {
// Writes the picture into a locked 16- or 32-bit target.
HRESULT UploadARGBInto(IDirectDrawSurface7& target, const void* pixels, int width, int height) {
    TDDSurfaceDesc desc;
    if (target.Lock(nullptr, desc, DDLOCK_WAIT) != DD_OK) throw Exception("Surface lock failed.");
    const TDDPixelFormat& f = desc.pixelFormat;
    // Without the alpha flag the mask is passed as 0, which makes ConvertARGBSpan leave that
    // channel out.
    const TPixelMasks masks{int(f.bitCount), f.redMask, f.greenMask, f.blueMask,
                            (f.flags & DDPF_ALPHAPIXELS) ? f.alphaMask : 0};
    const size_t bytesPerPixel = f.bitCount / 8;
    const size_t rowBytes = size_t(desc.width) * bytesPerPixel;
    // A picture larger than the target is cropped at the right and bottom; a negative size counts
    // as 0, so everything is cleared.
    const int rows = int(std::min<int64_t>(std::max(height, 0), desc.height));
    const int columns = int(std::min<int64_t>(std::max(width, 0), desc.width));
    auto* dst = static_cast<uint8_t*>(desc.surface);
    const auto* src = static_cast<const uint8_t*>(pixels);
    for (uint32_t y = 0; y < desc.height; ++y, dst += desc.pitch) {
        size_t done = 0;
        if (int(y) < rows && columns > 0 && (bytesPerPixel == 2 || bytesPerPixel == 4)) {
            // Source rows are stepped by the full width, not by columns, so a cropped picture
            // still starts each row at the right pixel.
            ConvertARGBSpan(src + size_t(y) * size_t(width) * 4, dst, columns, masks);
            done = size_t(columns) * bytesPerPixel;
        }
        // Clears what the picture did not reach: a 40-pixel row in a 64-pixel, 16-bit target has
        // done = 80 and 48 bytes zeroed. Rows below the picture, and targets of another depth,
        // have done = 0 and are cleared whole.
        std::memset(dst + done, 0, rowBytes - done);
    }
    return target.Unlock(nullptr);
}
}  // namespace

}  // namespace Gfx

void UploadARGB(IDirectDrawSurface7* texture, const void* pixels, int width, int height) {
    TDDSurfaceDesc desc;
    if (!texture || texture->GetSurfaceDesc(desc) != DD_OK) throw Exception("Surface lock failed.");
    if (!(desc.pixelFormat.flags & DDPF_FOURCC)) {
        Gfx::UploadARGBInto(*texture, pixels, width, height);
        return;
    }
    // A compressed texture: convert through a 32-bit system-memory surface.
    const TDDPixelFormat* argb = nullptr;
    for (const TDDPixelFormat& f : Gfx::DeviceTextureFormats())
        if (!(f.flags & DDPF_FOURCC) && f.bitCount == 32 && (f.flags & DDPF_ALPHAPIXELS)) {
            argb = &f;
            break;
        }
    if (!argb || !D3DFrame::D3DFramework) throw Gfx::EGraphicsError("32 ARGB format not found!");
    TDDSurfaceDesc temp;
    temp.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    // Matching the texture's size keeps the blit from stretching and carries the zeroed margin
    // along.
    temp.width = desc.width;
    temp.height = desc.height;
    temp.pixelFormat = *argb;
    temp.caps.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    DDSurfacePtr surface = D3DFrame::D3DFramework->CreateSurface(temp);
    Gfx::UploadARGBInto(*surface, pixels, width, height);
    // The blit does the compression, from plain ARGB into the texture's own format.
    texture->Blt(nullptr, surface, nullptr, DDBLT_WAIT, nullptr);
}
