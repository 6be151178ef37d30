// One frame of the diary open at the middle of a conversation log of 2,000
// entries (40,000 words) beside drawing only the words its two page parts
// show (counter "x_visible"), both in the same loop: a frame must cost what
// it shows, not the whole log (counter "whole_us": the two parts drawn from
// every word of the log, clipped).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/Paired.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Font.h"
#include "platform/Streams.h"
#include "tools/kit/FontWriter.h"
#include "tools/kit/GameData.h"
#include "ui/game/Diary.h"
#include "ui/game/Game.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

// A font of 7 x 12 cells, every glyph a diagonal stripe.
std::unique_ptr<Gfx::TFont> StripedFont() {
    kit::FontImage image;
    image.Reset(16, 7, 12, 0xF81F);
    for (int c = 32; c < 256; ++c) image.widths[size_t(c)] = 7;
    // The stripe shifts with the character code, so neighbouring codes get different glyphs: for
    // 'A' (65) row 0 has pixels at x = 1 and 4 (1 + 0 + 65 = 66), row 1 at x = 0, 3 and 6.
    for (int c = 0; c < 256; ++c)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 7; ++x)
                if ((x + y + c) % 3 == 0) image.SetPixel(static_cast<unsigned char>(c), x, y, 0);
    TMemoryStream stream;
    kit::WriteFont(stream, image, 4);
    // Writing left the position at the end; the font has to be read from the start.
    stream.SetPosition(0);
    auto font = std::make_unique<Gfx::TFont>();
    font->LoadFromStream(stream);
    return font;
}

// Sets up the diary without archives: empty global data, one font made in memory and a scenario
// holding just two players. The globals point at members of this object, so only one can be in use
// at a time.
struct DiaryScreen {
    DiaryScreen() {
        kit::UseGameDisplay();
        fw = D3DFrame::D3DFramework;
        DXApp::Application = &app;
        Data2::GlobalData = global.get();
        font = StripedFont();
        // The global data gets a plain pointer while the member font keeps ownership; it is put in
        // place before Fill builds the text.
        global->HeldFonts[3] = font.get();
        Main::WindowSystem = &ws;
        Main::Game = &game;
        game.Scenario = std::make_unique<GameData::TScenario>();
        GameData::TScenario* s = game.Scenario.get();
        // Two players, because the notes go to index 1, the side on turn.
        for (int i = 0; i < 2; ++i) s->Players.Add(new GameData::TPlayer(s));
        s->PlayerOnTurn = 1;
        for (int i = 0; i < 2000; ++i)
            s->Players[1]->ConversationNotes.Add("Aldric: entry " + std::to_string(i) +
                                                 " of the long log, in which the scouts report the roads, "
                                                 "the river and the wolves of the northern woods once more.");
        diary = new Main::TDiaryDialog(&ws);
        diary->Fill(s);
        diary->SelectTab(Main::dtConversations);
        // Works on the spread that Fill and SelectTab leave, so it must follow them: 100 would
        // become 50.
        diary->Spread /= 2;
        diary->Frame = 3;  // open
    }
    ~DiaryScreen() {
        // The globals are cleared before the members they point at are destroyed.
        Main::Game = nullptr;
        Main::WindowSystem = nullptr;
        Data2::GlobalData = nullptr;
        DXApp::Application = nullptr;
    }

    D3DFrame::TD3DFramework* fw = nullptr;
    // Members are destroyed in reverse order: the game goes before the window system, and both
    // before the font and the global data.
    DXApp::TDXApplication app;
    std::unique_ptr<Data2::TGlobalData> global = std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
    std::unique_ptr<Gfx::TFont> font;
    DXWin::TDXWindowSystem ws;
    Main::TGame game;
    Main::TDiaryDialog* diary = nullptr;
};

void DiaryFrameBesideItsVisibleWords(benchmark::State& state) {
    DiaryScreen f;
    IDirectDrawSurface7* back = f.fw->BackBuffer().get();
    const RECT rect = f.diary->GetScreenRect();
    const Gfx::TColorText& page = f.diary->Pages[Main::dtConversations];
    const int32_t ph = f.diary->PagePartHeight();
    // The words of the two parts shown, gathered once for the reference.
    struct TWord {
        const Gfx::TColorTextNode* node;
        int32_t x, y;
        RECT clip;
    };
    // Holds pointers to the page's own nodes, so the diary must not be filled again while the list
    // is in use.
    std::vector<TWord> visible;
    for (int part = 0; part < 2; ++part) {
        // Each spread shows two successive parts of the log: spread 10 shows parts 20 and 21.
        const int64_t index = 2 * int64_t(f.diary->Spread) + part;
        const int32_t left = rect.left + (part ? Main::TDiaryDialog::kRightX : Main::TDiaryDialog::kLeftX);
        const RECT clip{left, rect.top + 88, left + 196, rect.top + 88 + ph};
        for (int i = 0; i < page.Count(); ++i) {
            const Gfx::TColorTextNode* n = page[i];
            // Moves the log up by the parts before this one. With parts 300 high, a word at 6312
            // lands 12 below the top of part 21 (6312 - 6300). The sum is made in 64 bits and
            // narrowed only for words near the clip.
            const int64_t y = rect.top + 88 - index * ph + n->Y;
            // 12 is the height of the font's cells. A word that merely touches an edge is left
            // out; one cut by the border between the two parts is listed for both, each time with
            // that part's clip.
            if (y + 12 > clip.top && y < clip.bottom) visible.push_back({n, left + n->X, int32_t(y), clip});
        }
    }
    bench::TPaired paired;
    std::vector<double> whole;
    // Uses the same origins and clips as the list above, but hands over the whole page, so the
    // clip alone decides what shows.
    auto drawWhole = [&] {
        for (int part = 0; part < 2; ++part) {
            const int32_t left = rect.left + (part ? Main::TDiaryDialog::kRightX : Main::TDiaryDialog::kLeftX);
            const RECT clip{left, rect.top + 88, left + 196, rect.top + 88 + ph};
            page.Draw(back, left, int32_t(rect.top + 88 - (2 * int64_t(f.diary->Spread) + part) * ph), &clip);
        }
    };
    for (auto _ : state) {
        paired.Run(
            state, [&] { f.diary->Paint(back, rect); },
            [&] {
                for (const TWord& w : visible) w.node->Font->DrawText(back, w.x, w.y, w.node->Text, w.node->Color, &w.clip);
            });
        // Timed apart from the pair, so it does not enter the ratio, and at most 50 times, which
        // bounds what this slow drawing adds to the run.
        if (whole.size() < 50) whole.push_back(bench::Seconds(drawWhole));
    }
    state.counters["x_visible"] = paired.Ratio();
    state.counters["words"] = double(page.Count());
    state.counters["visible_words"] = double(visible.size());
    // What drawing every word of the log, clipped, would cost a frame.
    state.counters["whole_us"] = bench::Median(whole) * 1e6;
}
BENCHMARK(DiaryFrameBesideItsVisibleWords)->Name("diary frame in a 2,000-entry conversation log")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
