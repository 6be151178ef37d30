// screen-demo: one of each themed control of the game's screens, an open book,
// a yes/no question, a message and the scenario book, on the sample data.
// A test program: no part of the game.
//
// Usage: screen-demo [--headless] [--frames N] [--shot FILE.png] [--ask]
//                    [--scenario NAME [--human SIDE] [--skip-talk] [--fight] [--city [--merchant K]] [--hold]
//                     [--video FILE]]
//                    [--menu PAGE [--lobby A]]
//                    [--transfer] [--encyclopaedia]
//   --headless  no window: frames go to the headless presenter
//   --frames N  quit after N rendered frames
//   --shot F    once the screen has settled (the book open, nothing moving),
//               write that frame as a PNG picture and quit
//   --ask       ask the yes/no question at once (with --shot: once unrolled)
//   --scenario  the map screen instead: the game loads the scenario NAME of
//               the scenario archive and starts it with every side a local
//               human (hot seat), the pointer put in the middle; Esc quits.
//               It prints "view X Y" whenever the view's origin has moved,
//               "cursor N" when the map's cursor becomes start-up sprite N
//               (the forced cursor first), "end-turn question" when the
//               button bar asks and "talk page" when a conversation page
//               opens; --shot writes the first
//               frame after the turn's camera move and first command.
//               It also prints "on turn N" when side N's turn begins,
//               "spell book open" once a spell book has opened and
//               "armed N" when the armed map spell becomes N.
//               The rain, fires and other animations draw from a seed
//               given by the update's number, so every run draws the same
//               however many frames it renders.
//   --human S   with --scenario: only side S is a local human, the others
//               are computer sides.
//   --skip-talk with --scenario: every conversation page is answered at
//               once with its first answer (or dismissed).
//   --fight     with --scenario and --human: once side S's turn has settled,
//               its selected group attacks the first enemy group of the map
//               (as a click would, wherever it stands), and the fight window
//               opens; it prints "fight shown" once the window has shown the
//               attackers' choice for 50 updates, when --shot writes it,
//               and then "fight cursor N" whenever the fight window's
//               cursor becomes start-up sprite N.
//   --city      with --scenario and --human: once side S's turn has settled,
//               its selected group enters the side's first city (as a
//               click on the city posts it, wherever the group stands) and
//               the city screen opens; it prints "city shown" once the
//               screen has been up for 50 updates and two frames have been
//               drawn since the message log over it scrolled away (so
//               nothing on the screen moves any more), when --shot writes it,
//               and then "units GROUP | ROW / ROW | OTHERS" (unit names by
//               commas, "-" an empty place) whenever the screen's units
//               change, first at once.
//   --merchant K with --city: ten updates after the screen opened the
//               merchant button K (0 inn, 1 mage, 2 battle master, 3
//               herbalist) is pressed; "city shown" waits 50 updates more
//               after its page has opened.
//   --hold      with --scenario: the world stands still from the first
//               update at or after the 50th once the turn has settled
//               ("held at update N" is printed) until F12, so that a window
//               and a headless run show the same frame; --shot writes it.
//               With --fight it holds once the fight is shown instead, with
//               the first attacker selected and the pointer put on the
//               first defender ("held at update N of the turn": updates,
//               and the animations' seeds, count from the turn's start).
//   --video F   with --scenario: once the turn has settled (at update 50
//               or later), the video window plays F of the data's "Video"
//               folder over the map screen, as a mission's end plays its
//               video; it prints "video playing" and then "video ended".
//               --shot writes the frame shown 3 s into the video
//               (without --headless: the back buffer, which in a flip
//               chain holds the frame before).
//   --menu      the game's main menu instead, opened on PAGE (0 main, 1 save,
//               2 load, 3 options, 4 the network lobby's connection page,
//               5 its network games page over TCP/IP, which prints
//               "gathering" once its first search for games runs)
//               with the pointer at (790, 590); the mouse
//               works the menu, Esc quits; --shot writes the 50th update's
//               frame.
//   --lobby A   the lobby's address (as the lobby tests set it, e.g.
//               127.0.0.1:PORT) in place of the network's broadcast.
//   --transfer  the unit transfer of the sample campaign's third mission with
//               the second mission's survivors; prints "transfer shown" and
//               "offered: NAMES", then on DONE "chosen: NAMES" and quits;
//               --shot writes its 50th update's frame. The pointer starts
//               at (790, 590).
//   --encyclopaedia  the creature encyclopaedia over the first mission, with
//               every sample prototype seen; "book shown", then on closing
//               "book closed" and it quits. Esc quits both.
// F2 or the "Ask a question" button asks the yes/no question; its answer is
// printed ("answer 6" or "answer 7") and shown in a message; a click on the
// message opens the scenario book, which scrolls the sample scenario's
// introduction ("intro.txt" of the scenario archive) until it has scrolled
// out or a click, Esc, Enter or Space closes it ("book closed"). Esc on the
// first screen quits.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "app/Startup.h"
#include "engine/Base/Base.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DPFrame/Random.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data/Archive.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Sprite.h"
#include "platform/System.h"
#include "platform/display/Present.h"
#include "platform/window/Window.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "tools/kit/PngImage.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Books.h"
#include "ui/game/Buttons.h"
#include "ui/game/CityWindow.h"
#include "ui/game/DisplayLink.h"
#include "ui/game/FightWindow.h"
#include "ui/game/Game.h"
#include "ui/game/Scrolls.h"
#include "ui/game/SpellBook.h"
#include "ui/game/TalkDialog.h"
#include "ui/game/Themed.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Cosmetic.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Transfer.h"

// Leaks inside the system libraries SDL starts (not ours to free) stay out of
// the leak checker's report in sanitizer builds, as in the window tests.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace Main;

constexpr uint32_t kBackdrop = 0x7C8894;

// A book whose pages hold a few lines, drawn only where the book is open.
class TDemoBook : public TBookWindow {
public:
    explicit TDemoBook(DXWin::TDXWindowSystem* ws) : TBookWindow(ws, 0) {}
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override {
        TBookWindow::Paint(surface, rect);
        Gfx::TFont* font = GlobalFont(4);
        if (!font) return;
        RECT pages;
        GetPageClipRect(pages);
        const char* left[] = {"The left page", "shows once the", "book is open."};
        const char* right[] = {"The right page", "shows first."};
        for (int i = 0; i < 3; ++i) font->DrawText(surface, rect.left + 60, rect.top + 60 + i * 24, left[i], 0, &pages);
        for (int i = 0; i < 2; ++i)
            font->DrawText(surface, rect.left + Width / 2 + 40, rect.top + 60 + i * 24, right[i], 0, &pages);
    }
};

struct TDemo {
    DXWin::TDXWindowSystem* ws = nullptr;
    TDemoBook* book = nullptr;
    bool askRequested = false;
    bool asking = false;
    THorizYesNoDialog* question = nullptr;  // while it is asked
    AnsiString intro;

    explicit TDemo(DXWin::TDXWindowSystem* windows) : ws(windows) {
        auto* panel = new TOSKWindow(ws, DXWin::wfBackground);
        panel->SetPosition(0, 0);
        panel->SetSize(800, 600);
        panel->OnPaint = [](IDirectDrawSurface7* surface, const RECT& r) {
            Gfx::GfxFillRect(surface, r.left, r.top, r.right - r.left, r.bottom - r.top, ColorTo565(kBackdrop),
                             nullptr);
        };
        panel->Show();

        auto* title = new TTextLabel(panel, panel);
        title->Caption = "Themed controls";
        title->Font = GlobalFont(7);
        title->Color = 0xF0E0B0;
        title->SetBoundsRect(RECT{16, 12, 300, 40});

        auto* sprite = new TSpriteButton(panel, panel);
        sprite->SetSprites(GlobalSprite(1064), GlobalSprite(1065), GlobalSprite(1065), GlobalSprite(1064));
        sprite->SetBoundsRect(RECT{20, 50, 60, 90});
        sprite->Hint = "A sprite button";
        auto* disabled = new TSpriteButton(panel, panel);
        disabled->SetSprites(GlobalSprite(1066), GlobalSprite(1067), GlobalSprite(1067), GlobalSprite(1070));
        disabled->SetBoundsRect(RECT{70, 50, 110, 90});
        disabled->Disable();

        auto* ask = new TTextButton(panel, panel);
        ask->Caption = "Ask a question";
        ask->SetFont(GlobalFont(1));
        ask->SetColors(0xE8D8B0, 0xFFFFFF, 0xFFE080, 0x808080);
        ask->SetPosition(20, 104);
        ask->AutoSize();
        ask->Hint = "A text button: the yes/no question [F2]";
        ask->OnClick = [this](DXWin::TDXControl*) { askRequested = true; };

        auto* menu = new TMenuButton(panel, panel);
        menu->Text = "Menu button";
        menu->SetFonts(GlobalFont(6), GlobalFont(2), GlobalFont(2), GlobalFont(5));
        menu->SetPosition(20, 134);
        menu->AutoSize();
        menu->Hint = "A menu button";

        auto* label = new TButtonLabel(panel, panel);
        label->Text = "Button label";
        label->SetFonts(GlobalFont(1), GlobalFont(1), GlobalFont(1), GlobalFont(1));
        label->SetPosition(20, 164);
        label->AutoSize();

        auto* icon = new TIconTextButton(panel, panel);
        icon->Text = "Icon and text";
        icon->SetFonts(GlobalFont(1), GlobalFont(1), GlobalFont(1), GlobalFont(1));
        icon->Icon = GlobalSprite(1055);
        icon->IconX = 14;
        icon->IconY = 14;
        icon->TextX = 34;
        icon->TextY = 7;
        icon->SetBoundsRect(RECT{20, 188, 160, 216});

        auto* check = new TMenuCheckBox(panel, panel);
        check->Text = "Check box";
        check->SetSprites(GlobalSprite(1056), GlobalSprite(1056), GlobalSprite(1056), GlobalSprite(1055),
                          GlobalSprite(1055), GlobalSprite(1055));
        check->SetFonts(GlobalFont(1), nullptr, nullptr, nullptr);
        check->SetPosition(20, 226);
        check->AutoSize();
        check->Hint = "A check box";

        auto* osk = new TOSKLabel(panel, panel, 0);
        osk->SetFont(GlobalFont(4));
        osk->SetText("A label");
        osk->SetBoundsRect(RECT{20, 266, 140, 286});

        auto* choice = new TOSKChoice(panel, panel);
        choice->SetFont(GlobalFont(1));
        choice->SetText("A choice to make");
        choice->SetBoundsRect(RECT{20, 296, 150, 316});

        auto* bar = new TSpriteScrollBar(panel, true, 26, 52);
        Gfx::TSprite* a = GlobalSprite(1093);
        bar->SetSprites(a, a, a, a, a, a, a, a, a, a, a, nullptr, nullptr);
        bar->SetBoundsRect(RECT{140, 330, 166, 560});
        bar->Max = 10;
        bar->Position = 3;
        bar->Hint = "A scroll bar";

        book = new TDemoBook(ws);
        book->SetPosition(176, 90);
        book->Show();

        if (Data2::ScenarioArchive) {
            std::unique_ptr<TStream> in = Data2::ScenarioArchive->Open("intro.txt");
            const int64_t size = in->GetSize();
            if (size < 0 || size > (1 << 20)) throw Exception("Invalid data.");
            intro.resize(size_t(size));
            in->ReadBuffer(intro.data(), size);
        }
    }

    bool Settled() const {
        const bool bookOpen = book->State == bsStill && book->Frame == 3;
        if (!asking) return bookOpen;
        return bookOpen && question && question->State == ssStill && question->Band == question->Width;
    }

    void Ask() {
        asking = true;
        auto dialog = std::make_unique<THorizYesNoDialog>(ws);
        dialog->SetText("Is the march ready to ride?");
        for (TTextButton* b : {dialog->YesButton, dialog->NoButton}) b->SetColors(0x2A1C10, 0x9A2A10, 0x9A2A10, 0x808080);
        std::printf("question shown\n");
        std::fflush(stdout);
        question = dialog.get();
        const int32_t answer = dialog->ShowModal(false);
        question = nullptr;
        dialog.reset();
        std::printf("answer %d\n", answer);
        std::fflush(stdout);
        if (!DXApp::Application->Quitting) {
            auto message = std::make_unique<THorizInfoDialog>(ws);
            message->SetText(answer == kYesResult ? "You answered Yes. A click on this scroll opens the scenario book."
                                                  : "You answered No. A click on this scroll opens the scenario book.");
            message->ShowModal(false);
        }
        if (!DXApp::Application->Quitting) {
            ShowScenarioBookWindow("1. The Border March", intro);
            std::printf("book closed\n");
            std::fflush(stdout);
        }
        asking = false;
    }

    void Update() {
        ws->Update();
        if (askRequested && !asking) {
            askRequested = false;
            Ask();
        }
    }
};

// The back buffer as a PNG picture.
void WriteShot(const std::string& file) {
    IDirectDrawSurface7* back = D3DFrame::D3DFramework->BackBuffer().get();
    TDDSurfaceDesc d;
    if (back->Lock(nullptr, d, DDLOCK_WAIT) != DD_OK) throw Exception("Cannot lock the back buffer.");
    kit::TArgbImage image(int(d.width), int(d.height));
    for (uint32_t y = 0; y < d.height; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(d.surface) + int64_t(y) * d.pitch);
        for (uint32_t x = 0; x < d.width; ++x) {
            const uint16_t p = row[x];
            const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
            image.At(int(x), int(y)) = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        }
    }
    back->Unlock(nullptr);
    kit::WritePng(file, image);
}

// The frame shown last as a PNG picture: the headless presenter's, else
// the back buffer.
void WriteShownFrame(const std::string& file) {
    const auto headless = std::dynamic_pointer_cast<THeadlessPresenter>(CurrentPresenter());
    std::vector<uint16_t> pixels;
    uint32_t w = 0, h = 0;
    if (!headless || !headless->LastFrame(pixels, w, h)) return WriteShot(file);
    kit::TArgbImage image{int(w), int(h)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint16_t p = pixels[size_t(y) * w + x];
            const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
            image.At(int(x), int(y)) = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        }
    kit::WritePng(file, image);
}

// The map screen of a started scenario: what it prints as it goes.
struct TMapReport {
    int32_t viewX = INT32_MIN, viewY = INT32_MIN;
    const Gfx::TSprite* cursor = nullptr;
    int32_t onTurn = INT32_MIN, armed = 0;
    bool bookOpen = false;
    bool question = false;
    const DXWin::TDXWindow* page = nullptr;

    static int32_t SlotOf(const Gfx::TSprite* sprite) {
        for (int32_t i = 0; i < Data2::kMainSpriteCount; ++i)
            if (sprite && Data2::MainData->Sprites[i] == sprite) return i;
        return -1;
    }
    void Update() {
        const GameData::TScenario* scenario = Game ? Game->Scenario.get() : nullptr;
        if (!scenario || !Game->MapWindow) return;
        if (scenario->ViewOriginX != viewX || scenario->ViewOriginY != viewY) {
            viewX = scenario->ViewOriginX;
            viewY = scenario->ViewOriginY;
            std::printf("view %d %d\n", viewX, viewY);
        }
        const Gfx::TSprite* now = WindowSystem->ForcedCursor ? WindowSystem->ForcedCursor : Game->MapWindow->Cursor;
        if (now != cursor) {
            cursor = now;
            std::printf("cursor %d\n", SlotOf(now));
        }
        if (scenario->PlayerOnTurn != onTurn) {
            onTurn = scenario->PlayerOnTurn;
            std::printf("on turn %d\n", onTurn);
        }
        bool open = false;
        for (int32_t i = 0; i < WindowSystem->WindowCount(); ++i)
            if (const auto* book = dynamic_cast<const TSpellSelectDialog*>(WindowSystem->WindowAtIndex(i)))
                open = open || (book->IsVisible() && book->State == bsStill && book->Frame == 3);
        if (open && !bookOpen) std::printf("spell book open\n");
        bookOpen = open;
        if (Game->ArmedSpell != armed) {
            armed = Game->ArmedSpell;
            std::printf("armed %d\n", armed);
        }
        const bool asking = Game->ButtonBar && Game->ButtonBar->Question() && Game->ButtonBar->Question()->IsVisible();
        if (asking != question) {
            question = asking;
            if (asking) std::printf("end-turn question\n");
        }
        const DXWin::TDXWindow* shown = Game->TalkDialog;
        if (shown != page) {
            page = shown;
            if (shown) std::printf("talk page\n");
        }
        std::fflush(stdout);
    }
    // The turn's first command has its result and the camera has arrived.
    static bool Settled() {
        const GameData::TScenario* scenario = Game ? Game->Scenario.get() : nullptr;
        const GameData::TPlayer* side = scenario ? scenario->GetPlayerOnTurn() : nullptr;
        return side && Game->MapWindow && !Game->MapWindow->CameraMovePending && !scenario->IsBusy();
    }
};

// The side's attack on the first enemy group, posted once its turn has
// settled; then whether the fight window has shown the attackers' choice
// for 50 updates.
struct TFightStarter {
    int32_t side = -1;
    int32_t turnStart = -1;  // the update on which the side's turn began
    bool posted = false, shown = false;
    const Gfx::TSprite* cursor = nullptr;
    void Update() {
        GameData::TScenario* scenario = Game ? Game->Scenario.get() : nullptr;
        if (!scenario || side < 0) return;
        if (turnStart < 0 && scenario->PlayerOnTurn == side) turnStart = int32_t(DXApp::Application->UpdateCount);
        if (!posted && scenario->PlayerOnTurn == side && TMapReport::Settled()) {
            GameData::TPlayer* player = scenario->GetPlayerOnTurn();
            GameData::TGroup* own = player->GetSelectedGroup();
            GameData::TGroup* enemy = nullptr;
            for (GameData::TMapObject* o : scenario->MapObjects)
                if (auto* g = dynamic_cast<GameData::TGroup*>(o); g && !enemy && player->GetRelationToGroup(g) == GameData::prEnemy)
                    enemy = g;
            if (own && enemy) {
                posted = true;
                player->PostCommand(true, GameData::TPlayerCommand(GameData::pckFightGroup, int32_t(enemy->ID)));
            }
        }
        TFightDialog* fight = Game->FightWindow;
        if (posted && !shown && fight && fight->IsVisible() && fight->Phase == 0 && fight->PhaseFrame >= 50) {
            shown = true;
            std::printf("fight shown\n");
            std::fflush(stdout);
        }
        if (shown && fight && fight->IsVisible() && fight->Cursor != cursor) {
            cursor = fight->Cursor;
            std::printf("fight cursor %d\n", TMapReport::SlotOf(cursor));
            std::fflush(stdout);
        }
    }
    // The first attacker selected, the pointer on the first defender, as
    // key 1 and the mouse would do it.
    void PointAtFirstDefender() {
        TFightDialog* fight = Game ? Game->FightWindow : nullptr;
        if (!fight || !fight->IsVisible()) return;
        fight->ClickSlot(0);
        const int32_t x = fight->SlotScreenX(3), y = fight->SlotScreenY(3);
        DXApp::Application->SetCursorPos(x, y);
        WindowSystem->MouseX = x;
        WindowSystem->MouseY = y;
        fight->FightMouseMove(0, x, y);
    }
};

// The side's visit to its first city, posted once its turn has settled;
// then what the city screen shows.
struct TCityVisit {
    int32_t side = -1, merchant = -1;
    bool posted = false, shown = false, pressed = false;
    int32_t openedAt = -1, pageAt = -1;
    // Whether the last update left the screen as it stays, and the frames
    // drawn since (a shot reads the frame before the last).
    bool still = false;
    int32_t stillFrames = 0;
    std::string units;

    void Drawn() { stillFrames = still ? stillFrames + 1 : 0; }

    static std::string Name(const GameData::TUnit* unit) { return unit ? std::string(unit->Name.c_str()) : "-"; }
    static std::string Units(const GameData::TCity& city) {
        std::string line;
        for (const GameData::TUnit* u : city.VisitingGroup->Units)
            if (u) line += (line.empty() ? "" : ",") + Name(u);
        line += " |";
        for (int32_t row = 0; row < city.Rows; ++row) {
            line += row ? " / " : " ";
            for (int32_t place = 0; place < 3; ++place) line += (place ? "," : "") + Name(city.GarrisonAt(row * 3 + place));
        }
        line += " |";
        for (int32_t i = 0; i < city.OtherUnits.Count(); ++i) line += (i ? "," : " ") + Name(city.OtherUnits[i]);
        return line;
    }
    void Update() {
        GameData::TScenario* scenario = Game ? Game->Scenario.get() : nullptr;
        if (!scenario || side < 0) return;
        if (!posted && scenario->PlayerOnTurn == side && TMapReport::Settled()) {
            GameData::TPlayer* player = scenario->GetPlayerOnTurn();
            GameData::TCity* city = nullptr;
            for (GameData::TMapObject* o : scenario->MapObjects)
                if (auto* c = dynamic_cast<GameData::TCity*>(o); c && !city && c->GetPlayer() == player) city = c;
            if (city && player->GetSelectedGroup()) {
                posted = true;
                player->PostCommand(true, GameData::TPlayerCommand(GameData::pckEnterCity, int32_t(city->ID)));
            }
        }
        TCityWindow* window = Game->CityWindow;
        const GameData::TCity* city = window && window->IsVisible() ? window->City() : nullptr;
        if (!city) return;
        const int32_t now = int32_t(DXApp::Application->UpdateCount);
        if (openedAt < 0) openedAt = now;
        int32_t from = openedAt;
        if (merchant >= 0 && !shown) {
            if (!pressed && now >= openedAt + 10) {
                pressed = true;
                window->PressMerchant(merchant);
            }
            if (window->Page() != merchant) return;
            if (pageAt < 0) pageAt = now;
            from = pageAt;
        }
        // The turn's lines in the log scroll away for some seconds after the
        // screen opened; a frame shot while they move is never seen again.
        still = now >= from + 50 && (!Game->Messages || Game->Messages->Count() == 0);
        if (!shown && still && stillFrames >= 2) {
            shown = true;
            std::printf("city shown\n");
        }
        if (shown && Units(*city) != units) {
            units = Units(*city);
            std::printf("units %s\n", units.c_str());
        }
        std::fflush(stdout);
    }
};

// Loads and starts the scenario as the menu's new-game page will.
void StartScenario(const std::string& name, int human) {
    CreateGame();
    // In place of the scenario book, shown after the game's stream was
    // seeded from the clock: every run plays the same game.
    Game->ShowBook = [](const AnsiString&, const AnsiString&) { DPFrame::GameRandomState = DPFrame::TRandomState{20240601u, 0}; };
    Game->LoadScenario(name.c_str(), 0);
    TGameParams params;
    for (int i = 0; i < kMaxGameSides; ++i)
        params.Players[i].Controller = human < 0 || i == human ? GameData::pcLocalHuman : GameData::pcComputer;
    Game->StartGame(params);
    DXApp::Application->SetCursorPos(400, 300);
    std::printf("scenario started\n");
    std::fflush(stdout);
}

std::string Names(const Data::TDataList<GameData::TUnit>& list) {
    std::string out;
    for (int32_t i = 0; i < list.Count(); ++i) out += (i ? "," : "") + list[i]->Name;
    return out;
}

// The transfer or the encyclopaedia as the game shows them; shown is set
// once the window is up.
void RunGameWindow(const std::string& window, bool& shown) {
    Game->ShowBook = [](const AnsiString&, const AnsiString&) {};
    if (window == "transfer") {
        Game->LoadScenario("mission2.scn", 2);
        Game->Transfer.Clear();
        Game->Transfer.CollectUnits(*Game->Scenario, 1);
        Game->LoadScenario("mission3.scn", 3);
        const std::function<void()> show = Game->ShowTransferWindow;
        Game->ShowTransferWindow = [&shown, show] {
            std::printf("transfer shown\noffered: %s\n", Names(Game->Transfer.Offered).c_str());
            std::fflush(stdout);
            shown = true;
            show();
            std::printf("chosen: %s\n", Names(Game->Transfer.Chosen).c_str());
            std::fflush(stdout);
        };
        Game->RunTransfer();
        return;
    }
    Game->LoadScenario("sample.scn", 1);
    GameData::TPlayer* side = Game->Scenario->GetPlayer(1);
    if (!side) throw Exception("The sample has no side 1.");
    side->SeenPrototypes.Clear();
    for (const GameData::TUnitPrototype& p : Data2::GlobalData->UnitPrototypes) side->SeenPrototypes.Add(p.ID);
    std::printf("book shown\n");
    std::fflush(stdout);
    shown = true;
    Game->ShowCreaturePedia();
    std::printf("book closed\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    long frames = -1;
    std::string shot;
    bool askAtOnce = false;
    std::string scenario;
    long menuPage = -1;
    int human = -1;
    bool skipTalk = false;
    bool fightWanted = false;
    bool hold = false;
    bool gatheringSaid = false;
    std::string saveFolder;
    TFightStarter fightStarter;
    // The rain, fires and other animations draw from this engine, started
    // anew from the update's number before each update and each frame: a
    // rain drop's splash draws at random, so how many frames a run renders
    // must not change what the next update does or what a held frame shows.
    std::minstd_rand cosmetic;
    // With --fight the count starts again with the human side's turn: the
    // computer sides before it take as long as their threads do.
    auto clock = [&] { return int32_t(DXApp::Application->UpdateCount) - std::max(fightStarter.turnStart, 0); };
    auto reseed = [&](uint32_t salt) { cosmetic.seed(20240601u + 2u * uint32_t(clock()) + salt); };
    enum class THeld { Not, Now, Released } held = THeld::Not;
    int heldFrames = 0;
    std::string gameWindow;  // "transfer" or "encyclopaedia"
    bool gameWindowRun = false, gameWindowShown = false;
    TMapReport report;
    TCityVisit cityVisit;
    bool cityWanted = false;
    std::string video;
    bool videoPlayed = false;
    int64_t videoStart = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) {
            shot = argv[++i];
        } else if (std::strcmp(argv[i], "--ask") == 0) {
            askAtOnce = true;
        } else if (std::strcmp(argv[i], "--scenario") == 0 && i + 1 < argc) {
            scenario = argv[++i];
        } else if (std::strcmp(argv[i], "--menu") == 0 && i + 1 < argc) {
            menuPage = std::strtol(argv[++i], nullptr, 10);
            if (menuPage < 0 || menuPage > 5) menuPage = -2;
        } else if (std::strcmp(argv[i], "--lobby") == 0 && i + 1 < argc) {
            LobbyAddress = argv[++i];
        } else if (std::strcmp(argv[i], "--human") == 0 && i + 1 < argc) {
            human = int(std::strtol(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--skip-talk") == 0) {
            skipTalk = true;
        } else if (std::strcmp(argv[i], "--fight") == 0) {
            fightWanted = true;
        } else if (std::strcmp(argv[i], "--city") == 0) {
            cityWanted = true;
        } else if (std::strcmp(argv[i], "--merchant") == 0 && i + 1 < argc) {
            cityVisit.merchant = int32_t(std::strtol(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--hold") == 0) {
            hold = true;
        } else if (std::strcmp(argv[i], "--video") == 0 && i + 1 < argc) {
            video = argv[++i];
        } else if (std::strcmp(argv[i], "--transfer") == 0) {
            gameWindow = "transfer";
        } else if (std::strcmp(argv[i], "--encyclopaedia") == 0) {
            gameWindow = "encyclopaedia";
        } else {
            std::fprintf(stderr,
                         "usage: screen-demo [--headless] [--frames N] [--shot FILE.png] [--ask] [--scenario NAME "
                         "[--human SIDE] [--skip-talk] [--fight] [--city [--merchant K]] [--hold] [--video FILE]] [--menu 0-5] "
                         "[--lobby ADDRESS] [--transfer] [--encyclopaedia]\n");
            return 2;
        }
    }
    if (menuPage == -2) {
        std::fprintf(stderr, "screen-demo: --menu takes a page from 0 to 5\n");
        return 2;
    }
    const bool menu = menuPage >= 0;
    if (headless) platform::UseHeadlessWindows();
    Base::InstallOutOfMemoryHandler();

    DXApp::TDXApplication& app = *DXApp::Application;
    std::unique_ptr<TDemo> demo;
    long rendered = 0;
    int code = 1;
    // Everything goes before the window does, the presenter with the display.
    auto shutDown = [&] {
        demo.reset();
        FreeGame();
        FreeWindowSystem();
        Data2::FreeGlobalData();
        Data2::FreeMainData();
        Data2::CloseArchives();
        if (app.Display && app.Display == DisplayLink) app.SetDisplay(nullptr);
        delete DisplayLink;
        DisplayLink = nullptr;
        delete D3DFrame::D3DFramework;
        D3DFrame::D3DFramework = nullptr;
        SetPresenter(nullptr);
    };
    try {
        app.Initialize(
            nullptr, "Ostrakand screen demo", "OSKScreenDemo", DXApp::kFixedSizeWindow | DXApp::kNeverHideCursor,
            100, shutDown,
            [&] {
                if (demo) demo->Update();
                if (menu && Game) {
                    UpdateFrame();
                    if (menuPage == 5 && !gatheringSaid && MainMenu && MainMenu->Gathering()) {
                        gatheringSaid = true;
                        std::printf("gathering\n");
                        std::fflush(stdout);
                    }
                }
                if (!gameWindow.empty() && Game) {
                    if (gameWindowRun) {
                        UpdateFrame();
                    } else {
                        // The window's own loop runs the later updates.
                        gameWindowRun = true;
                        RunGameWindow(gameWindow, gameWindowShown);
                        app.Quit();
                    }
                }
                if (VideoWindow && VideoWindow->Playing()) {
                    // Inside the video's own loop, which the game's updates drive.
                    UpdateFrame();
                    if (!shot.empty() && videoStart >= 0 && timeGetTime() - uint32_t(videoStart) >= 3000) {
                        WriteShownFrame(shot);
                        app.Quit();
                    }
                    return;
                }
                if (!video.empty() && !videoPlayed && Game && app.UpdateCount >= 50 && TMapReport::Settled()) {
                    videoPlayed = true;
                    videoStart = int64_t(timeGetTime());
                    std::printf("video playing\n");
                    std::fflush(stdout);
                    VideoWindow->Play(Data::DataDirectory + "Video\\" + AnsiString(video.c_str()));
                    std::printf("video ended\n");
                    std::fflush(stdout);
                    return;
                }
                if (!scenario.empty() && Game) {
                    reseed(0);
                    if (hold && held == THeld::Not &&
                        (fightWanted ? fightStarter.shown : app.UpdateCount >= 50 && TMapReport::Settled())) {
                        held = THeld::Now;
                        if (fightWanted) fightStarter.PointAtFirstDefender();
                        if (fightWanted) std::printf("held at update %d of the turn\n", int(clock()));
                        else std::printf("held at update %d\n", int(app.UpdateCount));
                        std::fflush(stdout);
                    }
                    if (held != THeld::Now) UpdateFrame();
                    report.Update();
                    fightStarter.Update();
                    cityVisit.Update();
                }
            },
            [&] {
                if (!demo && !Game) return;
                if (!scenario.empty()) reseed(1);
                RenderFrame();
                ++rendered;
                // The shot reads the back buffer after the frame went out: in a
                // flip chain that is the frame before, so a held world is shot
                // once it has been drawn twice.
                if (held == THeld::Now) ++heldFrames;
                if (cityWanted) cityVisit.Drawn();
                const bool settled = demo                  ? demo->Settled()
                                     : !gameWindow.empty() ? gameWindowShown
                                     : fightWanted && !hold ? fightStarter.shown
                                     : cityWanted          ? cityVisit.shown
                                     : hold                ? heldFrames >= 2
                                                           : menu || TMapReport::Settled();
                if (!shot.empty() && settled && app.UpdateCount >= 50 && video.empty()) {
                    WriteShot(shot);
                    app.Quit();
                }
                if (frames >= 0 && rendered >= frames) app.Quit();
            },
            OnRestoreSurfaces, OnReleaseSurfaces, OnRecreateSurfaces, OnDeviceSetup,
            [&](UINT message, WPARAM wParam, LPARAM lParam) {
                if (!gameWindow.empty()) {
                    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) app.Quit();
                    else if (Game) HandleKeyMessage(message, wParam, lParam);
                    return;
                }
                if (menu) {
                    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) app.Quit();
                    else if (WindowSystem) WindowSystem->HandleMessage(message, wParam, lParam);
                    return;
                }
                if (!scenario.empty()) {
                    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) app.Quit();
                    else if (message == WM_KEYDOWN && wParam == VK_F12 && held == THeld::Now) held = THeld::Released;
                    else if (Game) HandleKeyMessage(message, wParam, lParam);
                    return;
                }
                if (WindowSystem) WindowSystem->HandleMessage(message, wParam, lParam);
                if (!demo || demo->asking || message != WM_KEYDOWN) return;
                if (wParam == VK_F2) demo->askRequested = true;
                if (wParam == VK_ESCAPE) app.Quit();
            });
        InstallPresenter(platform::SdlWindowOf(app.Window), platform::HeadlessWindows());
        D3DFrame::D3DFramework = new D3DFrame::TD3DFramework(app.Window, "Ostrakand screen demo",
                                                             D3DFrame::d3dfUseDirect3D | D3DFrame::d3dfRequireDefaultMode,
                                                             800, 600, 16, IsSupportedDisplayMode);
        DisplayLink = new TD3DDisplayLink(*D3DFrame::D3DFramework);
        app.SetDisplay(DisplayLink);
        app.StartFullScreen(-1, 50, 50, 800, 600);
        Data::InitDataPath(Base::ProgramDirectory);
        Gfx::GfxInit();
        Data2::OpenArchives();
        // A game's autosaves go to a folder of this run's own, so runs side
        // by side never write one file.
        if (!scenario.empty()) {
            char saves[] = "/tmp/ost-screen-demo-saves-XXXXXX";
            if (mkdtemp(saves)) {
                saveFolder = saves;
                Data2::SaveDirectory = AnsiString(saves) + "/";
            }
        }
        Data2::CreateMainData();
        Data2::CreateGlobalData();
        if (menu) {
            CreateScreens();
            CreateGame();
            MainMenu->Show(menuPage >= 4 ? 0 : int32_t(menuPage));
            if (menuPage >= 4) MainMenu->MultiplayerClick();
            if (menuPage == 5) {
                MainMenu->ConnectionList->Selected = 0;  // TCP/IP
                MainMenu->OpenConnection();
            }
            // The pointer there in both runs (without a window nothing moves it).
            app.SetCursorPos(790, 590);
            WindowSystem->MouseX = 790;
            WindowSystem->MouseY = 590;
            std::printf("menu shown\n");
            std::fflush(stdout);
        } else {
            WindowSystem = new DXWin::TDXWindowSystem;
            WindowSystem->SetTooltip(new TOSKTooltip);
        }
        if (!gameWindow.empty()) {
            CreateGame();
            app.SetCursorPos(790, 590);
            WindowSystem->MouseX = 790;
            WindowSystem->MouseY = 590;
        } else if (!scenario.empty()) {
            // Every run draws the same rain and fires.
            GameData::SetCosmeticGenerator([&cosmetic] { return static_cast<int32_t>(cosmetic() & 0x7FFFFFFF); });
            if (skipTalk) ShowPageHook = [](TTalkDialog& page) { return page.IsValidAnswer(1) ? 1 : 2000; };
            if (fightWanted) fightStarter.side = human;
            if (cityWanted) cityVisit.side = human;
            StartScenario(scenario, human);
            if (!video.empty()) new TVideoWindow(WindowSystem);
        } else if (!menu) {
            // A game with a side on turn, so that the choice lights in its colour.
            Game = new TGame;
            Game->Scenario = testworld::TScenarioBuilder().Map(4, 4).Human("Red").Computer("Blue").Build();
            Game->Scenario->PlayerOnTurn = 1;
            demo = std::make_unique<TDemo>(WindowSystem);
            demo->askRequested = askAtOnce;
        }
        code = app.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screen-demo: %s\n", e.what());
        code = 1;
    }
    shutDown();
    if (!saveFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(saveFolder, ignored);
    }
    if (app.Window) app.DestroyWindow();
    return code;
}
