/*
 * Runs the processor and a ReferenceEngine that works one sample at a time side by side on the
 * same seeded noise, and demands that their outputs agree within each case's tolerance. The
 * reference is built on the processor's parameter tree after the first settings are written, and a
 * second set is written through the processor half way through the run. Block sizes are cycled
 * from a list, so the block path meets lengths from 1 to 4096. The left meter and gain reduction
 * are compared after every block, and the samples by their largest absolute difference over the
 * whole run.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "ReferenceEngine.h"

#include <vector>

// The processor's engine works through blocks in vectorised stages; the plain
// one-sample-at-a-time engine is the definition it must match.
namespace
{
using namespace EngineTest;

// One configuration: settings before prepare, laterSettings from the first block that starts at or
// past half the run, a sample rate, a block-size cycle, the allowed difference and a run length.
struct FastPathCase
{
    const char* name;
    std::vector<Setting> settings;
    std::vector<Setting> laterSettings; // half way through: ramps, glides, a new curve
    double sampleRate;
    std::vector<int> blockSizes; // cycled through
    // Limits both the largest sample difference and the left meter difference after each block.
    float tolerance;
    // Three seconds unless given; the 4 kHz cases run for ten.
    double seconds = 3.0;
};

class FastPathMatchesReference : public ::testing::TestWithParam<FastPathCase> {};

TEST_P (FastPathMatchesReference, SampleBySample)
{
    const auto& c = GetParam();
    TovoMirelAudioProcessor processor;

    for (const auto& s : c.settings)
        setParameter (processor, s.id, s.value);

    // laterSettings are written only through processor, so the comparison relies on both engines
    // reading this one parameter tree.
    ReferenceEngine reference (processor.apvts);
    processor.prepareToPlay (c.sampleRate, 512);
    reference.prepare (c.sampleRate, 512);

    // The fixed seed 7 means every run feeds the same noise.
    std::mt19937 random (7);
    juce::MidiBuffer midi;
    const auto totalSamples = (int) (c.sampleRate * c.seconds);
    auto largest = 0.0f;
    size_t block = 0;

    auto changed = false;

    for (int done = 0; done < totalSamples; ++block)
    {
        // Applied once, at the start of the first block that begins at or past half the samples,
        // so where exactly this happens depends on the block cycle.
        if (! changed && done >= totalSamples / 2)
        {
            for (const auto& s : c.laterSettings)
                setParameter (processor, s.id, s.value);

            changed = true;
        }

        // The seven sizes add up to 5015, so block boundaries fall at different places on each
        // round of the cycle.
        const auto n = c.blockSizes[block % c.blockSizes.size()];
        juce::AudioBuffer<float> fast (2, n);
        // Bursts with silences between them, so echoes and tails are compared too.
        fillNoise (fast, random, (done / 24000) % 2 == 0 ? 0.9f : 0.0f);
        // plain is a copy made before processing, so both engines see identical input. At 48 kHz
        // the level switches every 24000 samples, which is 0.5 s of noise at 0.9 and then 0.5 s of
        // silence, though only at block starts.
        juce::AudioBuffer<float> plain (fast);

        processor.processBlock (fast, midi);
        reference.process (plain);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                largest = std::max (largest, std::abs (fast.getSample (ch, i) - plain.getSample (ch, i)));

        // The left meter is checked every block against the case tolerance, gain reduction against
        // a fixed 1e-3 dB.
        ASSERT_NEAR (processor.meterLeft.load(), reference.meterLeft, c.tolerance);
        ASSERT_NEAR (processor.gainReductionDb.load(), reference.gainReductionDb, 1e-3f);
        done += n;
    }

    // The largest difference is recorded as a test property and printed even when it is within
    // tolerance.
    RecordProperty ("largestDeviation", std::to_string (largest));
    std::printf ("[ %s ] largest deviation %.3g\n", c.name, (double) largest);
    EXPECT_LE (largest, c.tolerance);
}

// Lengths from 1 to 4096, odd ones included, used in this order and then repeated.
const std::vector<int> mixedBlocks { 1, 7, 64, 512, 333, 4096, 2 };

// The cases with wobble allow 1e-3; all the others allow 1e-6.
INSTANTIATE_TEST_SUITE_P (Settings, FastPathMatchesReference, ::testing::Values (
    FastPathCase { "defaults without wobble",
                   { { ParameterIds::wob, 0.0f } },
                   { { ParameterIds::mix, 0.9f }, { ParameterIds::div, 7.0f }, { ParameterIds::drive, 0.7f } },
                   48000.0, mixedBlocks, 1e-6f },
    FastPathCase { "free time, tube, no ping-pong",
                   { { ParameterIds::wob, 0.0f }, { ParameterIds::sync, 0.0f }, { ParameterIds::time, 37.0f },
                     { ParameterIds::satType, 1.0f }, { ParameterIds::drive, 0.4f },
                     { ParameterIds::pingpong, 0.0f }, { ParameterIds::fb, 0.8f } },
                   { { ParameterIds::time, 1500.0f }, { ParameterIds::width, 0.0f }, { ParameterIds::hp, 900.0f },
                     { ParameterIds::lp, 500.0f } },
                   44100.0, mixedBlocks, 1e-6f },
    FastPathCase { "fuzz, ducking, narrow, 96 kHz",
                   { { ParameterIds::wob, 0.0f }, { ParameterIds::satType, 2.0f }, { ParameterIds::drive, 1.0f },
                     { ParameterIds::duck, 0.6f }, { ParameterIds::width, 0.3f }, { ParameterIds::res, 14.0f } },
                   { { ParameterIds::satType, 0.0f }, { ParameterIds::res, -6.0f }, { ParameterIds::duck, 1.0f },
                     { ParameterIds::fb, 1.1f } },
                   96000.0, mixedBlocks, 1e-6f },
    FastPathCase { "saturation and auto gain off, kill dry",
                   { { ParameterIds::wob, 0.0f }, { ParameterIds::sat, 0.0f }, { ParameterIds::agc, 0.0f },
                     { ParameterIds::fb, 1.1f }, { ParameterIds::dryKill, 1.0f }, { ParameterIds::sync, 0.0f },
                     { ParameterIds::time, 20.0f } },
                   { { ParameterIds::sat, 1.0f }, { ParameterIds::dryKill, 0.0f }, { ParameterIds::time, 2000.0f } },
                   48000.0, mixedBlocks, 1e-6f },
    FastPathCase { "defaults with wobble",
                   {},
                   { { ParameterIds::wob, 0.7f }, { ParameterIds::pingpong, 0.0f } },
                   48000.0, mixedBlocks, 1e-3f },
    FastPathCase { "heavy",
                   { { ParameterIds::sat, 1.0f }, { ParameterIds::satType, 2.0f }, { ParameterIds::drive, 1.0f },
                     { ParameterIds::agc, 1.0f }, { ParameterIds::duck, 0.6f }, { ParameterIds::wob, 1.0f },
                     { ParameterIds::width, 0.3f }, { ParameterIds::sync, 0.0f } },
                   { { ParameterIds::time, 60.0f }, { ParameterIds::satType, 1.0f } },
                   48000.0, mixedBlocks, 1e-3f },
    FastPathCase { "shortest time, full wobble, bypass",
                   { { ParameterIds::wob, 1.0f }, { ParameterIds::sync, 0.0f }, { ParameterIds::time, 20.0f },
                     { ParameterIds::bypass, 1.0f }, { ParameterIds::fb, 1.1f } },
                   { { ParameterIds::bypass, 0.0f }, { ParameterIds::agc, 0.0f } },
                   44100.0, mixedBlocks, 1e-3f },
    // Low rates make the shortest delay shorter than the engine's work units,
    // so they are split where a read could reach a sample written in the same unit.
    FastPathCase { "8 kHz, shortest time, full wobble",
                   { { ParameterIds::wob, 1.0f }, { ParameterIds::sync, 0.0f }, { ParameterIds::time, 20.0f },
                     { ParameterIds::fb, 0.9f }, { ParameterIds::pingpong, 0.0f } },
                   { { ParameterIds::time, 25.0f } },
                   8000.0, mixedBlocks, 1e-3f },
    FastPathCase { "2 kHz, shortest time",
                   { { ParameterIds::wob, 0.0f }, { ParameterIds::sync, 0.0f }, { ParameterIds::time, 20.0f },
                     { ParameterIds::fb, 0.9f }, { ParameterIds::hp, 20.0f }, { ParameterIds::lp, 400.0f } },
                   { { ParameterIds::time, 21.0f } },
                   2000.0, mixedBlocks, 1e-6f },
    // Longer than the lines (4.5 s), so reads and writes wrap round their ends.
    FastPathCase { "4 kHz, ten seconds",
                   { { ParameterIds::wob, 0.0f }, { ParameterIds::sync, 0.0f }, { ParameterIds::time, 300.0f },
                     { ParameterIds::fb, 0.9f } },
                   { { ParameterIds::pingpong, 0.0f }, { ParameterIds::time, 1700.0f } },
                   4000.0, mixedBlocks, 1e-6f, 10.0 },
    FastPathCase { "4 kHz, ten seconds, full wobble",
                   { { ParameterIds::wob, 1.0f }, { ParameterIds::sync, 0.0f }, { ParameterIds::time, 1100.0f },
                     { ParameterIds::fb, 1.0f }, { ParameterIds::pingpong, 0.0f } },
                   { { ParameterIds::pingpong, 1.0f }, { ParameterIds::time, 90.0f } },
                   4000.0, mixedBlocks, 1e-3f, 10.0 }),
    [] (const auto& testCase)
    {
        // gtest names may hold only letters, digits and underscores, so other characters are
        // dropped and spaces become underscores: "fuzz, ducking, narrow, 96 kHz" becomes
        // fuzz_ducking_narrow_96_kHz.
        auto name = juce::String (testCase.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
        return name.replaceCharacter (' ', '_').toStdString();
    });
} // namespace
