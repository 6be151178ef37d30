// A network game of two machines, each its own process on the loopback
// address (net_game_peer): a computer side's page closes on both with one
// answer and both hold the same world; a machine that leaves while a page or
// a fight waits takes both machines back to the main menu.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/engine/DPFrame/Network/PeerProcess.h"

namespace {

using nettest::TPeerProcess;

// The host and the guest of one game, the guest joined at the port the host
// picked (a free one, so parallel runs do not meet).
struct TTwoMachines {
    explicit TTwoMachines(const std::string& sequence) {
        host = std::make_unique<TPeerProcess>(NET_GAME_PEER_PATH, std::vector<std::string>{"host", sequence});
        const uint32_t port = host->ReadValue("PORT ");
        const uint32_t hostId = host->ReadValue("ID ");
        guest = std::make_unique<TPeerProcess>(
            NET_GAME_PEER_PATH,
            std::vector<std::string>{"join", sequence, std::to_string(port), std::to_string(hostId)});
        guest->ReadValue("ID ");
    }
    // Both have gone back to the main menu, then end cleanly when told.
    void ExpectBothAtTheMainMenu() {
        EXPECT_EQ(guest->ReadLine(), "MENU");
        EXPECT_EQ(host->ReadLine(), "MENU");
        for (TPeerProcess* machine : {guest.get(), host.get()}) {
            machine->WriteLine("quit");
            EXPECT_EQ(machine->Wait(), 0);
        }
    }
    std::unique_ptr<TPeerProcess> host, guest;
};

TEST(NetworkGame, AComputerSidesPageClosesOnBothMachinesWithOneAnswerAndTheSameWorld) {
    TTwoMachines game("page");
    std::string reports[2][3];
    for (int k = 0; k < 3; ++k) {
        reports[0][k] = game.host->ReadLine();
        reports[1][k] = game.guest->ReadLine();
    }
    const std::string answer = reports[0][0];
    EXPECT_TRUE(answer == "ANSWER 2000" || answer == "ANSWER 2001") << answer;
    EXPECT_EQ(reports[0][1], "SEQUENCE 4");
    EXPECT_EQ(reports[0][2].rfind("DIGEST ", 0), 0u) << reports[0][2];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(reports[1][k], reports[0][k]);
    game.guest->WriteLine("leave");
    game.ExpectBothAtTheMainMenu();
}

TEST(NetworkGame, AMachineLeavingWhileAPageOrAFightWaitsTakesBothToTheMainMenu) {
    const struct {
        const char* Sequence;
        const char* Waiting;
    } cases[] = {{"page-loss", "PAGE"}, {"fight-loss", "FIGHT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sequence);
        TTwoMachines game(c.Sequence);
        EXPECT_EQ(game.host->ReadLine(), c.Waiting);
        EXPECT_EQ(game.guest->ReadLine(), c.Waiting);
        game.guest->WriteLine("leave");
        game.ExpectBothAtTheMainMenu();
    }
}

}  // namespace
