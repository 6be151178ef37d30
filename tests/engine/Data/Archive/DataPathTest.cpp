/*
 * Runs InitDataPath on a series of data.ini files and checks the resulting global data directory:
 * absolute paths are kept, relative ones follow the program folder, a closing separator is added
 * where missing, and an absent or empty setting gives the program folder itself.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/Data/DataPath.h"
#include "tests/engine/Data/Archive/TempFolder.h"

TEST(DataPath, FromDataIni) {
    TTempFolder dir;
    const std::string program = dir.Dir();
    struct Case { const char* ini; std::string expected; };
    const Case cases[] = {
        {nullptr, program},
        {"[Main]\r\nDataPath=D:\\Game\\Data\r\n", "D:\\Game\\Data\\"},
        {"[Main]\r\nDataPath=Data\r\n", program + "Data\\"},
        {"[Main]\r\nDataPath=Data\\\r\n", program + "Data\\"},
        {"[Main]\r\nDataPath=\\\\server\\share\r\n", "\\\\server\\share\\"},
        {"[Main]\r\nDataPath=/srv/game/\r\n", "/srv/game/"},
        {"[Main]\r\nDataPath=\r\n", program},
        {"[Other]\r\nDataPath=Elsewhere\r\n", program},
    };
    for (const Case& c : cases) {
        // Removes the previous case's file, so a null case really runs without one.
        std::filesystem::remove(dir / "data.ini");
        if (c.ini) dir.WriteFile("data.ini", std::vector<uint8_t>(c.ini, c.ini + std::strlen(c.ini)));
        Data::InitDataPath(program);
        EXPECT_EQ(Data::DataDirectory, c.expected) << (c.ini ? c.ini : "(no data.ini)");
    }
    Data::DataDirectory.clear();
}
