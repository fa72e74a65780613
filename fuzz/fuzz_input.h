// What every fuzz target shares: reading the fuzzer's bytes as a stream of small decisions,
// and ending the run loudly when a check fails.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dl/heap.h"
#include "dl/types.h"

namespace DL::fuzz {

// Ends the run with a message: the fuzzer keeps the input as a finding, and a replay fails.
[[noreturn]] inline void fail(const char* target, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", target, what.c_str());
    std::abort();
}

// The fuzzer's bytes, taken from the front in little-endian pieces. Once they run out every
// piece reads as zero, so that any input is a complete program.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_taken >= m_size; }

    template <typename T>
    T take() {
        unsigned char bytes[sizeof(T)] = {};
        for (unsigned char& byte : bytes) {
            byte = m_taken < m_size ? m_data[m_taken++] : 0;
        }
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    std::uint8_t byte() { return take<std::uint8_t>(); }
    // A number in [0, count).
    unsigned below(unsigned count) { return count == 0 ? 0 : take<std::uint16_t>() % count; }
    bool flag() { return byte() & 1u; }

    // A coordinate, most often near the origin, sometimes anywhere, sometimes at the limits of
    // the plane, where arithmetic overflows.
    Coord coordinate() {
        const std::uint8_t kind = byte();
        switch (kind % 8) {
            case 0:
                return take<std::int32_t>();
            case 1:
                return INT32_MAX - static_cast<Coord>(byte());
            case 2:
                return INT32_MIN + static_cast<Coord>(byte());
            case 3:
                return static_cast<Coord>(take<std::int16_t>()) * 4096;
            default:
                return static_cast<Coord>(take<std::int8_t>());
        }
    }

    Point point() {
        const Coord x = coordinate();
        return Point(x, coordinate());
    }

    // A box with its corners in order.
    Bounds box() {
        const Point a = point();
        const Point b = point();
        return Bounds(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                      std::max(a.y, b.y));
    }

    // A float from its bits, so that infinities, NaNs and the largest values come up too, or a
    // plain small angle.
    float angle() {
        if (flag()) {
            return std::bit_cast<float>(take<std::uint32_t>());
        }
        return static_cast<float>(take<std::int16_t>()) / 1024.0f;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_taken = 0;
};

// The heap a target makes its lists and drawables on: every block of it must be back by the
// time it goes, so it is declared before what it holds.
class CheckedHeap : public OlvaneHeap {
public:
    explicit CheckedHeap(const char* target) : m_target(target) {}
    ~CheckedHeap() {
        if (live_blocks() != 0) {
            fail(m_target, "blocks of the list's heap were leaked");
        }
    }
    CheckedHeap(const CheckedHeap&) = delete;
    CheckedHeap& operator=(const CheckedHeap&) = delete;

private:
    const char* m_target;
};

// Runs one input through a target's Run, a class made from the input whose go() makes and
// checks what the input asks for.
template <typename Run>
int run_input(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    Run(input).go();
    return 0;
}

// Writes what FuzzInput reads, for the program that makes seed inputs.
class FuzzOutput {
public:
    template <typename T>
    FuzzOutput& put(T value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof(T));
        return *this;
    }
    FuzzOutput& byte(unsigned value) { return put(static_cast<std::uint8_t>(value)); }
    FuzzOutput& number(unsigned value) { return put(static_cast<std::uint16_t>(value)); }
    // A coordinate as FuzzInput::coordinate reads it back exactly.
    FuzzOutput& coordinate(Coord value) { return byte(0).put(static_cast<std::int32_t>(value)); }
    FuzzOutput& point(const Point& value) { return coordinate(value.x).coordinate(value.y); }
    FuzzOutput& box(const Bounds& value) { return point(value.min).point(value.max); }
    FuzzOutput& angle(float value) { return byte(1).put(std::bit_cast<std::uint32_t>(value)); }

    const std::vector<unsigned char>& bytes() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

}  // namespace DL::fuzz
