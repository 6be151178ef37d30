// The mage's merchant list: four spell rows drawn as a frame draws them
// (shade, plates, icons, names, price, both descriptions wrapped and fitted
// to the row), beside drawing the same names and descriptions unwrapped on
// one line each (counter "x_text"). Both run in the same loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Font.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"
#include "tools/kit/GameData.h"
#include "ui/game/MerchantList.h"
#include "ui/game/Themed.h"
#include "world/Unit.h"

namespace {

// Adds one character per pass, so the text comes out exactly n long, and the same seed gives the
// same text in every run. A space falls where length plus seed leaves 6 on division by 7: seed 1
// starts "bcdef hijklm o".
std::string Words(size_t n, int seed) {
    std::string text;
    while (text.size() < n) text += (text.size() + size_t(seed)) % 7 == 6 ? ' ' : char('a' + (text.size() + size_t(seed)) % 26);
    return text;
}

void FourMageRows(benchmark::State& state) {
    kit::UseGameDisplay();
    D3DFrame::TD3DFramework* fw = D3DFrame::D3DFramework;
    DXApp::TDXApplication app;
    DXApp::Application = &app;
    auto global = std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
    Data2::GlobalData = global.get();
    std::unique_ptr<Gfx::TFont> text = fonttest::MakeFont(6, 12), names = fonttest::MakeFont(7, 13);
    global->HeldFonts[0] = text.get();
    global->HeldFonts[2] = names.get();
    global->SharedFont = names.get();
    // Spells go in as pairs, ids 1, 65, 2, 66, 3, 67, 4, 68, so row k's two spells sit at indexes
    // 2k and 2k + 1. The reference drawing below relies on this order.
    for (int k = 0; k < 4; ++k)
        for (int id : {k + 1, k + 65}) {
            GameData::TSpellPrototype spell{};
            spell.ID = int16_t(id);
            spell.Usage = id <= 64 ? 1 : 2;
            // Levels 0 to 3 against the unit's level 2 put the last pair above it.
            spell.RequiredLevel = int16_t(k);
            std::snprintf(spell.Name, sizeof spell.Name, "Spell of the %d", id);
            // The copy is unbounded: Description must hold 240 characters and the terminator.
            std::strcpy(spell.Description, Words(240, id).c_str());
            global->SpellPrototypes.Add(spell);
        }
    GameData::TUnit unit;
    unit.Effective.LEVEL = 2;
    unit.Effective.SpellsAllowed = ~uint64_t(0);
    Main::TMerchantOffers offers = {{0, 100}, {1, 200}, {2, 300}, {3, 400}};
    DXWin::TDXWindowSystem ws;
    auto* window = new Main::TOSKWindow(&ws, DXWin::cfEnabled | DXWin::cfVisible);
    auto* list = new Main::TSpellListBox(window, 725, nullptr, 4, true);
    list->SetItems(window, &offers, &unit);
    IDirectDrawSurface7* back = fw->BackBuffer().get();
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state,
            [&] {
                // Rows are 72 pixels high, from y 100 to 388; rows 1 and 2 each get one of the two
                // flags set.
                for (int32_t i = 0; i < 4; ++i)
                    list->DrawItem(back, RECT{40, 100 + i * 72, 765, 172 + i * 72}, i == 1, i == 2, i);
            },
            [&] {
                for (int32_t i = 0; i < 8; ++i) {
                    const GameData::TSpellPrototype& spell = global->SpellPrototypes[i];
                    // Two columns, 362 pixels apart (half of the list's 725), over four rows:
                    // spell 5 has x = 402 and y = 244.
                    const int32_t x = 40 + (i % 2) * 362, y = 100 + (i / 2) * 72;
                    names->DrawText(back, x + 72, y + 2, spell.Name, 0);
                    text->DrawText(back, x + 72, y + 15, spell.Description, 0);
                }
            });
    state.counters["x_text"] = paired.Ratio();
    // The fonts belong to the local pointers, which are destroyed before global, so its raw
    // pointers to them are cleared first.
    for (auto& f : global->HeldFonts) f = nullptr;
    global->SharedFont = nullptr;
    Data2::GlobalData = nullptr;
    DXApp::Application = nullptr;
}
// Each iteration runs both drawings, so the library's own timer would count the reference too.
BENCHMARK(FourMageRows)->Name("merchant list, four mage rows")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
