// Whole headless frames of the city screen against stored reference pictures
// (tests/ui/game/references, see ReferenceFrames.h): the overview with the
// garrison expanded, each merchant page with the hero selected and its rows
// in the colours of what the hero knows and may learn, and a drag with the
// face under the pointer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/ui/frontend/ReferenceFrames.h"
#include "tests/ui/game/CityFixture.h"
#include "world/Unit.h"

namespace {

using namespace citytest;

struct CityFrames : City {
    void ExpectFrame(const std::string& name) {
        Clear();
        Main::WindowSystem->Draw(Back());
        menutest::ExpectReferenceFrame(Pixels(), OST_PORTRAIT_REFERENCES, name);
    }
};

TEST_F(CityFrames, EachViewMatchesItsReference) {
    struct Case {
        const char* name;
        std::function<void()> show;
    };
    auto page = [&](int32_t slot) {
        return [this, slot] {
            TUnit* hero = Unit("hero");
            GameData::TUnitStats& e = hero->Effective;
            // The mage's two spells: one known, one to learn; the skill and
            // the ability allowed but out of reach of level 1.
            e.SpellsAllowed = GameData::MaskBit(1) | GameData::MaskBit(2);
            e.SpellsKnown = GameData::MaskBit(1);
            e.SkillsAllowed = GameData::MaskBit(5) | GameData::MaskBit(45);
            e.SkillsKnown = 0;
            e.LEVEL = 1;
            window->SelectMerchant(slot);
        };
    };
    const Case cases[] = {
        {"city-overview",
         [&] {
             window->DefendersExpanded = true;
             window->LayoutGrids();
             window->Refresh();
         }},
        {"city-inn", page(Main::cpInn)},
        {"city-mage", page(Main::cpMage)},
        {"city-battle-master", page(Main::cpBattleMaster)},
        {"city-herbalist", page(Main::cpHerbalist)},
        {"city-drag",
         [&] {
             // The second unit of the group held 100 pixels up and right of its cell.
             const POINT from = Visiting(1);
             Press(from.x, from.y);
             Mouse(WM_MOUSEMOVE, from.x + 100, from.y - 100, MK_LBUTTON);
             ASSERT_TRUE(window->Dragging());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(kAllMerchants);
        // The pointer where nothing lights up.
        Mouse(WM_MOUSEMOVE, 5, 300);
        c.show();
        ExpectFrame(c.name);
        if (window->Dragging()) Release(5, 300);
    }
}

}  // namespace
