#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstdint>
#include <cstring>

// Little-endian encoding of the numbers of the bricked file's records. Every record is
// read and written through these at fixed offsets, so the layout never depends on the
// host's byte order or on how the compiler packs a struct.
struct OIVVN_API vvByteOrder {
    static std::uint32_t getU32(const std::uint8_t* in) {
        return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
               (static_cast<std::uint32_t>(in[2]) << 16) |
               (static_cast<std::uint32_t>(in[3]) << 24);
    }
    static void putU32(std::uint8_t* out, std::uint32_t value) {
        out[0] = static_cast<std::uint8_t>(value);
        out[1] = static_cast<std::uint8_t>(value >> 8);
        out[2] = static_cast<std::uint8_t>(value >> 16);
        out[3] = static_cast<std::uint8_t>(value >> 24);
    }
    static std::uint64_t getU64(const std::uint8_t* in) {
        return static_cast<std::uint64_t>(getU32(in)) |
               (static_cast<std::uint64_t>(getU32(in + 4)) << 32);
    }
    static void putU64(std::uint8_t* out, std::uint64_t value) {
        putU32(out, static_cast<std::uint32_t>(value));
        putU32(out + 4, static_cast<std::uint32_t>(value >> 32));
    }
    static std::int32_t getI32(const std::uint8_t* in) {
        return static_cast<std::int32_t>(getU32(in));
    }
    static void putI32(std::uint8_t* out, std::int32_t value) {
        putU32(out, static_cast<std::uint32_t>(value));
    }
    static void putU16(std::uint8_t* out, std::uint16_t value) {
        out[0] = static_cast<std::uint8_t>(value);
        out[1] = static_cast<std::uint8_t>(value >> 8);
    }
    // Floats travel as their bit patterns, so NaN payloads and signed zeros survive.
    static float getF32(const std::uint8_t* in) { return bitsAs<float>(getU32(in)); }
    static void putF32(std::uint8_t* out, float value) {
        putU32(out, bitsAs<std::uint32_t>(value));
    }
    static double getF64(const std::uint8_t* in) { return bitsAs<double>(getU64(in)); }
    static void putF64(std::uint8_t* out, double value) {
        putU64(out, bitsAs<std::uint64_t>(value));
    }

private:
    template <class To, class From> static To bitsAs(From from) {
        static_assert(sizeof(To) == sizeof(From), "a bit copy keeps the width");
        To to;
        std::memcpy(&to, &from, sizeof to);
        return to;
    }
};
