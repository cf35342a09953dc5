#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "ReferenceEngine.h"

#include <vector>

// The processor's engine works through blocks in vectorised stages; the plain
// one-sample-at-a-time engine is the definition it must match.
namespace
{
using namespace EngineTest;

struct FastPathCase
{
    const char* name;
    std::vector<Setting> settings;
    std::vector<Setting> laterSettings; // half way through: ramps, glides, a new curve
    double sampleRate;
    std::vector<int> blockSizes; // cycled through
    float tolerance;
    double seconds = 3.0;
};

class FastPathMatchesReference : public ::testing::TestWithParam<FastPathCase> {};

TEST_P (FastPathMatchesReference, SampleBySample)
{
    const auto& c = GetParam();
    TovoMirelAudioProcessor processor;

    for (const auto& s : c.settings)
        setParameter (processor, s.id, s.value);

    ReferenceEngine reference (processor.apvts);
    processor.prepareToPlay (c.sampleRate, 512);
    reference.prepare (c.sampleRate, 512);

    std::mt19937 random (7);
    juce::MidiBuffer midi;
    const auto totalSamples = (int) (c.sampleRate * c.seconds);
    auto largest = 0.0f;
    size_t block = 0;

    auto changed = false;

    for (int done = 0; done < totalSamples; ++block)
    {
        if (! changed && done >= totalSamples / 2)
        {
            for (const auto& s : c.laterSettings)
                setParameter (processor, s.id, s.value);

            changed = true;
        }

        const auto n = c.blockSizes[block % c.blockSizes.size()];
        juce::AudioBuffer<float> fast (2, n);
        // Bursts with silences between them, so echoes and tails are compared too.
        fillNoise (fast, random, (done / 24000) % 2 == 0 ? 0.9f : 0.0f);
        juce::AudioBuffer<float> plain (fast);

        processor.processBlock (fast, midi);
        reference.process (plain);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                largest = std::max (largest, std::abs (fast.getSample (ch, i) - plain.getSample (ch, i)));

        ASSERT_NEAR (processor.meterLeft.load(), reference.meterLeft, c.tolerance);
        ASSERT_NEAR (processor.gainReductionDb.load(), reference.gainReductionDb, 1e-3f);
        done += n;
    }

    RecordProperty ("largestDeviation", std::to_string (largest));
    std::printf ("[ %s ] largest deviation %.3g\n", c.name, (double) largest);
    EXPECT_LE (largest, c.tolerance);
}

const std::vector<int> mixedBlocks { 1, 7, 64, 512, 333, 4096, 2 };

INSTANTIATE_TEST_SUITE_P (Settings, FastPathMatchesReference, ::testing::Values (
    FastPathCase { "defaults without wobble", { { "wob", 0.0f } },
                   { { "mix", 0.9f }, { "div", 7.0f }, { "drive", 0.7f } }, 48000.0, mixedBlocks, 1e-6f },
    FastPathCase { "free time, tube, no ping-pong", { { "wob", 0.0f }, { "sync", 0.0f }, { "time", 37.0f }, { "satType", 1.0f }, { "drive", 0.4f }, { "pingpong", 0.0f }, { "fb", 0.8f } },
                   { { "time", 1500.0f }, { "width", 0.0f }, { "hp", 900.0f }, { "lp", 500.0f } }, 44100.0, mixedBlocks, 1e-6f },
    FastPathCase { "fuzz, ducking, narrow, 96 kHz", { { "wob", 0.0f }, { "satType", 2.0f }, { "drive", 1.0f }, { "duck", 0.6f }, { "width", 0.3f }, { "res", 14.0f } },
                   { { "satType", 0.0f }, { "res", -6.0f }, { "duck", 1.0f }, { "fb", 1.1f } }, 96000.0, mixedBlocks, 1e-6f },
    FastPathCase { "saturation and auto gain off, kill dry", { { "wob", 0.0f }, { "sat", 0.0f }, { "agc", 0.0f }, { "fb", 1.1f }, { "dryKill", 1.0f }, { "sync", 0.0f }, { "time", 20.0f } },
                   { { "sat", 1.0f }, { "dryKill", 0.0f }, { "time", 2000.0f } }, 48000.0, mixedBlocks, 1e-6f },
    FastPathCase { "defaults with wobble", {},
                   { { "wob", 0.7f }, { "pingpong", 0.0f } }, 48000.0, mixedBlocks, 1e-3f },
    FastPathCase { "heavy", { { "sat", 1.0f }, { "satType", 2.0f }, { "drive", 1.0f }, { "agc", 1.0f }, { "duck", 0.6f }, { "wob", 1.0f }, { "width", 0.3f }, { "sync", 0.0f } },
                   { { "time", 60.0f }, { "satType", 1.0f } }, 48000.0, mixedBlocks, 1e-3f },
    FastPathCase { "shortest time, full wobble, bypass", { { "wob", 1.0f }, { "sync", 0.0f }, { "time", 20.0f }, { "bypass", 1.0f }, { "fb", 1.1f } },
                   { { "bypass", 0.0f }, { "agc", 0.0f } }, 44100.0, mixedBlocks, 1e-3f },
    // Low rates make the shortest delay shorter than the engine's work units,
    // so they are split where a read could reach a sample written in the same unit.
    FastPathCase { "8 kHz, shortest time, full wobble", { { "wob", 1.0f }, { "sync", 0.0f }, { "time", 20.0f }, { "fb", 0.9f }, { "pingpong", 0.0f } },
                   { { "time", 25.0f } }, 8000.0, mixedBlocks, 1e-3f },
    FastPathCase { "2 kHz, shortest time", { { "wob", 0.0f }, { "sync", 0.0f }, { "time", 20.0f }, { "fb", 0.9f }, { "hp", 20.0f }, { "lp", 400.0f } },
                   { { "time", 21.0f } }, 2000.0, mixedBlocks, 1e-6f },
    // Longer than the lines (4.5 s), so reads and writes wrap round their ends.
    FastPathCase { "4 kHz, ten seconds", { { "wob", 0.0f }, { "sync", 0.0f }, { "time", 300.0f }, { "fb", 0.9f } },
                   { { "pingpong", 0.0f }, { "time", 1700.0f } }, 4000.0, mixedBlocks, 1e-6f, 10.0 },
    FastPathCase { "4 kHz, ten seconds, full wobble", { { "wob", 1.0f }, { "sync", 0.0f }, { "time", 1100.0f }, { "fb", 1.0f }, { "pingpong", 0.0f } },
                   { { "pingpong", 1.0f }, { "time", 90.0f } }, 4000.0, mixedBlocks, 1e-3f, 10.0 }),
    [] (const auto& testCase)
    {
        auto name = juce::String (testCase.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
        return name.replaceCharacter (' ', '_').toStdString();
    });
} // namespace
