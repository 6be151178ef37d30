/*
 * Draws a modal sheet with one unit's figures, active spells and skills, and finds the hint for
 * whatever lies under the mouse. SetUnit takes the unit's picture and holds it until the sheet
 * closes, another unit is set or the window is destroyed. Paint and HintAt walk the effects and
 * skills through the same two helpers, so a hint belongs to the icon or row that was drawn there.
 * Update passes the mouse position to HintAt.
 */
#include <cstdio>
#include <string>

#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "engine/DXApp/DXApp.h"
#include "platform/window/Messages.h"
#include "ui/game/GameWindows.h"
#include "ui/game/Themed.h"
#include "world/GameWide.h"
#include "world/Unit.h"

namespace Main {

namespace {

constexpr int32_t kSheetFont = 4;
constexpr int32_t kNameFont = 27;
constexpr int32_t kHintFont = 3;
constexpr int32_t kSheetWidth = 540, kSheetHeight = 560;
constexpr int32_t kIconSlots = 12, kSkillRows = 10, kIconPitch = 50, kIconSquare = 40;
constexpr int32_t kSkillEffectBase = 5000;
// Attributes in block order.
constexpr int32_t kHitPoints = 0, kHitPointsRegeneration = 1, kMana = 2, kManaRegeneration = 3, kActionPoints = 4,
                  kMoraleRegeneration = 5, kAttack = 6, kCounterattack = 7, kDefence = 8, kSight = 9;

// Picks the colour of a figure by its distance from the unit's own base. A value of 0 above a
// negative base counts as unchanged: (0, -2) gives 0, while (-3, -2) gives the first colour.
uint32_t Compare(int32_t value, int32_t base) {
    if (value < base) return ::ColorTo565(0xC00000);
    if (value > base && value != 0) return ::ColorTo565(0x0000C0);
    return 0;
}

const GameData::TSpellPrototype* SpellOfEffect(const GameData::TAfterEffect& effect) {
    // The index is tested before the lookup, and a null result tells ForEachEffectSlot to give
    // this effect no slot.
    if (!Data2::GlobalData || Data2::GlobalData->IndexOfSpellPrototype(effect.Type) < 0) return nullptr;
    return GameData::FindSpellPrototype(effect.Type);
}

// The skill rows: IDs the unit knows that have a prototype, at most ten.
template <class Visit>
void ForEachSkillRow(const GameData::TUnit& unit, Visit visit) {
    int32_t row = 0;
    // The row number advances only when a skill is visited, so skipped IDs leave no gap: a unit
    // with skills 3 and 7 fills rows 0 and 1.
    for (int32_t id = 1; id <= 64 && row < kSkillRows; ++id) {
        if (!unit.HasSkill(id) || !Data2::GlobalData || Data2::GlobalData->IndexOfSkillPrototype(id) < 0) continue;
        if (const GameData::TSkillPrototype* skill = GameData::FindSkillPrototype(id)) visit(row++, id, *skill);
    }
}

// The effect slots: effects made by spells, at most twelve.
template <class Visit>
void ForEachEffectSlot(const GameData::TUnit& unit, Visit visit) {
    int32_t slot = 0;
    for (const GameData::TAfterEffect& effect : unit.AfterEffects) {
        // Effects without a spell use up no slot. The walk ends once twelve slots are filled, so a
        // thirteenth spell is neither drawn nor hinted.
        if (slot >= kIconSlots) break;
        if (const GameData::TSpellPrototype* spell = SpellOfEffect(effect)) visit(slot++, effect, *spell);
    }
}

}  // namespace

TUnitDetailWindow::TUnitDetailWindow(DXWin::TDXWindowSystem* windowSystem)
    : TOSKWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre) {
    Constructing("TUnitDetailWindow");
    // The window is larger than the 540 x 560 panel painted in it, so a press beside the panel
    // closes the sheet too.
    SetSize(800, 600);
    OnKeyDown = [this](int32_t& key, DXWin::TDXShiftState) {
        if (key == VK_ESCAPE) CloseSheet();
    };
    OnMouseDown = [this](DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t, int32_t) {
        if (button == DXWin::mbLeft || button == DXWin::mbRight) CloseSheet();
    };
    OnMouseUp = [](DXWin::TDXMouseButton, DXWin::TDXShiftState, int32_t, int32_t) {};
}

// Gives the picture back when the window goes without CloseSheet. After CloseSheet the holder is
// null and nothing is released twice.
TUnitDetailWindow::~TUnitDetailWindow() { ReleaseHeldPicture(); }

void TUnitDetailWindow::ReleaseHeldPicture() {
    if (pictureHolder_) pictureHolder_->ReleasePicture();
    pictureHolder_ = nullptr;
}

void TUnitDetailWindow::SetUnit(GameData::TUnit* unit) {
    // Exactly the picture taken is given back, also when a second unit
    // comes before the sheet closed.
    ReleaseHeldPicture();
    unit_ = unit;
    if (unit_) {
        unit_->GetPicture();
        // Kept apart from unit_, which stays set after CloseSheet: a set holder is what says that
        // a picture is still to be given back. The unit must outlive this hold, because
        // ReleaseHeldPicture calls it.
        pictureHolder_ = unit_;
    }
}

void TUnitDetailWindow::CloseSheet() {
    ReleaseHeldPicture();
    EndModal(1);
    Close();
}

// Draws "current/maximum" and, for an attribute that grows, " + growth/step", with the figures
// coloured against the unit's base. Returns the width drawn in pixels, 0 without a font or a unit.
int32_t TUnitDetailWindow::DrawAttribute(IDirectDrawSurface7* surface, int32_t attribute, int32_t x, int32_t y) {
    Gfx::TFont* font = GlobalFont(kSheetFont);
    if (!font || !unit_) return 0;
    const GameData::TUnitStats& e = unit_->Effective;
    const GameData::TUnitStats& b = unit_->Base;
    // The index is the first of four neighbouring values: the current one, then the three from
    // which LevelValue works out the maximum at the unit's level.
    const int index = GameData::TUnitStats::AttributeIndex(attribute);
    const int32_t current = e.Value(index), base = e.Value(index + 1), delta = e.Value(index + 2),
                  step = e.Value(index + 3);
    const int32_t max = GameData::TUnitStats::LevelValue(e.Value(index + 1), e.Value(index + 2), e.Value(index + 3), e.LEVEL);
    const int32_t baseMax =
        GameData::TUnitStats::LevelValue(b.Value(index + 1), b.Value(index + 2), b.Value(index + 3), b.LEVEL);
    (void)base;
    const int32_t start = x;
    // Moves x on by the width of the text, so the pieces join up in the order of the calls.
    auto piece = [&](const std::string& text, uint32_t colour) {
        font->DrawText(surface, x, y, text, colour);
        x += font->MaxLineWidth(text);
    };
    piece(std::to_string(current), Compare(current, b.Value(index)));
    piece("/", 0);
    piece(std::to_string(max), Compare(max, baseMax));
    // A positive base growth is enough to show this part, so that a growth lost to effects stays
    // visible: base 2 and effective 0 draw " + 0" in the colour for a lowered value.
    if ((delta > 0 || b.Value(index + 2) > 0) && step > 0) {
        piece(" + ", 0);
        piece(std::to_string(delta), Compare(delta, b.Value(index + 2)));
        piece("/", 0);
        piece(std::to_string(step), Compare(step, b.Value(index + 3)));
    }
    return x - start;
}

void TUnitDetailWindow::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    const int32_t x0 = PanelX, y0 = PanelY;
    if (Gfx::TSprite* background = GlobalSprite(kSheetBackgroundSprite))
        background->DrawStretched(surface, 0, RECT{x0, y0, x0 + kSheetWidth, y0 + kSheetHeight});
    Gfx::TFont* font = GlobalFont(kSheetFont);
    if (unit_ && font) {
        GameData::TUnit& u = *unit_;
        const GameData::TUnitStats& e = u.Effective;
        if (u.Picture) u.Picture->Draw(surface, 0, x0 + 75, y0 + 95);
        // The frame's hot spot is laid on the picture's corner at (75, 95): a hot spot of (5, 5)
        // would put the frame at (70, 90).
        if (Gfx::TSprite* frame = GlobalSprite(kSheetPictureFrameSprite))
            frame->Draw(surface, 0, x0 + 75 - frame->HotSpotX(), y0 + 95 - frame->HotSpotY());
        Gfx::DrawTextCentered(GlobalFont(kNameFont), surface, x0 + 270, y0 + 30, std::string(u.Name), 0);

        const int32_t labelX = x0 + 325, valueX = x0 + 415, indentX = x0 + 335;
        auto label = [&](int32_t x, int32_t y, const char* text) { font->DrawText(surface, x, y, text, 0); };
        label(labelX, y0 + 75, "Level:");
        font->DrawText(surface, valueX, y0 + 75, std::to_string(e.LEVEL), 0);
        label(labelX, y0 + 91, "Experiences:");
        char text[64];
        std::snprintf(text, sizeof text, "%d (%d)", e.EXPERIENCES, e.ExperienceForLevel(int32_t(e.LEVEL) + 1));
        font->DrawText(surface, valueX, y0 + 91, text, 0);
        // The row helpers below share this y and move it down, so the order of their calls is the
        // order on the sheet.
        int32_t y = y0 + 123;
        auto row = [&](const char* name, int32_t attribute) {
            label(labelX, y, name);
            DrawAttribute(surface, attribute, valueX, y);
            y += 16;
        };
        auto regeneration = [&](int32_t current, int32_t attribute) {
            // A regeneration of 0 or less takes no line, and the rows below it move up by 16
            // pixels.
            if (current <= 0) return;
            label(indentX, y, "regeneration");
            DrawAttribute(surface, attribute, valueX, y);
            y += 16;
        };
        row("Hit Points:", kHitPoints);
        regeneration(e.HPREGENERATE, kHitPointsRegeneration);
        row("Action Points:", kActionPoints);
        row("Mana:", kMana);
        regeneration(e.MANAREGENERATE, kManaRegeneration);
        label(labelX, y, "Morale:");
        std::snprintf(text, sizeof text, "%d/%d", e.MORALE, GameData::GameRule(Data2::MaxMorale));
        font->DrawText(surface, valueX, y, text, 0);
        y += 16;
        regeneration(e.MORALEREGENERATE, kMoraleRegeneration);
        // Leaves one blank line between the morale block and the fighting figures.
        y += 16;
        row("Sight:", kSight);
        row("Attack:", kAttack);
        row("Counterattack:", kCounterattack);
        row("Defense:", kDefence);

        label(x0 + 40, y0 + 350, "Active spells:");
        const RECT icons{x0 + 40, y0 + 350, x0 + 270, y0 + 535};
        ForEachEffectSlot(u, [&](int32_t slot, const GameData::TAfterEffect& effect, const GameData::TSpellPrototype& spell) {
            const int32_t ix = x0 + 40 + (slot % 4) * kIconPitch, iy = y0 + 370 + (slot / 4) * kIconPitch;
            // GlobalData needs no test here, since SpellOfEffect returns no spell without it.
            Gfx::TSprite* icon = Data2::GlobalData->SpriteListD.FindLoaded(spell.IconSpriteID);
            // Without a loaded icon the count aligns to the slot's square.
            const int32_t w = icon ? icon->Width() : kIconSquare, h = icon ? icon->Height() : kIconSquare;
            if (icon) icon->Draw(surface, 0, ix, iy, &icons);
            std::snprintf(text, sizeof text, "(%d)", effect.TurnsLeft);
            font->DrawText(surface, ix + w - font->MaxLineWidth(text), iy + h - font->TextHeight(text), text, 0, &icons);
        });
        label(x0 + 270, y0 + 350, "Skills/artifacts:");
        const RECT skills{x0 + 270, y0 + 350, x0 + 520, y0 + 535};
        ForEachSkillRow(u, [&](int32_t r, int32_t id, const GameData::TSkillPrototype& skill) {
            AnsiString line = skill.Name;
            int position = -1;
            // The first effect of type 5000 + skill ID supplies the turns left, so skill 12 looks
            // for type 5012.
            for (const GameData::TAfterEffect& effect : u.AfterEffects)
                if (effect.Type == kSkillEffectBase + id) {
                    std::snprintf(text, sizeof text, " (%d)", effect.TurnsLeft);
                    // Taken before the count is appended, one past the name's length: "Aim" gives
                    // 4. It stays -1 for a skill without a count.
                    position = int(line.size()) + 1;
                    line += text;
                    break;
                }
            font->FitWidth(line, 250, position);
            font->DrawText(surface, x0 + 270, y0 + 370 + r * 16, line, 0, &skills);
        });
    }
    TOSKWindow::Paint(surface, rect);
}

AnsiString TUnitDetailWindow::HintAt(int32_t x, int32_t y) const {
    if (!unit_) return AnsiString();
    const int32_t x0 = PanelX, y0 = PanelY;
    AnsiString hint;
    ForEachEffectSlot(*unit_, [&](int32_t slot, const GameData::TAfterEffect&, const GameData::TSpellPrototype& spell) {
        const int32_t ix = x0 + 40 + (slot % 4) * kIconPitch, iy = y0 + 370 + (slot / 4) * kIconPitch;
        // The walk cannot be stopped early, so the test for an empty hint keeps the first hit. The
        // sensitive square is 40 x 40 whatever the icon's size, which leaves 10 pixels without a
        // hint between slots.
        if (hint.empty() && x >= ix && x < ix + kIconSquare && y >= iy && y < iy + kIconSquare)
            hint = AnsiString(spell.Name) + "\n" + spell.Description;
    });
    if (!hint.empty()) return hint;
    Gfx::TFont* font = GlobalFont(kSheetFont);
    if (!font) return hint;
    ForEachSkillRow(*unit_, [&](int32_t r, int32_t, const GameData::TSkillPrototype& skill) {
        const int32_t sx = x0 + 270, sy = y0 + 370 + r * 16;
        // The name is measured without its count, so the pointer over " (3)" finds nothing. The
        // area is 14 pixels high in rows of 16.
        if (hint.empty() && x >= sx && x < sx + font->MaxLineWidth(skill.Name) && y >= sy && y < sy + 14)
            hint = AnsiString(skill.Name) + "\n" + skill.Description;
    });
    return hint;
}

void TUnitDetailWindow::Update() {
    const int32_t mx = DXApp::Application ? DXApp::Application->MouseX : 0;
    const int32_t my = DXApp::Application ? DXApp::Application->MouseY : 0;
    AnsiString hint = HintAt(mx, my);
    // Wrapped before the comparison because Hint holds wrapped text; comparing the raw text would
    // find a long hint changed at each update.
    if (Gfx::TFont* font = GlobalFont(kHintFont)) hint = font->WrapText(300, hint);
    if (hint != Hint) Hint = hint;
    TDXGroup::Update();
}

}  // namespace Main
