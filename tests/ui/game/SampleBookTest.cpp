// The sample campaign's first scenario book, headless: its introduction
// scrolled up to the top of the page equals its stored reference frame
// (OST_WRITE_REFERENCES=FOLDER writes it anew).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/Data2/Data2.h"
#include "tests/ui/frontend/ReferenceFrames.h"
#include "tests/ui/game/SampleFixture.h"
#include "ui/game/Books.h"
#include "world/Scenario.h"

namespace {

using SampleBook = gametest::SampleFixture;

TEST_F(SampleBook, TheFirstMissionsBookScrolledToTheTopEqualsItsReference) {
    std::unique_ptr<TStream> stream = Data2::ScenarioArchive->Open("sample.scn");
    GameData::TScenario s;
    s.LoadFromStream(*stream);
    auto* book = new Main::TScenarioBookWindow(Main::WindowSystem, DXWin::wfModal | DXWin::wfCentre);
    book->SetText(AnsiString("1. ") + s.Description, s.BookText);
    book->Show();
    // 10 updates a pixel, until the title stands at the page's top.
    for (int i = 0; i < 10000 && book->Scroll > 0; ++i) book->Update();
    ASSERT_EQ(book->Scroll, 0);
    ASSERT_TRUE(book->IsVisible());
    Clear();
    Main::WindowSystem->Draw(Back());
    const std::vector<uint16_t> frame = Pixels();
    delete book;
    menutest::ExpectReferenceFrame(frame, OST_GAME_REFERENCES, "sample-book");
}

}  // namespace
