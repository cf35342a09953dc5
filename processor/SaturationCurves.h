#pragma once

#include <algorithm>
#include <cmath>

// The three echo saturation curves before normalisation. The input is clamped
// to [-1, 1] first, which also bounds the feedback loop; with saturation off the
// clamp is all that happens.
namespace SaturationCurves
{
enum Type
{
    tape = 0,
    tube = 1,
    fuzz = 2 // and every other index
};

inline float clampUnit (float x) noexcept
{
    return x < -1.0f ? -1.0f : std::min (x, 1.0f);
}

// k is the drive gain, 1 + 14 * Heat.
inline float curve (float x, bool on, int type, float k) noexcept
{
    const auto xc = clampUnit (x);

    if (! on)
        return xc;

    if (type == tape || (type == tube && xc >= 0.0f))
        return std::tanh (k * xc);

    if (type == tube)
        return std::tanh (k * 0.55f * xc) * 0.85f + (k - 1.0f) * 0.02f / 14.0f * xc * xc;

    const auto s = xc < 0.0f ? -1.0f : 1.0f;
    auto y = s * (1.0f - std::exp (-std::abs (k * 1.6f * xc)));
    y = y < -0.8f ? -0.8f : std::min (y, 0.8f);
    return y / 0.8f;
}

// Peak magnitude of the curve over 65 points from -1 to 1, the divisor that
// makes a full-scale input come out at magnitude 1 whatever the drive.
inline float peakMagnitude (bool on, int type, float k) noexcept
{
    auto m = 0.0f;

    for (int i = 0; i <= 64; ++i)
        m = std::max (m, std::abs (curve ((float) i * 0.03125f - 1.0f, on, type, k)));

    return m > 0.0f ? m : 1.0f;
}
} // namespace SaturationCurves
