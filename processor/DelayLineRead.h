#pragma once

#include <cstdint>
#include <cstring>

// Linear interpolation `distance` samples behind the write index of a circular
// line, for distances from 0 to `size`. Both indexes wrap, so a position that
// rounds up to exactly `size` after wrapping reads element 0 and nothing beyond
// the line is touched. Conditional wraps instead of a modulo: one is enough
// in that range. They are integer selects, with the position's sign taken from
// its sign bit, so that the compiler can vectorise a loop of reads; a floating
// comparison there leaves a branch. A difference of two numbers is never -0,
// so the sign bit is set exactly when the position is below 0.
inline float readCircular (const float* line, int size, int writeIndex, float distance) noexcept
{
    const auto back = (float) writeIndex - distance;
    std::int32_t bits;
    std::memcpy (&bits, &back, sizeof bits);
    const auto p = back + (float) (size & (bits >> 31));

    const auto i = (int) p;
    const auto i0 = i >= size ? i - size : i;
    const auto i1 = i0 + 1 >= size ? i0 + 1 - size : i0 + 1;
    return line[i0] + (line[i1] - line[i0]) * (p - (float) i);
}
