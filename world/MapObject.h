// Map objects: everything that stands on the map (decorations, groups,
// cities, buildings, drawings, corpses, animations). The scenario keeps them
// in one owning list in draw order and reaches each through the virtual
// operations below. Also the square and pixel helpers of the whole game.
//
// Map squares are 40 x 40 pixels. An object's position is the map pixel of
// its sprite's hot spot; its square is (x / 40, y / 40), truncating.
//
// Record (the start of every map object's record), little-endian: ID i32,
// kind i16, x i16, y i16, layer i16 (12 bytes). Name, selection and drawing
// state are not stored.
#pragma once

#include <cstdint>

#include "engine/Data/DataObject.h"
#include "engine/Gfx/Sprite.h"
#include "platform/Strings.h"
#include "platform/display/Direct3D.h"

namespace GameData {

class TScenario;

// Where a map object's sprites go: a display surface, or a class-library
// bitmap of 16-bit pixels (the bitmap forms of the drawing slots, which the
// game itself never calls).
struct TDrawTarget {
    IDirectDrawSurface7* Surface = nullptr;
    TBitmap* Bitmap = nullptr;
    void Draw(Gfx::TSprite& sprite, int32_t frame, int32_t x, int32_t y, const RECT* clip) const;
};

enum TMapObjectKind : int16_t {
    mokNone = 0,
    mokDoodle = 1,
    mokGroup = 2,
    mokBuilding = 3,
    mokDrawing = 4,
    mokCorpse = 5,
    mokCity = 6,
    mokAnimation = 7,
    mokLocation = 8,  // only the base of cities and buildings
    mokNaturalCorpse = 9,
};

inline constexpr int32_t kSquareSize = 40;
inline constexpr int16_t kDefaultLayer = 10;
inline constexpr int32_t kMapObjectRecordSize = 12;

class TMapObject : public Data::TDataObject {
public:
    explicit TMapObject(TScenario* scenario);
    ~TMapObject() override = default;
    TMapObject(const TMapObject&) = delete;
    TMapObject& operator=(const TMapObject&) = delete;

    // The record; reading checks that the stored kind is this object's
    // ("Invalid data." otherwise).
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Position (0, 0) and layer 10; name, kind and selection stay.
    void Clear() override;

    // What the object shows (null: nothing to draw) and which frame.
    virtual Gfx::TSprite* GetSprite() const = 0;
    virtual int32_t GetFrame() const { return 0; }
    // Adds the object's change to the scenario's runtime height and move-cost
    // layers (nothing in the base).
    virtual void StampOnMap() {}
    // The per-update step of the scenario tick (nothing in the base).
    virtual void Update() {}
    // Map-pixel rectangles: the object's bounds (its sprite rectangle) and
    // its selection marker's (its bounds).
    virtual RECT GetBounds() const;
    virtual RECT GetMarkerBounds() const;
    // Inside GetBounds, left and top inclusive.
    virtual bool HitTest(int32_t x, int32_t y) const;
    // Drawing onto a surface: (viewX, viewY) is the map pixel shown at the
    // clip rectangle's top-left corner. Draw shows the sprite frame; DrawUnder
    // what lies under the object, DrawOver what lies over every object
    // (nothing in the base). Each has a form drawing into a bitmap.
    virtual void DrawToBitmap(TBitmap& bitmap, int32_t viewX, const RECT& clip, int32_t viewY);
    virtual void Draw(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY);
    virtual void DrawUnderToBitmap(TBitmap& bitmap, int32_t viewX, const RECT& clip, int32_t viewY) {}
    virtual void DrawUnder(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) {}
    virtual void DrawOverToBitmap(TBitmap& bitmap, int32_t viewX, const RECT& clip, int32_t viewY) {}
    virtual void DrawOver(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) {}
    virtual void Select() { Selected = 1; }
    virtual void Deselect() { Selected = 0; }

    // The sprite's rectangle around the hot spot (all 0 without a sprite).
    RECT GetSpriteRect() const;
    // GetSpriteRect, joined with the marker bounds when the object is selected
    // or a group.
    RECT GetDrawBounds() const;
    bool IntersectsRect(const RECT& rect) const;
    // What a drawing of the object is judged by: its draw bounds, frame and
    // sprite, worked out together (one look at the sprite).
    struct TDrawState {
        RECT Bounds{};
        int32_t Frame = 0;
        Gfx::TSprite* Sprite = nullptr;
    };
    TDrawState GetDrawState() const;
    // Redraw bookkeeping of the map view's incremental drawing, from the
    // state as it is now or as a drawing has just worked it out.
    void RememberDrawState() { RememberDrawState(GetDrawState()); }
    void RememberDrawState(const TDrawState& state);
    bool NeedsRedraw() const { return NeedsRedraw(GetDrawState()); }
    bool NeedsRedraw(const TDrawState& state) const;
    // The object has a scenario and its square lies on the map.
    bool IsOnMap() const;
    int32_t SquareX() const { return X / kSquareSize; }
    int32_t SquareY() const { return Y / kSquareSize; }

    int16_t Kind = mokNone;
    int16_t X = 0, Y = 0;
    AnsiString Name;
    uint8_t Selected = 0;
    TScenario* Scenario;
    RECT LastDrawnBounds{};
    int32_t LastDrawnFrame = 0;
    Gfx::TSprite* LastDrawnSprite = nullptr;
    uint8_t LastDrawnSelected = 0;
    // Whether the map view showed it then (the scenario keeps this one).
    uint8_t LastDrawnShown = 0;
    // Set by whoever changes what the object shows without changing its
    // bounds, frame, sprite or selection.
    uint8_t RedrawFlag = 0;
    int16_t Layer = kDefaultLayer;

protected:
    // GetSpriteRect and GetDrawBounds with the object's sprite already looked up.
    RECT SpriteRectOf(const Gfx::TSprite* sprite) const;
    RECT DrawBoundsOf(const Gfx::TSprite* sprite) const;
    // The sprite frame, when the object reaches the view.
    void DrawSprite(const TDrawTarget& target, int32_t viewX, const RECT& clip, int32_t viewY);
};

// The centre pixel of a square.
void SquareToPixel(int32_t squareX, int32_t squareY, int32_t& pixelX, int32_t& pixelY);
// Each coordinate v becomes v - (v rem 40) + 20 (truncating remainder, so a
// negative coordinate snaps towards zero).
void SnapToSquareCentre(int32_t& x, int32_t& y);
bool IsSquareCentre(int32_t x, int32_t y);

}  // namespace GameData
