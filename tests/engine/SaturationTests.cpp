/*
 * Pins the saturation curves to listed values for each type and drive, off and on, and pins the
 * peak-magnitude scan used to normalise them. The local saturate helper mirrors the engine: it
 * maps heat 0 to 1 onto a drive of 1 to 15 and divides by the scan's peak when saturation is on.
 * Further checks require full scale to map to exactly 1 after normalisation, and the vectorised
 * kernel to match the scalar curve times makeup over a whole array.
 */
#include <gtest/gtest.h>

#include "processor/EngineKernels.h"
#include "processor/SaturationCurves.h"

#include <vector>

namespace
{
// The curve as the engine applies it: normalised by the block's 65-point scan.
float saturate (float x, bool on, int type, float heat)
{
    // Heat 0 gives drive 1 and heat 1 gives drive 15.
    const auto k = 1.0f + 14.0f * heat;
    const auto y = SaturationCurves::curve (x, on, type, k);
    return on ? y / SaturationCurves::peakMagnitude (on, type, k) : y;
}

// A tolerance of 0 demands the exact value.
struct CurveCase
{
    bool on;
    int type;
    float heat, input, expected, tolerance;
};

class SaturationCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P (SaturationCurve, GivesTheListedValue)
{
    const auto& c = GetParam();
    EXPECT_NEAR (saturate (c.input, c.on, c.type, c.heat), c.expected, c.tolerance)
        << "type " << c.type << (c.on ? "" : " off") << ", heat " << c.heat << ", input " << c.input;
}

// Type indices as the curves take them; the cases below show that any other index behaves as fuzz.
constexpr auto tape = 0, tube = 1, fuzz = 2;

INSTANTIATE_TEST_SUITE_P (Values, SaturationCurve, ::testing::Values (
    // Off: only the clamp.
    CurveCase { false, tape, 0.0f, 1.7f, 1.0f, 0.0f },
    CurveCase { false, tape, 0.0f, -0.3f, -0.3f, 0.0f },
    CurveCase { false, fuzz, 1.0f, -2.0f, -1.0f, 0.0f },
    // Tape.
    CurveCase { true, tape, 0.0f, 1.0f, 1.0f, 0.0f },
    CurveCase { true, tape, 0.0f, -1.0f, -1.0f, 0.0f },
    CurveCase { true, tape, 0.0f, 0.01f, 0.013130f, 1e-6f },
    CurveCase { true, tape, 1.0f, 0.01f, 0.148885f, 1e-6f },
    CurveCase { true, tape, 1.0f, -0.5f, -0.999999f, 1e-6f },
    CurveCase { true, tape, 0.5f, 7.0f, 1.0f, 0.0f },
    // Tube: a weaker negative half, not monotonic at high drive.
    CurveCase { true, tube, 0.0f, 1.0f, 1.0f, 0.0f },
    CurveCase { true, tube, 0.0f, -1.0f, -0.558621f, 1e-6f },
    CurveCase { true, tube, 0.0f, 0.01f, 0.013130f, 1e-6f },
    CurveCase { true, tube, 0.0f, -0.01f, -0.006138f, 1e-6f },
    CurveCase { true, tube, 1.0f, -1.0f, -0.83f, 1e-6f },
    CurveCase { true, tube, 1.0f, -0.5f, -0.844556f, 1e-6f },
    // Fuzz: flat top at exactly 1 from ln 5 / 24 on at Heat 1.
    CurveCase { true, fuzz, 0.0f, 0.01f, 0.019888f, 1e-6f },
    CurveCase { true, fuzz, 0.0f, 1.0f, 1.0f, 0.0f },
    CurveCase { true, fuzz, 1.0f, 0.0f, 0.0f, 0.0f },
    CurveCase { true, fuzz, 1.0f, 0.0671f, 1.0f, 0.0f },
    CurveCase { true, fuzz, 1.0f, -0.0671f, -1.0f, 0.0f },
    CurveCase { true, fuzz, 1.0f, 0.06f, 0.95384f, 1e-5f },
    // Any other type index is Fuzz.
    CurveCase { true, 3, 0.0f, 0.01f, 0.019888f, 1e-6f },
    CurveCase { true, -1, 0.0f, 0.01f, 0.019888f, 1e-6f },
    CurveCase { true, 3, 1.0f, -0.3f, -1.0f, 0.0f }));

TEST (SaturationNorm, FollowsTheDriveAndMapsFullScaleToOne)
{
    using SaturationCurves::peakMagnitude;
    EXPECT_NEAR (peakMagnitude (true, tape, 1.0f), 0.761594f, 1e-6f);
    EXPECT_NEAR (peakMagnitude (true, tube, 1.0f + 14.0f * 0.25f), 0.99975f, 1e-5f);
    // At tape drive 9.4 and fuzz drive 1.014 the scan's peak is exactly 1, so normalising changes
    // nothing there.
    EXPECT_EQ (peakMagnitude (true, tape, 1.0f + 14.0f * 0.6f), 1.0f);
    EXPECT_NEAR (peakMagnitude (true, fuzz, 1.0f), 0.997629f, 1e-6f);
    EXPECT_EQ (peakMagnitude (true, fuzz, 1.0f + 14.0f * 0.001f), 1.0f);
    EXPECT_EQ (peakMagnitude (false, tape, 15.0f), 1.0f);

    // Type 7 is included to show that an out-of-range index is also normalised to exactly 1 at
    // full scale.
    for (auto type : { tape, tube, fuzz, 7 })
        for (auto heat : { 0.0f, 0.1f, 0.33f, 0.77f, 1.0f })
            EXPECT_EQ (saturate (1.0f, true, type, heat), 1.0f) << "type " << type << ", heat " << heat;
}

// The engine evaluates the curves over whole arrays with vector maths; it must
// agree with the one-sample curve to within the functions' last bits.
TEST (SaturationKernel, MatchesTheScalarCurve)
{
    // The input ramps from −1.3 to 1.3 inclusive, so it crosses the clamp at ±1; makeup rises from
    // 0.5 to just under 1.
    constexpr auto n = EngineKernels::maxSamples;
    std::vector<float> input (n), makeup (n), output (n);

    for (int i = 0; i < n; ++i)
    {
        input[(size_t) i] = -1.3f + 2.6f * (float) i / (float) (n - 1);
        makeup[(size_t) i] = 0.5f + 0.5f * (float) i / (float) n;
    }

    for (auto on : { false, true })
        for (auto type : { tape, tube, fuzz, -1 })
            for (auto heat : { 0.0f, 0.3f, 1.0f })
            {
                const auto k = 1.0f + 14.0f * heat;
                const auto norm = SaturationCurves::peakMagnitude (on, type, k);
                // Unlike the scalar helper, the kernel takes the norm ready-made, so it is
                // computed here with the same drive.
                EngineKernels::saturate (input.data(), makeup.data(), output.data(), n, on, type, k, norm);

                for (size_t i = 0; i < (size_t) n; ++i)
                    ASSERT_NEAR (output[i], saturate (input[i], on, type, heat) * makeup[i], 1e-6f)
                        << "type " << type << ", heat " << heat << ", input " << input[i];
            }
}
} // namespace
