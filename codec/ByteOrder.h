// Big-endian loads and stores: the one place where wire integers are put together or taken apart.
// Callers check the room before every call.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace be {

namespace detail {

template <typename T>
[[gnu::always_inline]] inline T FromBig(T v) {
    if constexpr (std::endian::native == std::endian::big) return v;
    if constexpr (sizeof(T) == 2) return __builtin_bswap16(v);
    if constexpr (sizeof(T) == 4) return __builtin_bswap32(v);
    if constexpr (sizeof(T) == 8) return __builtin_bswap64(v);
}

template <typename T>
[[gnu::always_inline]] inline T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return FromBig(v);
}

template <typename T>
[[gnu::always_inline]] inline void Store(uint8_t* p, T v) {
    v = FromBig(v);
    std::memcpy(p, &v, sizeof v);
}

}  // namespace detail

[[gnu::always_inline]] inline uint16_t Load16(const uint8_t* p) {
    return detail::Load<uint16_t>(p);
}

[[gnu::always_inline]] inline uint32_t Load32(const uint8_t* p) {
    return detail::Load<uint32_t>(p);
}

[[gnu::always_inline]] inline uint64_t Load64(const uint8_t* p) {
    return detail::Load<uint64_t>(p);
}

[[gnu::always_inline]] inline void Store16(uint8_t* p, uint16_t v) {
    detail::Store(p, v);
}

[[gnu::always_inline]] inline void Store32(uint8_t* p, uint32_t v) {
    detail::Store(p, v);
}

[[gnu::always_inline]] inline void Store64(uint8_t* p, uint64_t v) {
    detail::Store(p, v);
}

}  // namespace be
