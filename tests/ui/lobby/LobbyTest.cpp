// The network lobby over the loopback address: the menu is one machine, the
// others are frameworks of their own (LobbyPeer.h). The connection page and
// IPX, the scenarios that can be hosted, the network games page's rows and
// JOIN by version, scenario, room and flags (frames against references), a
// vanished game, leaving while the page gathers, the sides page with a side
// taken twice, the host's OK after all others, a late joiner, forged choices
// and nine players, the start on the host and on a spectator, and what sends
// a machine back to the network games page.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Data/Archive.h"
#include "engine/Data2/Data2.h"
#include "tests/ui/frontend/MenuFixture.h"
#include "tests/ui/frontend/ReferenceFrames.h"
#include "tests/ui/lobby/LobbyPeer.h"
#include "tools/kit/ArchiveWriter.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

using namespace menutest;
using lobbytest::TLobbyPeer;

constexpr uint32_t kThreeSides = 4711;  // "duel.scn": three sides, four players
constexpr uint32_t kFourOfTwo = 900;    // "wide.scn": four sides in its header, two sides' players
constexpr const char* kNotInstalled = "This connection is not installed. You need to install it first.";

// A scenario played on its own: the wilds and `sides` human sides, each with a group.
std::string StandaloneSource(int32_t id, int32_t headerSides, int32_t sides, const std::string& description) {
    std::string players = "\"Wilds\" computer\n", objects = "group 0 14 6 Skeleton\n";
    for (int32_t k = 1; k <= sides; ++k) {
        players += "\"House " + std::to_string(k) + "\" human\n";
        objects += "group " + std::to_string(k) + " " + std::to_string(2 * k) + " 1 Knight\n";
    }
    return "[scenario]\ndescription \"" + description + "\"\nstandalone " + std::to_string(id) + "\nsides " +
           std::to_string(headerSides) + "\non-turn -1\nturn 0\n[legend]\n. 4 0\n[map]\n" + gametest::MapRows() +
           "[players]\n" + players + "[objects]\n" + objects;
}

struct Lobby : MenuFixture {
    void SetUp() override {
        MenuFixture::SetUp();
        WriteStandalone("duel.scn", StandaloneSource(kThreeSides, 3, 3, "Three Banks"));
        WriteStandalone("pair.scn", StandaloneSource(815, 2, 2, "Two Hills"));
        WriteStandalone("wide.scn", StandaloneSource(kFourOfTwo, 4, 2, "Wide Plain"));
        WriteStandalone("five.scn", StandaloneSource(901, 5, 4, "Five Sides"));
        kit::WriteEncipheredFile(folder + "scenario/bad.scn", {'S', 'C', 'E', 'N', 1, 2, 3});
        ReopenScenarioArchive();
        Main::LobbyMessageHook = [this](const AnsiString& text) { messages.push_back(text); };
    }
    void TearDown() override {
        Main::LobbyMessageHook = nullptr;
        Main::LobbyAddress = "";
        MenuFixture::TearDown();
    }
    // The archive's list is read when it opens: again, with the files written since.
    static void ReopenScenarioArchive() {
        delete Data2::ScenarioArchive;
        Data2::ScenarioArchive = new Data::TArchive("scenario");
    }
    void WriteStandalone(const std::string& name, const std::string& source) {
        kit::TScenarioBuild build = kit::BuildScenario(kit::ParseScenarioSource(name, source), folder);
        kit::WriteEncipheredFile(folder + "scenario/" + name, kit::EncodeScenario(build));
    }

    // One update of the window system (the page's update among them).
    void Step() {
        ++app.UpdateCount;
        Main::WindowSystem->Update();
        Main::WindowSystem->ProcessRequests();
    }
    // Updates until the condition holds; false after a minute.
    bool UpdateUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The main page, Multiplayer, TCP/IP at the address: the network games page.
    void OpenGamesPage(const AnsiString& address) {
        Main::LobbyAddress = address;
        menu().Show(0);
        Frame();
        Click(menu().MainButtons[Main::mbMultiplayer]);
        ASSERT_EQ(menu().Page(), Main::mpConnection);
        Click(menu().ConnectionOk);
        ASSERT_EQ(menu().Page(), Main::mpSessions);
    }
    // Hosts the scenario of the row: the sides page; the discovery port.
    uint16_t HostGame(int32_t row) {
        OpenGamesPage("127.0.0.1:0");
        Step();
        Click(menu().CreateButton);
        EXPECT_EQ(menu().Page(), Main::mpScenario);
        Step();
        menu().ScenarioList->Selected = row;
        Click(menu().ScenarioOk);
        EXPECT_EQ(menu().Page(), Main::mpSides);
        return lobbytest::MenuDiscoveryPort();
    }
    // Joins the one game at the port once JOIN allows it: the sides page.
    void JoinGame(uint16_t port) {
        OpenGamesPage(Format("127.0.0.1:%u", unsigned{port}));
        ASSERT_TRUE(UpdateUntil([&] { return menu().JoinButton->IsEnabled(); })) << "JOIN never enabled";
        Click(menu().JoinButton);
        ASSERT_EQ(menu().Page(), Main::mpSides);
    }
    void ChooseSide(int32_t row) {
        const RECT list = menu().SideList->GetScreenRect();
        const int x = list.left + 100, y = list.top + row * menu().SideList->RowHeight + 10;
        Mouse(WM_MOUSEMOVE, x, y);
        Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x, y);
    }
    // "name side ready" per lobby player, in the list's order.
    std::vector<std::string> Choices() const {
        std::vector<std::string> out;
        for (const Main::TLobbyPlayer& p : Main::MainMenu->LobbyPlayers())
            out.push_back(p.Name + " " + std::to_string(p.Side) + (p.Ready ? " ready" : ""));
        return out;
    }
    const Main::TLobbyPlayer* Player(const AnsiString& name) const {
        for (const Main::TLobbyPlayer& p : Main::MainMenu->LobbyPlayers())
            if (p.Name == name) return &p;
        return nullptr;
    }
    size_t PlayerCount() const { return Main::MainMenu->LobbyPlayers().size(); }
    // "controller name" per side of the started game.
    std::vector<std::string> Sides() {
        std::vector<std::string> out;
        for (const GameData::TPlayer* p : game().Scenario->Players)
            out.push_back(std::to_string(int(p->Controller)) + " " + p->Name);
        return out;
    }
    // The network player of each side of the started game.
    std::vector<uint32_t> NetworkPlayers() {
        std::vector<uint32_t> out;
        for (const GameData::TPlayer* p : game().Scenario->Players) out.push_back(p->NetworkPlayer);
        return out;
    }
    AnsiString LocalName() const {
        for (const Main::TLobbyPlayer& p : Main::MainMenu->LobbyPlayers())
            if (p.ID == Main::MainMenu->LocalNetworkPlayer()) return p.Name;
        return "";
    }

    std::vector<AnsiString> messages;
};

TEST_F(Lobby, TheConnectionPageOffersTcpIpAndRefusesIpx) {
    menu().Show(0);
    Frame();
    Click(menu().MainButtons[Main::mbMultiplayer]);
    ASSERT_EQ(menu().Page(), Main::mpConnection);
    EXPECT_EQ(menu().ConnectionList->ItemCount, 2);
    EXPECT_FALSE(menu().MainButtons[Main::mbNew]->IsEnabled());
    // IPX, or an address that cannot be used: the message, no framework, the page stays.
    const std::pair<int32_t, const char*> failing[] = {{1, ""}, {0, "127.0.0.1:99999"}};
    for (const auto& [row, address] : failing) {
        SCOPED_TRACE(address);
        messages.clear();
        Main::LobbyAddress = address;
        menu().ConnectionList->Selected = row;
        Click(menu().ConnectionOk);
        EXPECT_EQ(messages, std::vector<AnsiString>{kNotInstalled});
        EXPECT_EQ(menu().Page(), Main::mpConnection);
        EXPECT_FALSE(Main::LobbyNet::Exists());
    }
    // TCP/IP: the network games page over a framework; CANCEL deletes it.
    Main::LobbyAddress = "127.0.0.1:0";
    menu().ConnectionList->Selected = 0;
    Click(menu().ConnectionOk);
    EXPECT_EQ(menu().Page(), Main::mpSessions);
    EXPECT_TRUE(Main::LobbyNet::Exists());
    Step();
    Click(menu().SessionsCancel);
    EXPECT_EQ(menu().Page(), Main::mpConnection);
    EXPECT_FALSE(Main::LobbyNet::Exists());
    Click(menu().ConnectionCancel);
    EXPECT_EQ(menu().Page(), Main::mpMain);
}

TEST_F(Lobby, TheScenarioListHoldsTheScenariosPlayedOnTheirOwn) {
    menu().FillScenarioList();
    // Campaign missions (identifier 0), a bad file and five sides are left out.
    std::vector<std::string> listed;
    for (const auto& info : menu().Scenarios())
        listed.push_back(info->FileName + " " + std::to_string(info->Identifier) + " " + std::to_string(info->Sides) +
                         " " + std::to_string(info->Width) + "x" + std::to_string(info->Height) + " " +
                         info->Description);
    EXPECT_EQ(listed, (std::vector<std::string>{"duel.scn 4711 3 16x8 Three Banks", "pair.scn 815 2 16x8 Two Hills",
                                                "wide.scn 900 4 16x8 Wide Plain"}));
    EXPECT_EQ(menu().FindScenarioInfo(815), 1);
    EXPECT_EQ(menu().FindScenarioInfo(0), -1);
    EXPECT_EQ(menu().FindScenarioInfo(901), -1);
    for (const auto& info : menu().Scenarios()) EXPECT_GT(info->Preview->Width(), 0);

    // A scenario saved without a thumbnail: listed, its empty preview draws nothing.
    kit::TScenarioBuild build =
        kit::BuildScenario(kit::ParseScenarioSource("empty.scn", StandaloneSource(902, 2, 2, "No Picture")), folder);
    build.Scenario->Thumbnail.Clear();
    TMemoryStream stream;
    build.Scenario->SaveToStream(stream);
    kit::WriteEncipheredFile(folder + "scenario/empty.scn", stream.Bytes());
    ReopenScenarioArchive();
    menu().Show(0);
    menu().FillScenarioList();
    const int32_t row = menu().FindScenarioInfo(902);
    ASSERT_EQ(row, 1);
    EXPECT_EQ(menu().Scenarios()[size_t(row)]->Preview->Width(), 0);
    menu().ShowScenarioPage();
    menu().ScenarioList->Selected = row;
    Frame();
    EXPECT_EQ(PixelAt(Pixels(), 326, 123), ColorTo565(kThumbPanel));
}

TEST_F(Lobby, GamesAreListedAndJoinableByVersionScenarioRoomAndFlags) {
    struct TCase {
        const char* what;
        uint32_t version, scenario, maxPlayers, addedFlags;
        bool joinable;
        const char* reference;
    };
    const TCase cases[] = {
        {"joinable", 100, kThreeSides, 8, 0, true, "games-joinable"},
        {"version 2.0", 200, kThreeSides, 8, 0, false, "games-version-200"},
        {"unknown scenario", 100, 12345, 8, 0, false, "games-unknown-scenario"},
        {"full", 100, kThreeSides, 1, 0, false, nullptr},
        {"started", 100, kThreeSides, 8, 0x21, false, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TLobbyPeer host;
        const uint16_t port = host.Host("Peer machine", c.version, c.scenario, 3, c.maxPlayers);
        host.AddPlayer("Hostess");
        // A started game closes its session once its players are in.
        if (c.addedFlags) host.AddSessionFlags(c.addedFlags);
        OpenGamesPage(Format("127.0.0.1:%u", unsigned{port}));
        ASSERT_TRUE(UpdateUntil([&] {
            return menu().SessionList->ItemCount == 1 && menu().SessionCopies()[0].CurrentPlayers == 1;
        }));
        Step();
        EXPECT_EQ(menu().IsSessionJoinable(menu().SessionCopies()[0]), c.joinable);
        EXPECT_EQ(menu().JoinButton->IsEnabled(), c.joinable);
        EXPECT_TRUE(menu().CreateButton->IsEnabled());
        if (c.reference) {
            Mouse(WM_MOUSEMOVE, 5, 5);
            Frame();
            ExpectReferenceFrame(Pixels(), OST_LOBBY_REFERENCES, c.reference);
        }
        Click(menu().SessionsCancel);
        EXPECT_EQ(menu().Page(), Main::mpConnection);
    }
}

TEST_F(Lobby, AGameThatVanishedIsNotJoinedAndLeavesTheList) {
    TLobbyPeer host;
    const uint16_t port = host.Host("Peer machine", 100, kThreeSides, 3);
    host.AddPlayer("Hostess");
    OpenGamesPage(Format("127.0.0.1:%u", unsigned{port}));
    ASSERT_TRUE(UpdateUntil([&] { return menu().JoinButton->IsEnabled(); }));
    host.Leave();
    // The last gathering may still list it; joining a host that is gone fails.
    try {
        menu().JoinSelectedSession();
    } catch (const Exception&) {
    }
    EXPECT_EQ(menu().Page(), Main::mpSessions);
    EXPECT_EQ(menu().LocalNetworkPlayer(), 0u);
    EXPECT_TRUE(UpdateUntil([&] { return menu().SessionList->ItemCount == 0 && !menu().JoinButton->IsEnabled(); }));
}

TEST_F(Lobby, OfTwoGamesOfOneNameJoinTakesTheFirstListed) {
    // Two machines of one name host on every address at one discovery port,
    // as on a network; the menu's broadcast on the loopback reaches both.
    const uint16_t port = lobbytest::FreeUdpPort();
    ASSERT_NE(port, 0);
    const AnsiString shared = Format(":%u", unsigned{port});
    TLobbyPeer pair, duel;
    pair.Host("Twin", 100, 815, 2, 8, 0x2044, shared);
    duel.Host("Twin", 100, kThreeSides, 3, 8, 0x2044, shared);
    OpenGamesPage(Format("127.255.255.255:%u", unsigned{port}));
    ASSERT_TRUE(UpdateUntil([&] { return menu().SessionList->ItemCount == 2; })) << menu().SessionList->ItemCount;
    menu().SessionList->Selected = 1;
    ASSERT_TRUE(UpdateUntil([&] { return menu().JoinButton->IsEnabled(); }));
    Click(menu().JoinButton);
    ASSERT_EQ(menu().Page(), Main::mpSides);
    // Whatever row was chosen, the game joined is the first of the list the
    // join looked the name up in (its scenario's sides and a spectator row).
    ASSERT_EQ(menu().SessionCopies().size(), 2u);
    const bool pairFirst = menu().SessionCopies()[0].User[1] == 815;
    EXPECT_EQ(menu().SideList->ItemCount, pairFirst ? 3 : 4);
    EXPECT_TRUE(UpdateUntil([&] { return (pairFirst ? pair : duel).PlayerCount() == 1; }));
    EXPECT_EQ((pairFirst ? duel : pair).PlayerCount(), 0);
    Step();
    Click(menu().SidesCancel);
    Click(menu().SessionsCancel);
}

TEST_F(Lobby, LeavingOrShuttingDownWhileThePageGathersEndsTheSearchFirst) {
    TLobbyPeer host;
    const uint16_t port = host.Host("Peer machine", 100, kThreeSides, 3);
    OpenGamesPage(Format("127.0.0.1:%u", unsigned{port}));
    Step();  // the first gathering starts
    Click(menu().SessionsCancel);
    EXPECT_EQ(menu().Page(), Main::mpConnection);
    EXPECT_FALSE(Main::LobbyNet::Exists());
    // Again, and the game object goes (as at shut-down) while it gathers.
    Click(menu().ConnectionOk);
    Step();
    Main::FreeGame();
    EXPECT_FALSE(Main::LobbyNet::Exists());
    Main::CreateGame();
}

TEST_F(Lobby, TheSidesPageSeatsOnlyTheSidesTheScenarioHasPlayersFor) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 4}, {2, 3}};  // row of the scenario, rows of the sides list
    for (const auto& [row, rows] : cases) {
        HostGame(row);
        EXPECT_EQ(menu().SideList->ItemCount, rows);
        EXPECT_EQ(Choices(), std::vector<std::string>{LocalName() + " 0"});
        Step();
        Click(menu().SidesCancel);
        EXPECT_EQ(menu().Page(), Main::mpSessions);
        EXPECT_EQ(game().Scenario, nullptr);
        Click(menu().SessionsCancel);
    }
}

TEST_F(Lobby, OnTheHostASideTakenTwiceAndOthersNotReadyKeepOkOffThenAllStart) {
    const uint16_t port = HostGame(0);
    ASSERT_NE(port, 0);
    TLobbyPeer guest;
    guest.Join(port);
    const uint32_t id = guest.AddPlayer("Guest");
    guest.SetChoice(id, 2, false);
    ASSERT_TRUE(UpdateUntil([&] { return Player("Guest") && Player("Guest")->Side == 2; })) << Choices().size();
    // Both on side 2: "!" in red before its line, nobody can confirm.
    ChooseSide(2);
    EXPECT_EQ(menu().LocalPlayerSide(), 2);
    EXPECT_TRUE(menu().SideTakenTwiceFlag());
    Step();
    EXPECT_FALSE(menu().SidesOk->IsEnabled());
    Frame();
    int red = 0;
    const std::vector<uint16_t> pixels = Pixels();
    for (int y = 201 + menu().SideList->Height + 211 - 201; y < 600; ++y)
        for (int x = 118; x < 125; ++x) red += PixelAt(pixels, x, y) == ColorTo565(0xFF0000);
    EXPECT_GT(red, 0);
    // Side 1: the host still waits for the guest.
    ChooseSide(1);
    EXPECT_FALSE(menu().SideTakenTwiceFlag());
    Step();
    EXPECT_FALSE(menu().SidesOk->IsEnabled());
    guest.SetChoice(id, 2, true);
    ASSERT_TRUE(UpdateUntil([&] { return menu().SidesOk->IsEnabled(); }));
    const AnsiString local = LocalName();
    Click(menu().SidesOk);
    ASSERT_TRUE(UpdateUntil([&] { return !menu().IsVisible() && game().Active; }));
    EXPECT_EQ(game().GameType, Main::gtNetworkPlayer);
    EXPECT_EQ(game().Scenario->LocalNetworkPlayer, menu().LocalNetworkPlayer());
    EXPECT_EQ(Sides(), (std::vector<std::string>{"1 Computer0", "0 " + local, "2 Guest", "1 Computer3"}));
    // Each side's commands are taken from its player's machine: the
    // computer sides' from the host's.
    EXPECT_EQ(NetworkPlayers(), (std::vector<uint32_t>{menu().LocalNetworkPlayer(), menu().LocalNetworkPlayer(), id,
                                                       menu().LocalNetworkPlayer()}));
    // The host closed its session to newcomers.
    EXPECT_TRUE(UpdateUntil([&] { return (guest.SessionFlags() & 0x21) == 0x21; }));
}

TEST_F(Lobby, ALateJoinerUnreadiesTheTableUntilItConfirmsOrLeaves) {
    const uint16_t port = HostGame(0);
    TLobbyPeer guest, late;
    guest.Join(port);
    const uint32_t id = guest.AddPlayer("Guest");
    guest.SetChoice(id, 2, true);
    ChooseSide(1);
    ASSERT_TRUE(UpdateUntil([&] { return menu().SidesOk->IsEnabled(); }));
    late.Join(port);
    const uint32_t lateId = late.AddPlayer("Late");
    ASSERT_TRUE(UpdateUntil([&] { return PlayerCount() == 3 && !menu().SidesOk->IsEnabled(); }));
    EXPECT_FALSE(menu().AllOthersReady());
    // A player who leaves is dropped from the list; the OK comes back.
    late.Leave();
    ASSERT_TRUE(UpdateUntil([&] { return PlayerCount() == 2 && menu().SidesOk->IsEnabled(); })) << Choices().size();
    (void)lateId;
}

TEST_F(Lobby, ASpectatorWhoJoinedStartsAsANetworkSpectatorOnceAllAreReady) {
    TLobbyPeer host;
    const uint16_t port = host.Host("Peer machine", 100, kThreeSides, 3);
    const uint32_t hostess = host.AddPlayer("Hostess");
    host.SetChoice(hostess, 1, true);
    JoinGame(port);
    EXPECT_EQ(menu().SideList->ItemCount, 4);
    ASSERT_TRUE(UpdateUntil([&] { return Player("Hostess") && Player("Hostess")->Ready; }));
    Step();
    ASSERT_TRUE(menu().SidesOk->IsEnabled());
    Click(menu().SidesOk);
    ASSERT_TRUE(UpdateUntil([&] { return !menu().IsVisible() && game().Active; }));
    EXPECT_EQ(game().GameType, Main::gtNetworkSpectator);
    EXPECT_EQ(Sides(), (std::vector<std::string>{"2 Computer0", "2 Hostess", "2 Computer2", "2 Computer3"}));
    EXPECT_EQ(NetworkPlayers(), std::vector<uint32_t>(4, hostess));
}

TEST_F(Lobby, ForgedSidesAndPlayersPastEightAreNeverReady) {
    TLobbyPeer host, second;
    const uint16_t port = host.Host("Peer machine", 100, kThreeSides, 3, 16);
    const uint32_t seven = host.AddPlayer("Seven"), minus = host.AddPlayer("Minus");
    host.SetChoice(seven, 7, true);
    host.SetChoice(minus, -1, true);
    for (int i = 0; i < 3; ++i) host.SetChoice(host.AddPlayer(Format("Host %d", i)), 0, true);
    second.Join(port);
    for (int i = 0; i < 3; ++i) second.SetChoice(second.AddPlayer(Format("Second %d", i)), 0, true);
    JoinGame(port);
    ASSERT_TRUE(UpdateUntil([&] {
        const Main::TLobbyPlayer* last = Player("Second 2");
        return PlayerCount() == 9 && last && last->Ready;
    })) << PlayerCount();
    for (const char* name : {"Seven", "Minus"}) {
        ASSERT_NE(Player(name), nullptr) << name;
        EXPECT_EQ(Player(name)->Side, 0) << name;
        EXPECT_FALSE(Player(name)->Ready) << name;
    }
    host.SetChoice(seven, 0, true);
    host.SetChoice(minus, 0, true);
    ASSERT_TRUE(UpdateUntil([&] { return Player("Minus")->Ready && Player("Seven")->Ready; }));
    // Every one of the nine confirmed; the ninth has no choice record.
    menu().ConfirmSide();
    EXPECT_FALSE(menu().LobbyPlayers()[8].Ready);
    EXPECT_FALSE(menu().AllReadyFlag());
    Step();
    EXPECT_TRUE(menu().IsVisible());
    EXPECT_EQ(menu().Page(), Main::mpSides);
}

TEST_F(Lobby, AGameMessageTheSessionLostOrAFailedLoadLeaveForTheGamesPage) {
    struct TCase {
        const char* what;
        std::function<void(TLobbyPeer& host, uint32_t hostess)> cause;
        bool playerGoneThere;
    };
    const TCase cases[] = {
        {"game message", [](TLobbyPeer& host, uint32_t hostess) { host.SendGameMessage(hostess); }, true},
        {"session lost", [](TLobbyPeer& host, uint32_t) { host.Leave(); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TLobbyPeer host;
        const uint16_t port = host.Host("Peer machine", 100, kThreeSides, 3);
        const uint32_t hostess = host.AddPlayer("Hostess");
        JoinGame(port);
        ASSERT_TRUE(UpdateUntil([&] { return PlayerCount() == 2; }));
        c.cause(host, hostess);
        ASSERT_TRUE(UpdateUntil([&] { return menu().Page() == Main::mpSessions; }));
        EXPECT_EQ(game().Scenario, nullptr);
        EXPECT_EQ(menu().LocalNetworkPlayer(), 0u);
        if (c.playerGoneThere) {
            EXPECT_TRUE(UpdateUntil([&] { return host.PlayerCount() == 1; }));
        }
        Click(menu().SessionsCancel);
    }
    // The scenario file broke after the list was read: its message over the games page.
    TLobbyPeer host;
    const uint16_t port = host.Host("Peer machine", 100, kThreeSides, 3);
    OpenGamesPage(Format("127.0.0.1:%u", unsigned{port}));
    ASSERT_TRUE(UpdateUntil([&] { return menu().JoinButton->IsEnabled(); }));
    kit::WriteEncipheredFile(folder + "scenario/duel.scn", {'S', 'C', 'E', 'N'});
    EXPECT_THROW(menu().JoinSelectedSession(), Exception);
    EXPECT_EQ(menu().Page(), Main::mpSessions);
    EXPECT_TRUE(menu().IsVisible());
    EXPECT_EQ(game().Scenario, nullptr);
    EXPECT_EQ(menu().LocalNetworkPlayer(), 0u);
    EXPECT_TRUE(UpdateUntil([&] { return host.PlayerCount() == 0; }));
}

}  // namespace
