#include "engine/D3DFrame/DXError/DXError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DXErrorName, NamesKnownSharedAndUnknownCodes) {
    struct Case {
        uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {0x00000000u, "OK"},
        {0x8876017Cu, "DDERR_OUTOFVIDEOMEMORY"},
        {0x887601C2u, "DDERR_SURFACELOST"},
        {0x88760245u, "DDERR_EXCLUSIVEMODEALREADYSET"},
        {0x887602BCu, "D3DERR_BADMAJORVERSION"},
        {0x88780096u, "DSERR_BUFFERLOST"},
        // Shared values read as the earliest group names them.
        {0x80070057u, "DDERR_INVALIDPARAMS"},
        {0x80004005u, "DDERR_GENERIC"},
        {0x80070005u, "DIERR_HANDLEEXISTS"},
        {0x80070002u, "DIERR_NOTFOUND"},
        {0x00000001u, "DI_BUFFEROVERFLOW"},
        {0x80070006u, "E_HANDLE"},
        {0x8000000Au, "E_PENDING"},
        {0x12345678u, "???"},
        {0xFFFFFFFFu, "???"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(D3DFrame::DXErrorName(static_cast<HRESULT>(c.code)), c.name) << std::hex << c.code;
}

// The table holds 117 display, 78 3D, 9 + 30 input, 2 generic and 17 sound
// names beside "OK": counted here by the codes of each family's own range
// that read as a name (the display family also names five generic codes, the
// sound family seven, the input errors twenty).
TEST(DXErrorName, EachFamilyNamesItsCountOfCodes) {
    auto named = [](uint32_t first, uint32_t last) {
        int n = 0;
        for (uint32_t code = first; code <= last; ++code)
            n += std::string(D3DFrame::DXErrorName(static_cast<HRESULT>(code))) != "???";
        return n;
    };
    EXPECT_EQ(named(0x88760000u, 0x887602BBu), 117 - 5);  // display
    EXPECT_EQ(named(0x887602BCu, 0x88760FFFu), 78);       // 3D
    EXPECT_EQ(named(0x88780000u, 0x88780FFFu), 17 - 7);   // sound
    EXPECT_EQ(named(0x80040200u, 0x800402FFu), 10);       // input errors of their own range
    EXPECT_EQ(named(0x00000000u, 0x000000FFu), 7);        // "OK" and the input success codes' six values
    // Later additions to the families are not in the table.
    for (uint32_t code : {0x887600B5u, 0x887600B6u, 0x8876080Fu, 0x8004020Au})
        EXPECT_STREQ(D3DFrame::DXErrorName(static_cast<HRESULT>(code)), "???") << std::hex << code;
}

TEST(EDirectXError, MessageCarriesNameAndCode) {
    const HRESULT lost = static_cast<HRESULT>(0x887601C2u);
    try {
        throw D3DFrame::ECreate3DDeviceError("CreateDevice failed (%s).", lost);
    } catch (const D3DFrame::EDirect3DError& e) {
        EXPECT_EQ(e.Message, "CreateDevice failed (DDERR_SURFACELOST).");
        EXPECT_EQ(e.ErrorCode, lost);
    }
    D3DFrame::EDirectDrawError plain("No drivers or 3D devices were enumerated.");
    EXPECT_EQ(plain.ErrorCode, 0);
    EXPECT_STREQ(plain.what(), "No drivers or 3D devices were enumerated.");

    // Formats are taken literally apart from the one name and "%%": a stray
    // conversion can never read a missing argument.
    EXPECT_EQ(EDirectXError("Surface lock failed.", lost).Message, "Surface lock failed.");
    EXPECT_EQ(EDirectXError("%d%% %s %s", 0).Message, "%d% OK %s");
    EXPECT_EQ(EDirectXError("trailing %", 0).Message, "trailing %");
}

}  // namespace
