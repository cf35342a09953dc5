#pragma once

#include <cmath>
#include <tuple>

// The time constants of the engine's envelope followers, smoothed gains and
// delay glide, shared by the processor and the plain engine the tests compare
// it with.
namespace FollowerTimes
{
inline constexpr double echoLimiterAttack = 0.002;
inline constexpr double echoLimiterRelease = 0.180;
inline constexpr double outputLimiterAttack = 0.001;
inline constexpr double outputLimiterRelease = 0.100;
inline constexpr double duckAttack = 0.005;
inline constexpr double duckRelease = 0.25;
inline constexpr double gainSmoothing = 0.03;
inline constexpr double delayGlide = 0.080;

// The one-pole coefficient that follows a step to 1 - 1/e in `seconds`.
inline float coefficient (double seconds, double sampleRate)
{
    return std::exp (-1.0f / (float) (seconds * sampleRate));
}

// The followers' coefficients at a sample rate, in the order: echo limiter
// attack and release, output limiter attack and release, ducking attack and
// release.
inline std::tuple<float, float, float, float, float, float> coefficientsAt (double sampleRate)
{
    return { coefficient (echoLimiterAttack, sampleRate), coefficient (echoLimiterRelease, sampleRate),
             coefficient (outputLimiterAttack, sampleRate), coefficient (outputLimiterRelease, sampleRate),
             coefficient (duckAttack, sampleRate), coefficient (duckRelease, sampleRate) };
}
} // namespace FollowerTimes
