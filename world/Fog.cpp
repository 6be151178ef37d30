/*
 * Keeps one side's fog bytes up to date and derives the small map and the fog-edge tiles from
 * them. CollectSources gathers groups and areas into two lists; Recompute dims the old sight and
 * then walks those lists, so they have to be filled beforehand and their objects must still exist.
 * Sight, areas and drawing all work through Grid(), a view on Visibility and not a copy, so
 * whatever they write lands in the fog itself. The edge tiles depend on a square's neighbours as
 * well as on its own byte.
 */
#include "world/Fog.h"

#include "engine/Gfx/Sprite.h"

#include <algorithm>
#include <cstring>

#include "world/City.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Scenario.h"

namespace GameData {

TFog::TFog(TPlayer* player) : Player(player), Scenario(player->Scenario) {
    Width = Scenario->Width;
    Height = Scenario->Height;
    try {
        Visibility.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), fsUnknown);
        Work.Resize(Width, Height);
        Minimap = std::make_unique<Gfx::TSprite>();
        Minimap->Create(Width, Height, 0xFF20);
    } catch (const std::exception&) {
        throw Exception("Cannot construct TFog object!");
    }
}

TFog::~TFog() = default;

// Takes over the bytes alone; player, source lists and picture stay as they are. A source that is
// no fog, or one with another number of squares, goes to the base class.
void TFog::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TFog*>(&source);
    if (!other || other->Visibility.size() != Visibility.size()) {
        Data::TDataObject::Assign(source);
        return;
    }
    Visibility = other->Visibility;
}

// No length precedes the bytes, so the fog must have been built for the same map size as the saved
// one, or the rest of the stream is read out of step.
void TFog::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    if (!Visibility.empty()) stream.ReadBuffer(Visibility.data(), static_cast<int64_t>(Visibility.size()));
}

void TFog::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    if (!Visibility.empty()) stream.WriteBuffer(Visibility.data(), static_cast<int64_t>(Visibility.size()));
}

void TFog::Clear() { std::fill(Visibility.begin(), Visibility.end(), fsUnknown); }

uint8_t TFog::GetState(int32_t x, int32_t y, uint8_t fallback) const { return Grid().Get(x, y, fallback); }

void TFog::SetState(int32_t x, int32_t y, uint8_t state) { Grid().Set(x, y, state); }

// ---- sight ---------------------------------------------------------------------

void TFog::CollectSources() {
    ClearSources();
    for (int32_t i = 0; i < Scenario->MapObjects.Count(); ++i) {
        auto* group = dynamic_cast<TGroup*>(Scenario->MapObjects[i]);
        if (!group) continue;
        const uint8_t relation = Player->GetRelationToGroup(group);
        if (relation == prSelf || relation == prAllied) SourceGroups.Add(group);
    }
    for (int32_t i = 0; i < Player->KeptVisibleAreas.Count(); ++i) SourceAreas.Add(Player->KeptVisibleAreas[i]);
    // The sight squares of every city the side can see into.
    for (int32_t i = 0; i < Scenario->MapObjects.Count(); ++i) {
        auto* city = dynamic_cast<TCity*>(Scenario->MapObjects[i]);
        // The list takes pointers to non-const areas. The cast changes nothing in the city, since
        // RevealSourceArea hands the area on as read-only.
        if (city && Player->CanSeeIntoCity(*city)) SourceAreas.Add(const_cast<TArea*>(&city->DiscoveryArea()));
    }
}

void TFog::ClearSources() {
    SourceGroups.Clear();
    SourceAreas.Clear();
}

// Dimming has to come first, or it would undo the new sight. A square still in sight goes 2, 1, 2;
// one that has dropped out of sight stays at 1.
void TFog::Recompute() {
    DimVisible();
    for (int32_t i = 0; i < SourceGroups.Count(); ++i) ComputeSight(i);
    for (int32_t i = 0; i < SourceAreas.Count(); ++i) RevealSourceArea(i);
}

void TFog::ComputeSight(int32_t sourceGroupIndex) {
    if (sourceGroupIndex < 0 || sourceGroupIndex >= SourceGroups.Count()) return;
    // A scenario whose size changed after the fog was built has heights that
    // no longer match the bytes: nothing is seen rather than read wrongly.
    if (Scenario->RuntimeHeights.size() != Visibility.size()) return;
    const TGroup* group = SourceGroups[sourceGroupIndex];
    // The walk reads the runtime heights, so doodle stamps that raise or lower a square count
    // here. They must be in place before sight is computed.
    Work.ComputeSight(Scenario->RuntimeHeights.data(), Grid(), TSightSquare{group->SquareX(), group->SquareY()},
                      group->GetSight(), TSightRules::FromGameWide());
}

bool TFog::SightStep(TSightSquare a, const TSightSquare* b, TSightSquare origin, TSightSquare t) {
    if (Scenario->RuntimeHeights.size() != Visibility.size()) return false;
    return Work.SightStep(Scenario->RuntimeHeights.data(), Grid(), a, b, origin, t, TSightRules::FromGameWide());
}

void TFog::RevealSourceArea(int32_t sourceAreaIndex) {
    if (sourceAreaIndex < 0 || sourceAreaIndex >= SourceAreas.Count()) return;
    Grid().RevealArea(*SourceAreas[sourceAreaIndex], fsVisible);
}

// ---- drawing -------------------------------------------------------------------

void TFog::UpdateMinimap() {
    if (!Minimap || Minimap->Width() != Width || Minimap->Height() != Height || Minimap->GetFrameCount() < 1) return;
    // The resident form is dropped before the pixels change and made again once they are complete,
    // so the two don't differ.
    Minimap->ReleaseResident();
    auto* pixels = reinterpret_cast<uint32_t*>(Minimap->MutableFrame(0).Pixels.data());
    // Writes the whole picture, so the group marks have to follow it.
    Grid().FillMinimap(pixels);
    for (int32_t i = 0; i < Scenario->MapObjects.Count(); ++i) {
        const auto* object = dynamic_cast<const TGroup*>(Scenario->MapObjects[i]);
        if (!object || !object->IsOnMap()) continue;
        const TPlayer* owner = Scenario->GetPlayer(object->Owner);
        const int32_t x = object->SquareX(), y = object->SquareY();
        // The fallback makes a square off the map fail this test too, so no mark is tried there.
        if (!owner || GetState(x, y, fsUnknown) != fsVisible) continue;
        MarkMinimapGroup(pixels, Width, Height, x, y, MinimapOwnerColour(owner->Colour));
    }
    Minimap->MakeResident(false);
}

void TFog::GetEdgeTiles(int32_t x, int32_t y, Gfx::TSprite*& visibleTile, Gfx::TSprite*& seenTile) const {
    int32_t visible = 0, seen = 0;
    Grid().GetEdgeTiles(x, y, visible, seen);
    // A negative number means that no visible-edge tile is needed; the seen-edge number has no
    // such case.
    visibleTile = visible < 0 ? nullptr : GameWideSprite(visible);
    seenTile = GameWideSprite(seen);
}

void TFog::GetDrawnEdgeTiles(int32_t x, int32_t y, Gfx::TSprite*& first, Gfx::TSprite*& second) const {
    int32_t visible = 0, seen = 0;
    Grid().GetEdgeTiles(x, y, visible, seen);
    DrawnEdgeTilesOf(visible, seen, first, second);
}

void TFog::GetEdgeTileRow(int32_t y, int32_t firstX, int32_t count, int32_t* visibleTiles,
                          int32_t* seenTiles) const {
    const TFogGrid grid = Grid();
    // Column x's squares in rows y - 1, y and y + 1 as bits 0, 3 and 6:
    // those visible now and those seen at least once (off the map unknown).
    auto column = [&](int64_t x, uint32_t& visible, uint32_t& seen) {
        // Positions are 64-bit so that the columns beside firstX and the rows beside y can be
        // formed without overflow, even at the ends of the 32-bit range.
        visible = seen = 0;
        if (x < 0 || x >= grid.Width) return;
        for (int64_t dy = -1; dy <= 1; ++dy) {
            const int64_t row = int64_t(y) + dy;
            if (row < 0 || row >= grid.Height) continue;
            const uint8_t state = grid.Bytes[size_t(row) * size_t(grid.Width) + size_t(x)];
            if (state == fsVisible) visible |= 1u << (3 * (dy + 1));
            if (state != fsUnknown) seen |= 1u << (3 * (dy + 1));
        }
    };
    // A window of three columns slides along the row, so each further square reads just one new
    // column.
    uint32_t visible[3], seen[3];  // columns x - 1, x, x + 1
    column(int64_t(firstX) - 1, visible[0], seen[0]);
    column(firstX, visible[1], seen[1]);
    for (int32_t i = 0; i < count; ++i) {
        column(int64_t(firstX) + i + 1, visible[2], seen[2]);
        // Shifting the columns by 0, 1 and 2 numbers the nine squares row by row, from bit 0 at
        // the upper left to bit 8 at the lower right. If only the square itself is visible, the
        // middle column holds 8 and v is 16. With all nine visible v is 0x1FF and no tile is
        // drawn.
        const uint32_t v = visible[0] | visible[1] << 1 | visible[2] << 2;
        visibleTiles[i] = v == 0x1FF ? -1 : kFirstVisibleEdgeTile + int32_t(v);
        seenTiles[i] = kFirstSeenEdgeTile + int32_t(seen[0] | seen[1] << 1 | seen[2] << 2);
        visible[0] = visible[1];
        visible[1] = visible[2];
        seen[0] = seen[1];
        seen[1] = seen[2];
    }
}

void TFog::DrawnEdgeTilesOf(int32_t visibleTile, int32_t seenTile, Gfx::TSprite*& first, Gfx::TSprite*& second) {
    first = visibleTile < 0 ? nullptr : GameWideSprite(visibleTile);
    second = GameWideSprite(seenTile);
    // Both sizes are compared because a smaller opaque tile would leave a rim of the first one
    // showing.
    if (first && second && second->HidesWhatIsUnder(0) && second->Width() >= first->Width() &&
        second->Height() >= first->Height())
        first = nullptr;
}

}  // namespace GameData
