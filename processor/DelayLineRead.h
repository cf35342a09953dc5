#pragma once

// Linear interpolation `distance` samples behind the write index of a circular
// line, for distances from 0 to `size`. Both indexes wrap, so a position that
// rounds up to exactly `size` after wrapping reads element 0 and nothing beyond
// the line is touched. Conditional wraps instead of a modulo: one is enough
// in that range.
inline float readCircular (const float* line, int size, int writeIndex, float distance) noexcept
{
    auto p = (float) writeIndex - distance;

    if (p < 0.0f)
        p += (float) size;

    const auto i = (int) p;
    const auto i0 = i >= size ? i - size : i;
    const auto i1 = i0 + 1 == size ? 0 : i0 + 1;
    return line[i0] + (line[i1] - line[i0]) * (p - (float) i);
}
