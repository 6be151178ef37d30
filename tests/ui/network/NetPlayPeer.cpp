// One machine of a network game for the three-machine test: the whole game,
// headless, on the sample data and the real clock. It clicks through the
// main menu and the lobby with posted mouse messages, plays its side of
// "The Three Fords" from a fixed script (the commands posted as the map
// screen posts them, the fight window's and the talk dialog's buttons
// clicked) and reports on stdout:
//
//   net_play_peer host                -> "PORT p" (the lobby's discovery port)
//   net_play_peer join PORT SIDE      (SIDE 0: a spectator)
//
//   "SIDES"                 the sides page shows
//   "READY"                 this machine confirmed its side
//   "TURN t SIDE s DIGEST d" at every turn start
//   "MENU"                  the main page shows, then "NETWORK open" or
//                           "NETWORK closed" (whether a network framework is left)
//   "PLAYERS n READY r"     the sides page's players and how many are ready,
//                           whenever either changes
//   "GROUP s g u"           after the first: side s's first group g, its first unit u
//   "BOX text"              a message box's text (answered with OK)
//   "LOBBY text"            a message the lobby shows
//   "FIGHT a d"             a fight of side a against side d begins
//   "CAST s"                a group of side s begins to cast a map spell
//   "BOUGHT g"              this machine's side paid g gold in a city
//   "HOLD t"                holding: this machine's side is on turn t and
//                           this machine posts nothing more
//   "ERROR text"            a failure (exit code 1)
//
// Orders on stdin: "start N" (the host confirms once N players are in the
// game and all others are ready), "leave" (the main menu, then Disconnect),
// "quit" (the main menu, then Exit; the exit code is the program's), "hold"
// (from this side's next turn on it plays no more: a player who never
// plays). In a game "leave" and "quit" press Esc once no fight, page or
// city screen shows and no command of this machine's side is under way, on
// this side's turn or while it waits on another's. The host plays side 1,
// a joiner its SIDE; sides nobody took are the host's computer's.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/Startup.h"
#include "engine/Base/Base.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "platform/display/Present.h"
#include "platform/window/Window.h"
#include "tests/ui/lobby/LobbyPeer.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/CityWindow.h"
#include "ui/game/FightWindow.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "world/City.h"
#include "world/Commands.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"
#include "world/WorldDigest.h"
#include "world/WorldLock.h"

namespace {

using namespace GameData;

// Set at the game's first turn start.
bool turnStarted = false;

void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The lines that came on stdin so far; "quit" also when it closed.
struct TOrders {
    std::string received, partial;
    void Read() {
        for (;;) {
            pollfd in{0, POLLIN, 0};
            if (::poll(&in, 1, 0) <= 0) return;
            char c;
            if (::read(0, &c, 1) <= 0) {
                received += "quit\n";
                closed = true;
                return;
            }
            partial += c;
            if (c == '\n') {
                received += partial;
                partial.clear();
            }
        }
    }
    bool Has(const std::string& word) {
        if (!closed) Read();
        return received.find(word) != std::string::npos;
    }
    // N of the last "start N", 0 before one came.
    int StartCount() {
        if (!closed) Read();
        const size_t at = received.rfind("start ");
        return at == std::string::npos ? 0 : std::atoi(received.c_str() + at + 6);
    }
    bool closed = false;
};

LPARAM Point(int x, int y) { return static_cast<LPARAM>((uint32_t(y) << 16) | uint32_t(x)); }

void ClickAt(int x, int y) {
    HWND window = DXApp::Application->Window;
    PostMessageA(window, WM_MOUSEMOVE, 0, Point(x, y));
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
    PostMessageA(window, WM_LBUTTONUP, 0, Point(x, y));
}

void Click(const DXWin::TDXControl* control) {
    const RECT r = control->GetScreenRect();
    ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Row `row` of a list box, clicked a little inside its left edge.
void ClickRow(const DXWin::TDXListBox* list, int32_t row) {
    const RECT r = list->GetScreenRect();
    ClickAt(r.left + 100, r.top + row * list->RowHeight + 10);
}

TGroup* GroupOf(TScenario& s, int32_t owner) {
    for (TMapObject* o : s.MapObjects)
        if (auto* g = dynamic_cast<TGroup*>(o); g && g->Owner == owner) return g;
    return nullptr;
}

TCity* CityOf(TScenario& s, int32_t owner) {
    for (TMapObject* o : s.MapObjects)
        if (auto* c = dynamic_cast<TCity*>(o); c && c->Owner == owner) return c;
    return nullptr;
}

// A move of the command group, as the map screen posts it (into a city:
// enter set, the city the target).
TPlayerCommand MoveCommand(int32_t x, int32_t y, int32_t attackMode, uint32_t target, bool enter = false) {
    TPlayerCommand command;
    command.Words[0] = pckMove;
    command.Words[1] = x;
    command.Words[2] = y;
    command.Words[3] = attackMode;
    if (enter) command.SetByte(17, 1);
    command.Words[6] = int32_t(target);
    command.SetByte(28, 1);
    return command;
}

// The squares each human side walks between when it has no one to attack.
constexpr int32_t kWalks[3][2][2] = {{{0, 0}, {0, 0}}, {{6, 2}, {5, 1}}, {{11, 2}, {12, 3}}};
constexpr int32_t kSide1 = 1, kSide2 = 2;
// On its first turn the second house enters its city, hires a man at the inn
// and buys a drink there.
constexpr int32_t kShoppingTurn = 1;

class TPeer {
public:
    TPeer(bool host, int32_t side, uint16_t port) : host_(host), side_(host ? kSide1 : side), port_(port) {}

    void Idle() {
        // The loop calls this whenever no message waits: keep the machine
        // for the others a little.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (Main::VideoWindow && Main::VideoWindow->Playing()) {
            PostMessageA(DXApp::Application->Window, WM_KEYDOWN, VK_ESCAPE, 0);
            return;
        }
        if (Main::LoadingScreen && Main::LoadingScreen->Running()) return;
        Main::TMainMenu* menu = Main::MainMenu;
        if (!menu || !Main::Game) return;
        if (!saveFolderSet_) {
            // Autosaves of this machine go to a folder of its own.
            char saves[] = "/tmp/ost-net-play-saves-XXXXXX";
            if (!mkdtemp(saves)) throw std::runtime_error("no save folder");
            saveFolder_ = saves;
            Data2::SaveDirectory = AnsiString(saves) + "/";
            saveFolderSet_ = true;
        }
        Trace(*menu);
        Shoot(*menu);
        if (menu->IsVisible()) {
            Menu(*menu);
            return;
        }
        atMain_ = false;
        if (Main::Game->Scenario) Play();
    }

    ~TPeer() {
        std::error_code ignored;
        if (!saveFolder_.empty()) std::filesystem::remove_all(saveFolder_, ignored);
    }

private:
    // With OST_NET_PLAY_TRACE set: where this machine stands, once a second
    // on stderr.
    void Trace(Main::TMainMenu& menu) {
        static const bool on = std::getenv("OST_NET_PLAY_TRACE") != nullptr;
        const auto now = std::chrono::steady_clock::now();
        if (!on || now < nextTrace_) return;
        nextTrace_ = now + std::chrono::seconds(1);
        const Main::TGame& game = *Main::Game;
        const TScenario* s = game.Scenario.get();
        std::fprintf(stderr, "menu %d page %d game %d active %d depth %d fight %d talk %d turn %d side %d\n",
                     int(menu.IsVisible()), int(menu.Page()), int(s != nullptr), int(game.Active),
                     int(game.CommandDepth), int(game.FightWindow && game.FightWindow->IsVisible()),
                     int(game.TalkDialog != nullptr), s ? int(s->Turn) : -1, s ? int(s->PlayerOnTurn) : -1);
    }

    // With OST_NET_PLAY_SHOTS=FOLDER: the main page opened over a running
    // game as FOLDER/menu-over-game.ppm; the page's buttons wait for it.
    static const char* ShotFolder() {
        static const char* folder = std::getenv("OST_NET_PLAY_SHOTS");
        return folder;
    }
    bool ShotPending(Main::TMainMenu& menu) const {
        return ShotFolder() && !shot_ && turnStarted && menu.IsVisible() && menu.Page() == Main::mpMain &&
               Main::Game->Scenario;
    }
    void Shoot(Main::TMainMenu& menu) {
        auto presenter = std::dynamic_pointer_cast<THeadlessPresenter>(CurrentPresenter());
        if (!presenter || !ShotPending(menu)) {
            shotFrames_ = 0;
            return;
        }
        // A frame is presented only when it differs: the page's first one,
        // or half a second when it came before this looked.
        const auto now = std::chrono::steady_clock::now();
        if (shotFrames_ == 0) {
            shotFrames_ = presenter->FrameCount() + 1;
            shotBy_ = now + std::chrono::milliseconds(500);
        }
        std::vector<uint16_t> pixels;
        uint32_t w = 0, h = 0;
        if ((presenter->FrameCount() < shotFrames_ && now < shotBy_) || !presenter->LastFrame(pixels, w, h)) return;
        shot_ = true;
        FILE* out = std::fopen((std::string(ShotFolder()) + "/menu-over-game.ppm").c_str(), "wb");
        if (!out) return;
        std::fprintf(out, "P6\n%u %u\n255\n", w, h);
        for (uint16_t p : pixels) {
            const unsigned char rgb[3] = {static_cast<unsigned char>((p >> 11) << 3),
                                          static_cast<unsigned char>(((p >> 5) & 63) << 2),
                                          static_cast<unsigned char>((p & 31) << 3)};
            std::fwrite(rgb, 1, 3, out);
        }
        std::fclose(out);
    }

    // One step of the way through the menu and the lobby; waits (returns)
    // until the page it clicked on has changed.
    void Menu(Main::TMainMenu& menu) {
        const uint8_t page = menu.Page();
        if (page != mainPage_) atMain_ = false;
        if (page == Main::mpMain && !atMain_) {
            atMain_ = true;
            Report("MENU");
            Report(Main::LobbyNet::Exists() ? "NETWORK open" : "NETWORK closed");
        }
        if (page != lastPage_) {
            lastPage_ = page;
            clickedOn_ = 0xFF;
            if (page == Main::mpSides) Report("SIDES");
        }
        // A click that changed nothing (the page not ready for it yet) is
        // made again a second later.
        const auto now = std::chrono::steady_clock::now();
        if (page != Main::mpSides && clickedOn_ == page && now < nextMenuClick_) return;
        switch (page) {
        case Main::mpMain:
            if (ShotPending(menu)) return;
            if (orders_.Has("leave") && !left_ && Main::LobbyNet::Exists()) {
                left_ = true;
                Click(menu.MainButtons[Main::mbMultiplayer]);  // "Disconnect"
            } else if (orders_.Has("quit")) {
                Click(menu.MainButtons[Main::mbExit]);
            } else if (!inLobby_) {
                inLobby_ = true;
                Main::LobbyAddress = host_ ? "127.0.0.1:0" : ("127.0.0.1:" + std::to_string(port_)).c_str();
                Click(menu.MainButtons[Main::mbMultiplayer]);
            } else {
                return;
            }
            break;
        case Main::mpConnection:
            if (!inLobby_) return;
            ClickRow(menu.ConnectionList, 0);
            Click(menu.ConnectionOk);
            break;
        case Main::mpSessions:
            if (host_) {
                Click(menu.CreateButton);
            } else if (menu.JoinButton->IsEnabled()) {
                ClickRow(menu.SessionList, 0);
                Click(menu.JoinButton);
            } else {
                return;
            }
            break;
        case Main::mpScenario: {
            const int32_t row = menu.FindScenarioInfo(kThreeFords);
            if (row < 0) throw std::runtime_error("the network scenario is not listed");
            ClickRow(menu.ScenarioList, row);
            Click(menu.ScenarioOk);
            break;
        }
        case Main::mpSides:
            Sides(menu);
            return;
        default:
            return;
        }
        clickedOn_ = page;
        nextMenuClick_ = now + std::chrono::seconds(1);
    }

    void Sides(Main::TMainMenu& menu) {
        if (host_ && !portReported_) {
            portReported_ = true;
            Report("PORT " + std::to_string(lobbytest::MenuDiscoveryPort()));
        }
        int ready = 0;
        for (const Main::TLobbyPlayer& p : menu.LobbyPlayers()) ready += p.Ready ? 1 : 0;
        const std::string players =
            "PLAYERS " + std::to_string(menu.LobbyPlayers().size()) + " READY " + std::to_string(ready);
        if (players != lastPlayers_) {
            lastPlayers_ = players;
            Report(players);
        }
        const auto now = std::chrono::steady_clock::now();
        if (menu.LocalPlayerSide() != side_ && !menu.IsLocalPlayerReady()) {
            if (now >= nextMenuClick_ && menu.SideList->IsEnabled()) {
                ClickRow(menu.SideList, side_);
                nextMenuClick_ = now + std::chrono::seconds(1);
            }
            return;
        }
        if (menu.IsLocalPlayerReady()) {
            if (!readyReported_) {
                readyReported_ = true;
                Report("READY");
            }
            return;
        }
        if (!menu.SidesOk->IsEnabled()) return;
        if (host_) {
            const int wanted = orders_.StartCount();
            if (wanted == 0 || int(menu.LobbyPlayers().size()) != wanted || !menu.AllOthersReady()) return;
        }
        if (now >= nextMenuClick_) {
            Click(menu.SidesOk);
            nextMenuClick_ = now + std::chrono::seconds(1);
        }
    }

    // The game: the fight window's and the talk dialog's buttons, then the
    // script of this machine's side.
    void Play() {
        TWorldGuard hold;
        Main::TGame& game = *Main::Game;
        TScenario& s = *game.Scenario;
        const auto now = std::chrono::steady_clock::now();
        // The scenario's book, before the first turn: a click closes it.
        if (!game.Active && !turnStarted) {
            if (now >= nextBookClick_) {
                ClickAt(400, 300);
                nextBookClick_ = now + std::chrono::milliseconds(500);
            }
            return;
        }
        Observe(game, s);
        TPlayer* onTurn = s.GetPlayerOnTurn();
        const bool mine = onTurn && onTurn->Controller == pcLocalHuman;
        if (Main::TFightDialog* fight = game.FightWindow; fight && fight->IsVisible()) {
            // The side's commands chosen by the window (automatic), as a
            // player who lets the fight run would.
            if (fight->AutoButton && fight->AutoButton->IsVisible() && fight->AutoButton->IsEnabled()) {
                if (fightClicks_ != lastFightClick_) Click(fight->AutoButton);
                lastFightClick_ = fightClicks_;
            } else {
                ++fightClicks_;
            }
            return;
        }
        if (Main::TTalkDialog* talk = game.TalkDialog; talk && talk->IsVisible()) {
            // Clicked again while the page unrolls; answered once.
            if (!mine || talk->Answered || talk->AnswerPosted || now < nextTalkClick_) return;
            nextTalkClick_ = now + std::chrono::milliseconds(100);
            if (talk->AnswerCount > 0) Click(talk->Choice(0));
            else ClickAt(talk->GetScreenRect().left + 30, talk->GetScreenRect().top + 30);
            return;
        }
        if (Main::TCityWindow* city = game.CityWindow; city && city->IsVisible()) {
            if (mine) Shop(*city, *onTurn, now);
            return;
        }
        const bool busy = mine && (onTurn->HasCommand() || onTurn->GetResult() == crPending);
        // Told to leave or to quit: the main menu (Esc), where the rest is
        // clicked; a waiting machine opens it as well.
        if (orders_.Has("leave") || orders_.Has("quit")) {
            if (!busy && game.CommandDepth == 0 && now >= nextEscape_) {
                nextEscape_ = now + std::chrono::milliseconds(500);
                PostMessageA(DXApp::Application->Window, WM_KEYDOWN, VK_ESCAPE, 0);
            }
            return;
        }
        if (!mine || busy || game.CommandDepth > 0) return;
        const int32_t turn = s.Turn;
        if (orders_.Has("hold")) {
            if (holdTurn_ != turn) Report("HOLD " + std::to_string(turn));
            holdTurn_ = turn;
            return;
        }
        if (turn != scriptTurn_) {
            scriptTurn_ = turn;
            step_ = 0;
        }
        TGroup* own = GroupOf(s, side_);
        if (step_ == 0) {
            ++step_;
            if (own && onTurn->GetSelectedGroup() != own) {
                onTurn->PostCommand(true, TPlayerCommand(pckSelect, int32_t(own->ID)));
                return;
            }
        }
        if (step_ == 1) {
            ++step_;
            if (own && onTurn->GetSelectedGroup() == own) {
                TCity* city = CityOf(s, side_);
                if (turn >= kShoppingTurn && city && !shopped_) {
                    onTurn->PostCommand(true, MoveCommand(0, 0, 0, city->ID, true));
                    return;
                }
                TGroup* enemy = side_ == kSide1 ? GroupOf(s, kSide2) : nullptr;
                int32_t ax = 0, ay = 0;
                if (enemy && onTurn->IsObjectVisible(enemy) && s.FindAttackSquare(*enemy, *own, ax, ay) &&
                    s.FindPath(own->SquareX(), own->SquareY(), ax, ay, *own) >= 0) {
                    onTurn->PostCommand(true, MoveCommand(enemy->SquareX(), enemy->SquareY(), 1, enemy->ID));
                    return;
                }
                const int32_t* to = kWalks[side_][turn % 2];
                if ((own->SquareX() != to[0] || own->SquareY() != to[1]) &&
                    s.FindPath(own->SquareX(), own->SquareY(), to[0], to[1], *own) >= 0) {
                    onTurn->PostCommand(true, MoveCommand(to[0], to[1], 0, 0));
                    return;
                }
            }
        }
        if (step_ == 2) {
            ++step_;
            // Out of the city after shopping: the move of the visiting group,
            // as the map screen posts it while the city is selected.
            if (onTurn->GetSelectedCity() && onTurn->GetActiveGroup()) {
                const int32_t* to = kWalks[side_][turn % 2];
                onTurn->PostCommand(true, MoveCommand(to[0], to[1], 0, 0));
                return;
            }
        }
        if (step_ == 3) {
            ++step_;
            onTurn->PostCommand(true, TPlayerCommand(pckEndTurn));
        }
    }

    // What the game does, for the test to check that it happened: each
    // fight as it starts ("FIGHT attacker defender", the sides) and each map
    // spell a group begins to cast ("CAST side").
    void Observe(Main::TGame& game, TScenario& s) {
        const GameData::TFightContext* fight = game.FightWindow ? &game.FightWindow->Context : nullptr;
        const bool fighting = fight && fight->Attackers && fight->Defenders;
        if (fighting && !fighting_)
            Report("FIGHT " + std::to_string(fight->Attackers->Owner) + " " + std::to_string(fight->Defenders->Owner));
        fighting_ = fighting;
        const TGroup* caster = nullptr;
        for (TMapObject* o : s.MapObjects)
            if (auto* g = dynamic_cast<TGroup*>(o); g && g->Spell) caster = g;
        if (caster && !casting_) Report("CAST " + std::to_string(caster->Owner));
        casting_ = caster != nullptr;
    }

    // The city screen's buttons, clicked as a player would: the inn, the
    // hire of its first man, a drink for the first unit of the group, then
    // LEAVE (the page) and LEAVE (the city). A purchase is done once the
    // side's gold has gone down; a click that changed nothing is made again.
    void Shop(Main::TCityWindow& window, TPlayer& side, std::chrono::steady_clock::time_point now) {
        if (side.HasCommand() || side.GetResult() == crPending || now < nextCityClick_) return;
        nextCityClick_ = now + std::chrono::milliseconds(500);
        if (shopStep_ < 2 && side.Gold < shopGold_) {
            ++shopStep_;
            Report("BOUGHT " + std::to_string(shopGold_ - side.Gold));
        }
        shopGold_ = side.Gold;
        if (shopStep_ < 2 && window.Page() != Main::cpInn) {
            Click(window.MerchantButtons[Main::cpInn]);
        } else if (shopStep_ == 0) {
            Click(window.SecondAction);  // hire
        } else if (shopStep_ == 1) {
            Click(window.FirstAction);  // a drink
        } else {
            shopped_ = true;
            Click(window.LeaveButton);
        }
    }

    static constexpr int32_t kThreeFords = 4711;
    const bool host_;
    const int32_t side_;
    const uint16_t port_;
    TOrders orders_;
    bool left_ = false;
    bool saveFolderSet_ = false, inLobby_ = false, atMain_ = false, portReported_ = false, readyReported_ = false;
    std::string saveFolder_, lastPlayers_;
    uint8_t lastPage_ = 0xFF, clickedOn_ = 0xFF;
    static constexpr uint8_t mainPage_ = Main::mpMain;
    int32_t scriptTurn_ = -1, step_ = 0, holdTurn_ = -1;
    bool shopped_ = false, fighting_ = false, casting_ = false;
    int32_t shopStep_ = 0, shopGold_ = 0;
    std::chrono::steady_clock::time_point nextCityClick_{};
    std::chrono::steady_clock::time_point nextTalkClick_{}, nextMenuClick_{}, nextBookClick_{}, nextEscape_{}, nextTrace_{};
    uint64_t fightClicks_ = 0, lastFightClick_ = ~uint64_t(0);
    bool shot_ = false;
    uint32_t shotFrames_ = 0;
    std::chrono::steady_clock::time_point shotBy_{};

public:
    TOrders& Orders() { return orders_; }
};

int Run(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool host = std::strcmp(argv[1], "host") == 0;
    if (!host && argc < 4) return 2;
    const uint16_t port = host ? 0 : static_cast<uint16_t>(std::atoi(argv[2]));
    const int32_t side = host ? 1 : std::atoi(argv[3]);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::UseHeadlessWindows();
    std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid()));
    TPeer peer(host, side, port);
    std::string failure;
    platform::SetMessageBoxHook([](const AnsiString& text, const AnsiString&, UINT) {
        Report("BOX " + std::string(text.c_str()));
        return IDOK;
    });
    Main::LobbyMessageHook = [](const AnsiString& text) { Report("LOBBY " + std::string(text.c_str())); };
    Main::TurnStartHook = [](Main::TGame& game) {
        if (!game.Scenario) return;
        turnStarted = true;
        const TScenario& s = *game.Scenario;
        char line[96];
        std::snprintf(line, sizeof line, "TURN %d SIDE %d DIGEST %016" PRIx64, int(s.Turn), int(s.PlayerOnTurn),
                      WorldDigest(s));
        Report(line);
        // Once: each side's first group and its first unit, "GROUP s g u".
        static bool groupsReported = false;
        if (groupsReported) return;
        groupsReported = true;
        for (int32_t side = 0; side < s.Players.Count(); ++side) {
            const TGroup* group = GroupOf(*game.Scenario, side);
            if (!group) continue;
            const TUnit* unit = nullptr;
            for (const TUnit* u : group->Units) unit = unit ? unit : u;
            if (unit)
                Report("GROUP " + std::to_string(side) + " " + std::to_string(group->ID) + " " + std::to_string(unit->ID));
        }
    };
    platform::SetIdleHook([&] {
        if (!failure.empty()) return;
        try {
            peer.Idle();
        } catch (const std::exception& e) {
            failure = e.what();
            Report("ERROR " + failure);
            DXApp::Application->Quit();
        }
    });
    const int code = RunApplication(nullptr, 1);
    platform::SetIdleHook(nullptr);
    Main::TurnStartHook = nullptr;
    Main::LobbyMessageHook = nullptr;
    return failure.empty() ? code : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        Report(std::string("ERROR ") + e.what());
        return 1;
    }
}
