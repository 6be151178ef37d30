// Signed 32-bit arithmetic that wraps instead of overflowing: every rule and
// script computation that may leave the 32-bit range goes through these, so
// the result is defined and alike on every machine. A product is formed in
// 64 bits and its low 32 bits are kept; a quotient truncates toward zero.
#pragma once

#include <cstdint>

namespace GameData {

constexpr int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
constexpr int32_t WrapAdd(int32_t a, int32_t b) { return Wrap32(static_cast<int64_t>(a) + b); }
constexpr int32_t WrapSub(int32_t a, int32_t b) { return Wrap32(static_cast<int64_t>(a) - b); }
constexpr int32_t WrapMul(int32_t a, int32_t b) { return Wrap32(static_cast<int64_t>(a) * b); }
constexpr int32_t WrapNeg(int32_t a) { return Wrap32(-static_cast<int64_t>(a)); }
// A zero divisor gives 0 (callers that must treat it otherwise test first);
// INT32_MIN / -1 wraps to INT32_MIN.
constexpr int32_t WrapDiv(int32_t a, int32_t b) { return b == 0 ? 0 : Wrap32(static_cast<int64_t>(a) / b); }
// The low 16 bits, as values stored into a unit or an after-effect keep them.
constexpr int16_t Low16Of(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
// The stores of EXPERIENCES, HITPOINTS, MANA and ACTIONPOINTS saturate: a
// wrap would stop a unit rising for good, bring a dead one back or turn a
// huge loss of points into a gain.
constexpr int16_t Saturate16(int64_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

}  // namespace GameData
