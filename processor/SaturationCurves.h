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

// Heat from 0 to 1 drives the curves with a gain k from 1 to 1 + heatDrive.
constexpr float heatDrive = 14.0f;
// The make-up gain after the curve falls as Heat rises: 1 / (1 + makeupPerHeat * Heat).
constexpr float makeupPerHeat = 0.35f;
// Tube's negative half: driven at 55 % of k, scaled to 85 %, and lifted by an
// even-order term of tubeEvenOrder * Heat * x * x.
constexpr float tubeNegativeDrive = 0.55f;
constexpr float tubeNegativeLevel = 0.85f;
constexpr float tubeEvenOrder = 0.02f;
// Fuzz: an exponential knee driven at 1.6 k, flat from fuzzCeiling on and
// scaled so that the flat top sits at exactly 1.
constexpr float fuzzDrive = 1.6f;
constexpr float fuzzCeiling = 0.8f;
// The normalisation scan: 65 points from -1 to 1, 1/32 apart.
constexpr int scanPoints = 65;
constexpr float scanStep = 0.03125f;

inline float driveGain (float heat) noexcept { return 1.0f + heatDrive * heat; }
inline float makeupGain (float heat) noexcept { return 1.0f / (1.0f + makeupPerHeat * heat); }

inline float clampUnit (float x) noexcept
{
    return x < -1.0f ? -1.0f : std::min (x, 1.0f);
}

// Tube and Fuzz in three steps around their one library function (tanh or
// exp), so that a whole array can go through each step at once: the function's
// argument from the clamped input xc, then the function, then the shape from
// xc and the function's value t.
inline float tubeArgument (float xc, float k) noexcept
{
    return (xc >= 0.0f ? k : k * tubeNegativeDrive) * xc;
}

inline float tubeShape (float xc, float t, float k) noexcept
{
    return xc >= 0.0f ? t : t * tubeNegativeLevel + (k - 1.0f) * tubeEvenOrder / heatDrive * xc * xc;
}

inline float fuzzArgument (float xc, float k) noexcept
{
    return -std::abs (k * fuzzDrive * xc);
}

inline float fuzzShape (float xc, float t) noexcept
{
    const auto s = xc < 0.0f ? -1.0f : 1.0f;
    const auto y = s * (1.0f - t);
    return (y < -fuzzCeiling ? -fuzzCeiling : std::min (y, fuzzCeiling)) / fuzzCeiling;
}

// k is the drive gain, driveGain (Heat).
inline float curve (float x, bool on, int type, float k) noexcept
{
    const auto xc = clampUnit (x);

    if (! on)
        return xc;

    if (type == tape)
        return std::tanh (k * xc);

    if (type == tube)
        return tubeShape (xc, std::tanh (tubeArgument (xc, k)), k);

    return fuzzShape (xc, std::exp (fuzzArgument (xc, k)));
}

// Peak magnitude of a curve over the scan's points, the divisor that makes a
// full-scale input come out at magnitude 1 whatever the drive; 1 when the
// curve is 0 at every point.
template <typename Curve>
float peakMagnitude (Curve&& unnormalisedCurve)
{
    auto m = 0.0f;

    for (int i = 0; i < scanPoints; ++i)
        m = std::max (m, std::abs (unnormalisedCurve ((float) i * scanStep - 1.0f)));

    return m > 0.0f ? m : 1.0f;
}

inline float peakMagnitude (bool on, int type, float k) noexcept
{
    return peakMagnitude ([=] (float x) { return curve (x, on, type, k); });
}
} // namespace SaturationCurves
