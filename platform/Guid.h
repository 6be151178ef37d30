// A 128-bit identifier of a driver, device, interface, program or session.
// Where it is stored or sent it goes as its 16 bytes little-endian, field by
// field.
#pragma once

#include <cstdint>

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
    friend bool operator==(const GUID&, const GUID&) = default;
};
