// One machine of a two-machine network game on the loopback address, for
// the network game test. It hosts or joins, builds the world both machines
// start from, plays one sequence with the game's own command executor, and
// reports on stdout:
//
//   net_game_peer host SEQUENCE                  -> "PORT p", "ID h"
//   net_game_peer join SEQUENCE PORT HOST-ID     -> "ID r"
//
// Sides: 0 the host's human, 1 a computer side (played on the host), 2 the
// joining machine's human. Sequences:
//   page        side 1's turn with a page of two answers: the host answers
//               it; at rest on side 2's turn each machine reports "ANSWER a",
//               "SEQUENCE n" and "DIGEST d". Told "leave", the joining
//               machine leaves the game.
//   page-loss   side 2's turn with a page: each reports "PAGE" when it opens;
//               told "leave", the joining machine leaves while it is open.
//   fight-loss  side 2's group attacks side 0's: each reports "FIGHT" when
//               the fight waits; told "leave", the joining machine leaves.
// Pages open the talk dialog in its own modal loop, the application's loop
// running headless. Every machine reports "MENU" when its game has gone
// back to the main menu, and then ends on "quit" or when its stdin closes.
// "ERROR text" and exit code 1 report a failure; every wait is bounded.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "engine/DPFrame/Random.h"
#include "engine/DXApp/DXApp.h"
#include "platform/window/Window.h"
#include "tests/engine/DPFrame/Network/NetTestUtil.h"
#include "tests/ui/game/NetworkStandIns.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "ui/game/Game.h"
#include "ui/game/Network.h"
#include "ui/game/TalkDialog.h"
#include "world/Conversation.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/WorldDigest.h"
#include "world/WorldLock.h"

namespace {

using namespace GameData;

constexpr int32_t kHostSide = 0, kComputerSide = 1, kJoinerSide = 2;

void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The lines that came on stdin so far; "quit" also when it closed.
struct TOrders {
    std::string partial;
    bool Has(const std::string& word) {
        for (;;) {
            pollfd in{0, POLLIN, 0};
            if (::poll(&in, 1, 0) <= 0) break;
            char c;
            if (::read(0, &c, 1) <= 0) {
                received += "quit\n";
                break;
            }
            partial += c;
            if (c == '\n') {
                received += partial;
                partial.clear();
            }
        }
        return received.find(word + "\n") != std::string::npos;
    }
    std::string received;
};
TOrders orders;

// Runs updates (under the world lock, as the loop does) until the condition
// holds; raises after the patience.
void UpdateUntil(const char* what, const std::function<bool()>& condition,
                 const std::function<void()>& update = Main::UpdateFrame) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nettest::kPatienceMs);
    if (!networktest::UpdateUntilEnd(condition, update, end))
        throw std::runtime_error(std::string("timed out: ") + what);
}

using networktest::TFixedConversation;

struct TMachine {
    bool host = false;
    uint32_t self = 0, other = 0;  // network players

    TScenario& Scenario() { return *Main::Game->Scenario; }

    // This machine's player leaves the session, its network gone as a
    // lost connection leaves it.
    void Leave() {
        TWorldGuard hold;
        if (DPFrame::NetworkFramework) DPFrame::NetworkFramework->DestroyPlayer(self);
        Main::FreeNetworkFramework();
        if (Main::Game->Scenario) Scenario().ConnectionLost = 1;
    }

    // The world both machines start from; sides by their controller here.
    void Start(int32_t sideOnTurn, const char* text, int32_t pages) {
        testworld::TScenarioBuilder builder;
        builder.Side(host ? pcLocalHuman : pcRemoteHuman, "Host");
        builder.Side(host ? pcComputer : pcRemoteHuman, "Computer");
        builder.Side(host ? pcRemoteHuman : pcLocalHuman, "Guest");
        auto scenario = builder.Relation(kHostSide, kJoinerSide, prEnemy).Build();
        TScenario& s = *scenario;
        const uint32_t hostPlayer = host ? self : other, joinerPlayer = host ? other : self;
        s.LocalNetworkPlayer = self;
        s.Players[kHostSide]->NetworkPlayer = hostPlayer;
        s.Players[kComputerSide]->NetworkPlayer = hostPlayer;
        s.Players[kJoinerSide]->NetworkPlayer = joinerPlayer;
        for (int32_t owner : {kJoinerSide, kHostSide}) {
            auto* group = new TGroup(&s);
            group->Owner = uint8_t(owner);
            group->X = int16_t(owner * 40 + 60);
            group->Y = 100;
            s.AddMapObject(group);
        }
        for (int32_t i = 0; i < s.Players.Count(); ++i) s.GlobalVariables[i] = 1;
        s.Turn = 1;
        s.PlayerOnTurn = int16_t(sideOnTurn);
        s.ViewingPlayer = s.Players[host ? kHostSide : kJoinerSide];
        if (pages > 0) {
            auto talk = std::make_unique<TFixedConversation>();
            talk->ID = 70;
            talk->text = text;
            for (int32_t i = 0; i < pages; ++i) talk->Pages.Add("page");
            TConversation* conversation = talk.get();
            s.Conversations.Add(talk.release());
            s.Conversations.Sort();
            s.QueueConversation(conversation);
        }
        DPFrame::SeedRandomStates();
        TWorldGuard hold;
        Main::Game->Scenario = std::move(scenario);
        Main::Game->GameType = Main::gtNetworkPlayer;
        Main::Game->Activate();
        Main::Game->MapWindow->SetScenario(&Scenario());
        Main::Game->StartTurn();
    }

    TGroup* GroupOf(int32_t owner) {
        for (TMapObject* o : Scenario().MapObjects)
            if (auto* g = dynamic_cast<TGroup*>(o); g && g->Owner == owner) return g;
        return nullptr;
    }

    void PlayPage() {
        int32_t answer = 0;
        duringPage = [&](Main::TTalkDialog& dialog) {
            if (dialog.Answered) answer = dialog.AnswerResult;
        };
        Start(kComputerSide, "<0>Terms? <CHOICE>Accept<ENDCHOICE><CHOICE>Refuse<ENDCHOICE>", 1);
        // At rest: side 2 on turn, its first follow-up done on both machines
        // (the computer's follow-up, its answer, its end of turn, then that).
        UpdateUntil("side 2's turn at rest", [&] {
            TScenario& s = Scenario();
            TPlayer* side = s.GetPlayer(kJoinerSide);
            return s.PlayerOnTurn == kJoinerSide && s.CommandSequence.load() >= 4 && !side->HasCommand() &&
                   side->GetResult() != crPending;
        });
        {
            TWorldGuard hold;
            duringPage = nullptr;
            Report("ANSWER " + std::to_string(answer));
            Report("SEQUENCE " + std::to_string(Scenario().CommandSequence.load()));
            char digest[32];
            std::snprintf(digest, sizeof digest, "%016" PRIx64, WorldDigest(Scenario()));
            Report(std::string("DIGEST ") + digest);
        }
        if (!host) {
            UpdateUntil("the order to leave", [&] { return orders.Has("leave"); });
            Leave();
        }
    }

    void PlayPageLoss() {
        duringPage = [this](Main::TTalkDialog&) {
            if (!pageOpened) {
                pageOpened = true;
                Report("PAGE");
            }
            if (!host && !left && orders.Has("leave")) {
                left = true;
                Leave();
            }
        };
        Start(kJoinerSide, "<0>Well?", 3);
    }

    // While set, called at each update of the application's loop that an
    // open page runs (the talk dialog's own modal loop).
    std::function<void(Main::TTalkDialog& dialog)> duringPage;
    bool pageOpened = false, left = false;

    void PlayFightLoss() {
        auto* fight = new networktest::TWaitingFight([](const auto& condition) {
            UpdateUntil("the fight's wait to end", condition);
            return true;
        });
        fight->duringWait = [this] {
            Report("FIGHT");
            if (host) return;
            UpdateUntil("the order to leave", [&] { return orders.Has("leave"); });
            Leave();
        };
        delete Main::Game->FightWindow;
        Main::Game->FightWindow = fight;
        Start(kJoinerSide, "", 0);
        if (host) return;
        // The guest selects its group, then attacks, as its clicks would.
        TPlayer* side = Scenario().GetPlayer(kJoinerSide);
        UpdateUntil("the first follow-up", [&] { return side->GetResult() != crPending; });
        {
            TWorldGuard hold;
            side->PostCommand(true, TPlayerCommand(pckSelect, int32_t(GroupOf(kJoinerSide)->ID)));
        }
        UpdateUntil("the selection", [&] { return side->GetResult() != crPending; });
        TWorldGuard hold;
        side->PostCommand(true, TPlayerCommand(pckFightGroup, int32_t(GroupOf(kHostSide)->ID)));
    }
};

int Run(int argc, char** argv) {
    if (argc < 3) return 2;
    TMachine machine;
    machine.host = std::strcmp(argv[1], "host") == 0;
    const std::string sequence = argv[2];
    auto* network = new DPFrame::TDPFramework;
    DPFrame::NetworkFramework = network;
    if (machine.host) {
        Report("PORT " + std::to_string(nettest::HostLoopback(*network)));
        network->CreatePlayer("host", machine.self);
        Report("ID " + std::to_string(machine.self));
        // The guest's player has joined before the game starts. Messages
        // are taken one at a time: the guest's first command may follow
        // its arrival at once, and is the relay's to read.
        nettest::WaitFor([&] {
            uint32_t from = 0;
            std::vector<uint8_t> bytes;
            while (machine.other == 0 && network->Receive(from, machine.self, DPFrame::DPRECEIVE_TOPLAYER, bytes))
                if (from == DPFrame::DPID_SYSMSG && nettest::Word(bytes, 0) == DPFrame::DPSYS_CREATEPLAYERORGROUP)
                    machine.other = nettest::Word(bytes, 2);
            return machine.other != 0;
        });
        if (machine.other == 0) throw std::runtime_error("no guest joined");
    } else {
        if (argc < 5) return 2;
        nettest::JoinLoopback(*network, static_cast<uint16_t>(std::atoi(argv[3])));
        machine.other = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
        network->CreatePlayer("guest", machine.self);
        Report("ID " + std::to_string(machine.self));
    }

    // The application's loop, which a page's modal loop runs: the game's
    // and the windows' updates, bounded by the tests' patience.
    platform::UseHeadlessWindows();
    DXApp::TDXApplication& app = *DXApp::Application;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nettest::kPatienceMs);
    app.Initialize(nullptr, "Ostrakand", "OSKNetGamePeer", 0, 100, nullptr, [&] {
        if (std::chrono::steady_clock::now() > end) {
            Report("ERROR timed out: a page's modal loop");
            app.Quit();
            return;
        }
        Main::UpdateFrame();
        Main::TTalkDialog* page = Main::Game ? Main::Game->TalkDialog : nullptr;
        if (page && machine.duringPage) machine.duringPage(*page);
    }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    app.StartWindowed(SW_SHOWNORMAL, 0, 0, 800, 600);
    Main::WindowSystem = new DXWin::TDXWindowSystem;
    Main::CreateGame();
    if (sequence == "page")
        machine.PlayPage();
    else if (sequence == "page-loss")
        machine.PlayPageLoss();
    else if (sequence == "fight-loss")
        machine.PlayFightLoss();
    else
        return 2;
    UpdateUntil("the main menu", [] { return !Main::Game->Scenario && Main::Game->Active == 0; });
    Report("MENU");
    UpdateUntil("the order to quit", [] { return orders.Has("quit"); });
    {
        TWorldGuard hold;
        Main::FreeGame();
    }
    Main::FreeWindowSystem();
    Main::FreeNetworkFramework();
    app.DestroyWindow();
    return 0;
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
