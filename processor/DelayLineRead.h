#pragma once

#include <cstdint>
#include <cstring>

// Where a read `distance` samples behind the write index of a circular line
// of `size` samples falls, for distances from 0 to `size`: the element before
// the position and how far past it. The position wraps once, with the sign
// taken from its sign bit so that the compiler can vectorise a loop of reads
// (a floating comparison there leaves a branch); a difference of two numbers
// is never -0, so the sign bit is set exactly when the position is below 0.
// The index wraps too, so a position that rounds up to exactly `size` after
// wrapping reads element 0.
struct CircularPosition
{
    int index;
    float fraction;
};

inline CircularPosition circularPosition (int size, int writeIndex, float distance) noexcept
{
    const auto back = (float) writeIndex - distance;
    std::int32_t bits;
    std::memcpy (&bits, &back, sizeof bits);
    const auto p = back + (float) (size & (bits >> 31));

    const auto i = (int) p;
    return { i >= size ? i - size : i, p - (float) i };
}

// The sample `distance` samples behind the write index, interpolated linearly
// at that position; nothing beyond the line is touched. The engine's array
// read and the tests' plain engine both read through it.
inline float readDelayLine (const float* line, int size, int writeIndex, float distance) noexcept
{
    const auto at = circularPosition (size, writeIndex, distance);
    const auto next = at.index + 1 >= size ? at.index + 1 - size : at.index + 1;
    return line[at.index] + (line[next] - line[at.index]) * at.fraction;
}
