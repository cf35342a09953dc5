/*
 * Stress tests for the processor. The first runs 24 fresh processors at six sample rates through
 * two seconds each of random parameter changes, random block sizes and one of seven kinds of
 * extreme finite input. It checks after every block that the output stays finite and within ±1,
 * and that the meters and gain reduction stay in range. It then confirms that echoes still come
 * out once the output limiter recovers. A parameterised suite feeds a NaN or an infinity into one
 * sample of otherwise identical noise and requires the output and meters to match, bit for bit, a
 * twin processor given 0 there.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

// Random parameter settings, block sizes and hostile but finite input: the
// output must stay finite and within +-1, and the published values sane. A
// NaN or infinite input sample acts as silence in its place.
namespace
{
using namespace EngineTest;

// Values are normalised, from 0 to 1; each parameter lands on 0 or 1 with 15% chance each, and
// elsewhere is uniform.
void randomiseParameters (TovoMirelAudioProcessor& processor, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (auto* parameter : processor.getParameters())
    {
        // The ends of the ranges are where trouble hides: pick them often.
        const auto u = unit (random);
        parameter->setValueNotifyingHost (u < 0.15f ? 0.0f : (u > 0.85f ? 1.0f : unit (random)));
    }
}

// One kind of signal is chosen per call and used for both channels over the whole block.
void fillHostile (juce::AudioBuffer<float>& buffer, std::mt19937& random)
{
    const auto n = buffer.getNumSamples();
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    const auto kind = std::uniform_int_distribution<int> (0, 6) (random);
    // The square wave's half period in samples; with half 3, samples 0 to 2 are +1 and 3 to 5 are
    // −1.
    const auto half = std::uniform_int_distribution<int> (1, 300) (random);
    constexpr auto huge = std::numeric_limits<float>::max();

    for (int c = 0; c < 2; ++c)
    {
        auto* x = buffer.getWritePointer (c);

        for (int i = 0; i < n; ++i)
        {
            switch (kind)
            {
                case 0: x[i] = unit (random); break;                              // full-scale noise
                case 1: x[i] = (i / half) % 2 == 0 ? 1.0f : -1.0f; break;         // full-scale square
                case 2: x[i] = 0.0f; break;                                       // silence
                case 3: x[i] = 1.0f; break;                                       // DC at full scale
                case 4: x[i] = (i / half) % 2 == 0 ? huge : -huge; break;         // the largest floats
                case 5: x[i] = unit (random) * 1.0e30f; break;                    // absurdly loud noise
                // 1e-40 is below the smallest normal float, so these samples are subnormal.
                default: x[i] = unit (random) * 1.0e-40f; break;                  // denormals
            }
        }
    }
}

TEST (Robustness, RandomSettingsAndHostileInputNeverGiveNonFiniteOrOverRangeOutput)
{
    std::mt19937 random (2024);
    const double rates[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;

    for (int round = 0; round < 24; ++round)
    {
        TovoMirelAudioProcessor processor;
        randomiseParameters (processor, random);
        const auto rate = rates[(size_t) round % std::size (rates)];
        processor.prepareToPlay (rate, 512);

        // Counts samples, not blocks, so each round covers at least two seconds at its rate.
        for (int processed = 0; processed < (int) rate * 2;)
        {
            // A one in ten chance per block of new random parameters in mid-stream.
            if (std::uniform_int_distribution<int> (0, 9) (random) == 0)
                randomiseParameters (processor, random);

            const auto n = std::uniform_int_distribution<int> (1, 4096) (random);
            // Refers to the shared buffer's data for n samples; n never exceeds its 4096.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
            fillHostile (block, random);
            processor.processBlock (block, midi);
            processed += n;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (std::isfinite (block.getSample (c, i)) && std::abs (block.getSample (c, i)) <= 1.0f)
                        << "round " << round << ", sample " << i << ": " << block.getSample (c, i);

            ASSERT_TRUE (std::isfinite (processor.meterLeft.load()) && processor.meterLeft.load() <= 1.0f);
            ASSERT_TRUE (std::isfinite (processor.meterRight.load()) && processor.meterRight.load() <= 1.0f);
            // Gain reduction must stay between its −60 dB floor and 0 dB.
            ASSERT_GE (processor.gainReductionDb.load(), -60.0f);
            ASSERT_LE (processor.gainReductionDb.load(), 0.0f);
        }

        // After the abuse it still makes echoes of ordinary input, once the
        // output limiter has recovered from the loudest samples (100 ms per
        // 8.7 dB of release, so up to about 9 s after 3.4e38).
        applySettings (processor, { { ParameterIds::bypass, 0.0f }, { ParameterIds::mix, 1.0f },
                                    { ParameterIds::dryKill, 1.0f }, { ParameterIds::duck, 0.0f } });
        float peak = 0.0f;

        // Blocks of 512 for at most 12 s (1125 blocks at 48 kHz), stopping as soon as the peak
        // passes 1e-3, which is −60 dB.
        for (int k = 0; k < (int) rate * 12 / 512 && peak <= 1e-3f; ++k)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 512);
            fillNoise (block, random, 0.5f);
            processor.processBlock (block, midi);
            peak = std::max (peak, block.getMagnitude (0, 512));
        }

        EXPECT_GT (peak, 1e-3f) << "round " << round;
    }
}

enum class Side { left, right, both };
enum class Place { firstOfBlock, lastOfBlock };
using BadSampleCase = std::tuple<float, Side, Place, bool>;

class NonFiniteInput : public ::testing::TestWithParam<BadSampleCase> {};

// The same noise through two processors, one of them with the bad value in
// one place and the other with 0 there: their outputs and meters must agree
// sample for sample, long after the echoes of that place have come round.
TEST_P (NonFiniteInput, ActsExactlyAsSilenceInItsPlace)
{
    const auto value = std::get<0> (GetParam());
    const auto side = std::get<1> (GetParam());
    const auto pingPong = std::get<3> (GetParam());
    constexpr int blockSize = 512, badBlock = 5;
    // The bad sample goes first or last in its block, at index 0 or 511.
    const auto index = std::get<2> (GetParam()) == Place::firstOfBlock ? 0 : blockSize - 1;
    juce::MidiBuffer midi;

    // Writes x into the channels chosen by side, in place of the noise there.
    const auto put = [&] (juce::AudioBuffer<float>& buffer, float x)
    {
        if (side != Side::right)
            buffer.setSample (0, index, x);

        if (side != Side::left)
            buffer.setSample (1, index, x);
    };

    for (const auto delayMs : { 20.0f, 150.0f, 700.0f })
    {
        // Both get the same settings and the same rate, and they differ only in the one sample.
        TovoMirelAudioProcessor withBad, withZero;

        for (auto* p : { &withBad, &withZero })
        {
            applySettings (*p, { { ParameterIds::sync, 0.0f }, { ParameterIds::time, delayMs },
                                 { ParameterIds::pingpong, pingPong ? 1.0f : 0.0f },
                                 { ParameterIds::sat, 1.0f }, { ParameterIds::satType, 1.0f }, { ParameterIds::drive, 0.5f },
                                 { ParameterIds::duck, 0.6f }, { ParameterIds::fb, 0.9f } });
            p->prepareToPlay (48000.0, blockSize);
        }

        std::mt19937 random (11);
        // Runs on for six delay lengths after the bad block; 700 ms gives 5 + 1 + 201600 / 512 =
        // 399 blocks.
        const auto numBlocks = badBlock + 1 + (int) (6.0f * delayMs * 48.0f) / blockSize;

        for (int b = 0; b < numBlocks; ++b)
        {
            // Built fresh each block; bad copies it, so the two inputs start identical.
            juce::AudioBuffer<float> zero (2, blockSize);
            // Noise bursts and silences, so both the ducked and the free echoes are compared.
            fillNoise (zero, random, (b / 8) % 2 == 0 ? 0.5f : 0.0f);
            juce::AudioBuffer<float> bad (zero);

            if (b == badBlock)
            {
                // The twin gets an exact 0 in that place, so the comparison is against silence and
                // not against the noise.
                put (zero, 0.0f);
                put (bad, value);
            }

            withBad.processBlock (bad, midi);
            withZero.processBlock (zero, midi);

            // Exact equality, not a tolerance: silence in place must give identical arithmetic.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (bad.getSample (c, i), zero.getSample (c, i))
                        << delayMs << " ms, block " << b << ", channel " << c << ", sample " << i;

            // Pointers to members, so the same checks run over both meters and the gain reduction.
            for (auto meter : { &TovoMirelAudioProcessor::meterLeft, &TovoMirelAudioProcessor::meterRight,
                                 &TovoMirelAudioProcessor::gainReductionDb })
            {
                ASSERT_TRUE (std::isfinite ((withBad.*meter).load())) << delayMs << " ms, block " << b;
                ASSERT_EQ ((withBad.*meter).load(), (withZero.*meter).load()) << delayMs << " ms, block " << b;
            }
        }
    }
}

// Builds names such as NaN_left_first_pingPong, which use only the letters and underscores
// googletest accepts in test names.
std::string caseName (const ::testing::TestParamInfo<BadSampleCase>& info)
{
    const auto value = std::get<0> (info.param);
    const std::string sides[] { "left", "right", "both" };
    return std::string (std::isnan (value) ? "NaN" : (value > 0.0f ? "PlusInf" : "MinusInf"))
         + "_" + sides[(size_t) std::get<1> (info.param)]
         + (std::get<2> (info.param) == Place::firstOfBlock ? "_first" : "_last")
         + (std::get<3> (info.param) ? "_pingPong" : "_normal");
}

// 3 values × 3 sides × 2 places × 2 modes = 36 cases.
INSTANTIATE_TEST_SUITE_P (Cases, NonFiniteInput,
    ::testing::Combine (::testing::Values (std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity()),
                        ::testing::Values (Side::left, Side::right, Side::both),
                        ::testing::Values (Place::firstOfBlock, Place::lastOfBlock),
                        ::testing::Bool()),
    caseName);
} // namespace
