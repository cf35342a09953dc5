/*
 * Drives the processor from outside: each test feeds built buffers through processBlock, then
 * checks the output samples and the values the processor publishes, such as meters, gain
 * reduction, host tempo, play state and time. The Engine fixture owns one processor. Its prepare
 * applies settings before prepareToPlay, and its run splits an input into blocks that are
 * processed in place and hands the same buffer back. Tests that compare two configurations build
 * fresh processors in lambdas and call runThrough directly. Many tests first run silence, so
 * glides and fades have settled before the measured input arrives, and a last test checks
 * readDelayLine on its own.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "processor/DelayLineRead.h"

#include <cmath>
#include <limits>

// What the engine does, seen from its input and output: delay times, glide,
// fade-in, ping-pong, width, ducking, bypass and limiter, feedback limits,
// meters, gain reduction, transport, mono input and skipped blocks.
namespace
{
using namespace EngineTest;
using Buffer = juce::AudioBuffer<float>;

// Lets a test choose what the host reports each block: an empty position stands for a play head
// that gives no position, and because getPosition returns the stored value on every call, a test
// can change the fields between blocks.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

class Engine : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;

    // Parameters are written before prepareToPlay, so they are in place from the first processed
    // block.
    void prepare (std::initializer_list<Setting> settings)
    {
        applySettings (processor, settings);
        processor.prepareToPlay (rate, 512);
    }

    // Runs the input through a processor in blocks and returns the output.
    static Buffer runThrough (TovoMirelAudioProcessor& p, Buffer input, int blockSize = 512)
    {
        juce::MidiBuffer m;

        // The last block takes whatever is left: 1000 samples in blocks of 512 go through as 512
        // then 488.
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const auto n = std::min (blockSize, input.getNumSamples() - start);
            // Wraps the input's own channel pointers at this offset, so processBlock writes its
            // output into input itself. Only two channels are wrapped, so the input must have at
            // least two.
            Buffer block (input.getArrayOfWritePointers(), 2, start, n);
            p.processBlock (block, m);
        }

        return input;
    }

    Buffer run (Buffer input, int blockSize = 512) { return runThrough (processor, std::move (input), blockSize); }

    Buffer runSilence (int numSamples) { return run (silence (numSamples)); }

    static Buffer silence (int numSamples)
    {
        Buffer b (2, numSamples);
        b.clear();
        return b;
    }

    static Buffer impulse (int numSamples, float left, float right)
    {
        auto b = silence (numSamples);
        b.setSample (0, 0, left);
        b.setSample (1, 0, right);
        return b;
    }

    // Alternating +a and -a every `half` samples: a constant level for the followers.
    static Buffer square (int numSamples, float a, int half = 100)
    {
        Buffer b (2, numSamples);

        // The sign comes from (i / half) % 2: with half = 100, samples 0 to 99 are +a, 100 to 199
        // are -a, and so on, the same on both channels.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, (i / half) % 2 == 0 ? a : -a);

        return b;
    }

    // Returns -1 when the channel holds only exact zeros from `from` onward, so an echo that never
    // comes shows up as -1 rather than as a late index.
    static int firstNonZero (const Buffer& b, int channel, int from = 0)
    {
        for (int i = from; i < b.getNumSamples(); ++i)
            if (! juce::exactlyEqual (b.getSample (channel, i), 0.0f))
                return i;

        return -1;
    }

    // Sum of squares over [start, start + length); the caller must keep that range inside the
    // buffer.
    static float energy (const Buffer& b, int channel, int start, int length)
    {
        auto sum = 0.0f;

        for (int i = start; i < start + length; ++i)
            sum += b.getSample (channel, i) * b.getSample (channel, i);

        return sum;
    }

    // gtest builds a new fixture for each test, so every test starts with an unprepared processor
    // at default parameters.
    TovoMirelAudioProcessor processor;
    // Used by the tests that call processBlock directly instead of going through run.
    juce::MidiBuffer midi;
};

// Single echoes only, no wobble, each line fed by its own channel.
const std::initializer_list<Setting> plainEcho { { ParameterIds::wob, 0.0f }, { ParameterIds::dryKill, 1.0f },
                                                 { ParameterIds::mix, 1.0f }, { ParameterIds::pingpong, 0.0f },
                                                 { ParameterIds::fb, 0.0f } };

// One delay-time scenario; expectedSamples is the settled delay at 48 kHz, e.g. a 1/8 at 120 BPM
// is 250 ms, which is 12000 samples.
struct DelayCase
{
    const char* name;
    bool sync;
    double bpm; // 0: no play head
    int division;
    float timeMs;
    int expectedSamples;
};

class DelayTime : public Engine, public ::testing::WithParamInterface<DelayCase> {};

// After the glide has settled, an impulse comes back the delay later. The glide
// runs in single precision and stops moving once a step is below half the
// value's resolution, up to about a 5000th of the distance short of the target.
TEST_P (DelayTime, EchoArrivesAfterTheDelay)
{
    const auto& c = GetParam();
    FakePlayHead head;

    // A play head is attached for a real tempo and for NaN, so NaN reaches the processor as a
    // reported tempo; only bpm 0 leaves it with no play head.
    if (std::isnan (c.bpm) || c.bpm > 0.0)
    {
        head.position.emplace();
        head.position->setBpm (c.bpm);
        processor.setPlayHead (&head);
    }

    prepare (plainEcho);
    applySettings (processor, { { ParameterIds::sync, c.sync ? 1.0f : 0.0f }, { ParameterIds::div, (float) c.division },
                                { ParameterIds::time, c.timeMs } });
    // Three seconds of silence give the glide from the starting delay time to reach its target
    // before the impulse is sent.
    runSilence ((int) rate * 3);

    const auto out = run (impulse ((int) rate * 3, 1.0f, 1.0f));
    const auto arrival = firstNonZero (out, 0);
    // The window allows for the glide's shortfall: for 24000 samples the arrival may be anywhere
    // from 24000 - 4 - 1 = 23995 up to 24000.
    EXPECT_LE (arrival, c.expectedSamples) << c.name;
    EXPECT_GE (arrival, c.expectedSamples - c.expectedSamples / 5000 - 1) << c.name;
    // Both channels carry the impulse and ping-pong is off, so the right echo must land on the
    // same sample as the left.
    EXPECT_EQ (firstNonZero (out, 1), arrival) << c.name;
}

constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();

// Worked delays: a 1/16 at 20 BPM is 750 ms, or 36000 samples; a 1/2 at 20 BPM would be 6 s and is
// held to 2000 ms, or 96000; a 1/16 at 1000 BPM would be 15 ms and is raised to 20 ms, or 960.
INSTANTIATE_TEST_SUITE_P (SyncAndFree, DelayTime, ::testing::Values (
    DelayCase { "no play head: 120 BPM, 1/8", true, 0.0, 2, 0.0f, 12000 }, // the glide's start: exact
    DelayCase { "120 BPM, 1/4", true, 120.0, 5, 0.0f, 24000 },
    DelayCase { "20 BPM, 1/2 is limited to 2000 ms", true, 20.0, 7, 0.0f, 96000 },
    DelayCase { "20 BPM, 1/16", true, 20.0, 0, 0.0f, 36000 },
    DelayCase { "10 BPM counts as 20", true, 10.0, 0, 0.0f, 36000 },
    DelayCase { "a tempo that is not a number counts as 20", true, notANumber, 0, 0.0f, 36000 },
    DelayCase { "1000 BPM, 1/16 is limited to 20 ms", true, 1000.0, 0, 0.0f, 960 },
    DelayCase { "free time 500 ms, host tempo ignored", false, 90.0, 2, 500.0f, 24000 },
    DelayCase { "free time 20 ms", false, 0.0, 2, 20.0f, 960 }));

TEST_F (Engine, DelayGlidesWithAnEightyMillisecondTimeConstant)
{
    prepare (plainEcho);
    applySettings (processor, { { ParameterIds::sync, 0.0f }, { ParameterIds::time, 250.0f } });
    runSilence ((int) rate * 3);

    // From 12000 towards 14400 samples: the echo of an impulse sent with the
    // change returns where j = 14400 - 2400 exp (-j / 3840), about j = 14343.
    setParameter (processor, ParameterIds::time, 300.0f);
    const auto out = run (impulse ((int) rate, 1.0f, 0.0f));
    // The tolerance of 2 samples sits well inside the 57-sample gap between 14343 and the new
    // target of 14400, so a delay that jumped at once would fail.
    EXPECT_NEAR (firstNonZero (out, 0), 14343, 2);
}

TEST_F (Engine, OutputFadesInOverThirtyMillisecondsAfterTheFirstPrepare)
{
    prepare ({});
    Buffer input (2, 4000);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (input.getWritePointer (c), 0.25f, 4000);

    // Blocks of 64 make the 1440-sample ramp cross many block boundaries, so the fade must carry
    // on from one block to the next.
    const auto out = run (input, 64);
    // The settled dry level is 0.25 scaled by cos (0.4 · π/2) ≈ 0.809, which is about 0.202.
    const auto dry = std::cos (0.4f * 1.5707964f) * 0.25f;
    const auto ramp = (int) (0.03 * rate); // 1440 samples

    // The ramp is linear in the sample count: sample i carries (i + 1) / 1440 of the dry level, so
    // i = 719 gives exactly half of it.
    for (auto i : { 0, 719, 1438 })
        EXPECT_NEAR (out.getSample (0, i), dry * (float) (i + 1) / (float) ramp, 1e-5f) << i;

    EXPECT_NEAR (out.getSample (0, ramp - 1), dry, 1e-6f);
    // The right channel at the last sample shows that the fade reached both channels and stays at
    // full level.
    EXPECT_NEAR (out.getSample (1, 3999), dry, 1e-6f);
}

TEST_F (Engine, PingPongSendsARightOnlyInputLeftFirstThenAlternates)
{
    prepare ({ { ParameterIds::wob, 0.0f }, { ParameterIds::dryKill, 1.0f }, { ParameterIds::mix, 1.0f },
               { ParameterIds::pingpong, 1.0f }, { ParameterIds::fb, 0.8f } });
    runSilence ((int) rate);

    // The impulse is on the right channel only; with ping-pong on, the left line is the one it
    // feeds.
    const auto out = run (impulse (48000, 0.0f, 1.0f));
    const auto d = 12000;

    EXPECT_EQ (firstNonZero (out, 0), d);
    EXPECT_EQ (firstNonZero (out, 1), 2 * d); // nothing of the input enters the right line
    EXPECT_GT (energy (out, 0, d, d), 1e-4f);
    // From the second period on the echo alternates sides: here the right holds over 1000 times
    // the left's energy, and in the next period the roles swap.
    EXPECT_GT (energy (out, 1, 2 * d, d), 1e3f * energy (out, 0, 2 * d, d));
    EXPECT_GT (energy (out, 0, 3 * d, d), 1e3f * energy (out, 1, 3 * d, d));
}

TEST_F (Engine, WidthZeroSendsTheSameEchoToBothSidesAndWidthOneKeepsThemApart)
{
    // Each width gets its own processor, so the width is set before prepareToPlay and nothing
    // carries over between the two runs.
    const auto echoOfLeftImpulse = [] (float width)
    {
        TovoMirelAudioProcessor p;
        applySettings (p, plainEcho);
        setParameter (p, ParameterIds::width, width);
        p.prepareToPlay (rate, 512);
        runThrough (p, silence (4800));
        return runThrough (p, impulse (24000, 1.0f, 0.0f));
    };

    const auto wide = echoOfLeftImpulse (1.0f);
    EXPECT_EQ (firstNonZero (wide, 0), 12000);
    // At width 1 the left line's echo stays on the left, and the right channel has no nonzero
    // sample at all.
    EXPECT_EQ (firstNonZero (wide, 1), -1);

    const auto narrow = echoOfLeftImpulse (0.0f);
    EXPECT_EQ (firstNonZero (narrow, 0), 12000);

    // Uses exact equality, not closeness: width 0 must give bit-identical sides for the whole run.
    for (int i = 0; i < 24000; ++i)
        ASSERT_EQ (narrow.getSample (0, i), narrow.getSample (1, i)) << i;
}

TEST_F (Engine, DuckingSilencesEchoesAtAQuarterAndHalvesThemAtAnEighth)
{
    const auto runWithDucking = [] (float duck, float level)
    {
        TovoMirelAudioProcessor p;
        applySettings (p, { { ParameterIds::wob, 0.0f }, { ParameterIds::dryKill, 1.0f }, { ParameterIds::mix, 1.0f },
                            { ParameterIds::duck, duck } });
        p.prepareToPlay (rate, 512);
        return runThrough (p, square ((int) rate, level));
    };

    // Echoes start at 250 ms, long after the envelope has settled.
    const auto full = runWithDucking (0.0f, 0.125f);
    const auto ducked = runWithDucking (1.0f, 0.125f);
    int compared = 0;

    // Compares only from the first echo at 12000 onward, and only where the unducked echo is above
    // 1e-3, so the ratio never divides by a value near zero.
    for (int i = 12000; i < 48000; ++i)
    {
        if (std::abs (full.getSample (0, i)) > 1e-3f)
        {
            ASSERT_NEAR (ducked.getSample (0, i) / full.getSample (0, i), 0.5f, 1e-4f) << i;
            ++compared;
        }
    }

    // Makes sure the ratio check above did not pass merely because almost no sample qualified.
    EXPECT_GT (compared, 10000);

    // An input of 0.3 is above a quarter. The unducked run then carries echo energy above 1, and
    // the ducked run carries none on either channel.
    const auto loud = runWithDucking (1.0f, 0.3f);
    EXPECT_GT (energy (runWithDucking (0.0f, 0.3f), 0, 12000, 36000), 1.0f);
    EXPECT_EQ (energy (loud, 0, 12000, 36000), 0.0f);
    EXPECT_EQ (energy (loud, 1, 12000, 36000), 0.0f);
}

TEST_F (Engine, BypassPassesTheDryThroughTheOutputLimiterAndKeepsTheEchoesRunning)
{
    prepare ({ { ParameterIds::bypass, 1.0f }, { ParameterIds::dryKill, 1.0f }, { ParameterIds::wob, 0.0f } });
    runSilence ((int) rate);

    // A constant step of 1.0 on both channels, above the limiter's ceiling.
    Buffer ones (2, 9600);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 9600);

    const auto out = run (ones);
    // The envelope starts below the ceiling; in single precision it settles a
    // hair below 1, so the output ends a hair above the ceiling.
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    // 0.8912509 is 10^(-1/20), a ceiling of -1 dB.
    EXPECT_NEAR (out.getSample (0, 9599), 0.8912509f, 2e-6f);
    EXPECT_NEAR (out.getSample (1, 9599), 0.8912509f, 2e-6f);

    // The limiter only pulls the level down: each output sample is at most the one before it and
    // never above 1 in magnitude.
    for (int i = 1; i < 9600; ++i)
    {
        ASSERT_LE (std::abs (out.getSample (0, i)), 1.0f);
        ASSERT_LE (out.getSample (0, i), out.getSample (0, i - 1)) << i;
    }

    // The step went into the lines; it is heard 250 ms after it began once Bypass ends.
    setParameter (processor, ParameterIds::bypass, 0.0f);
    // The step began 9600 samples before this silence, so its 12000-sample echo lands 2400 samples
    // in: the first 2400 samples are silent and the next 2400 are not.
    const auto after = runSilence (4800);
    EXPECT_EQ (energy (after, 0, 0, 2400), 0.0f);
    EXPECT_GT (energy (after, 0, 2400, 2400), 1e-2f);
}

TEST_F (Engine, FeedbackAboveLimitActsAsPointNineSevenWithoutSaturationAndAutoGain)
{
    const auto echoes = [] (float feedback, bool saturation)
    {
        TovoMirelAudioProcessor p;
        applySettings (p, { { ParameterIds::wob, 0.0f }, { ParameterIds::dryKill, 1.0f }, { ParameterIds::mix, 1.0f },
                            { ParameterIds::pingpong, 0.0f }, { ParameterIds::agc, 0.0f },
                            { ParameterIds::sat, saturation ? 1.0f : 0.0f }, { ParameterIds::fb, feedback } });
        p.prepareToPlay (rate, 512);
        return runThrough (p, impulse ((int) rate * 5, 1.0f, 1.0f));
    };

    // 1.1 is over the limit and 0.97 is the value it should act as; with saturation and auto gain
    // both off, the two runs must match sample for sample.
    const auto limited = echoes (1.1f, false);
    const auto reference = echoes (0.97f, false);

    for (int i = 0; i < limited.getNumSamples(); ++i)
        ASSERT_EQ (limited.getSample (0, i), reference.getSample (0, i)) << i;

    // The echoes decay: each period of 250 ms holds less than the one before.
    for (int k = 1; k < 19; ++k)
        EXPECT_LT (energy (limited, 0, (k + 1) * 12000, 12000), energy (limited, 0, k * 12000, 12000)) << k;

    // With saturation on the full 1.1 is used.
    EXPECT_NE (energy (echoes (1.1f, true), 0, 60000, 12000), energy (echoes (0.97f, true), 0, 60000, 12000));
}

TEST_F (Engine, FullFeedbackWithSaturationStaysBounded)
{
    // Runs once with auto gain off and once with it on, each time on a new processor with maximum
    // feedback, full drive, resonance at 14 and the shortest free time.
    for (auto agc : { 0.0f, 1.0f })
    {
        TovoMirelAudioProcessor p;
        applySettings (p, { { ParameterIds::fb, 1.1f }, { ParameterIds::agc, agc }, { ParameterIds::drive, 1.0f },
                            { ParameterIds::res, 14.0f }, { ParameterIds::sync, 0.0f }, { ParameterIds::time, 20.0f } });
        p.prepareToPlay (rate, 512);
        juce::MidiBuffer m;
        // A full-scale square that flips every 3 samples. There are 100 loud blocks, then 900
        // silent ones, about 10.7 s in all at 48 kHz.
        auto loud = square (512, 1.0f, 3);
        auto quiet = silence (512);

        for (int block = 0; block < 1000; ++block)
        {
            // b is processed in place and used again, so from its second pass each buffer holds
            // whatever the previous processing left in it, not its original contents.
            auto& b = block < 100 ? loud : quiet;
            p.processBlock (b, m);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (b.getSample (c, i)) && std::abs (b.getSample (c, i)) <= 1.0f);
        }

        // The loop keeps ringing at a bounded level instead of dying out or growing.
        EXPECT_GT (p.meterLeft.load(), 0.05f) << "agc " << agc;
    }
}

TEST_F (Engine, MetersDecayByPointEightPerBlockWhateverItsLength)
{
    // With Bypass on, the meters read the dry signal that passes through the output limiter.
    prepare ({ { ParameterIds::bypass, 1.0f } });
    runSilence ((int) rate);
    EXPECT_EQ (processor.meterLeft.load(), 0.0f);

    auto peak = silence (64);
    peak.setSample (0, 10, 0.5f);
    peak.setSample (1, 20, -0.5f);
    run (peak, 64);
    // The meter keeps the absolute peak, so the right channel's -0.5 reads as 0.5.
    EXPECT_FLOAT_EQ (processor.meterLeft.load(), 0.5f);
    EXPECT_FLOAT_EQ (processor.meterRight.load(), 0.5f);

    auto expected = 0.5f;

    // Lengths of 7, 1000, 1 and 4096 samples each scale the meters by 0.8 exactly once: 0.4, 0.32,
    // 0.256, then 0.2048.
    for (auto length : { 7, 1000, 1, 4096 })
    {
        run (silence (length), length);
        expected *= 0.8f;
        EXPECT_FLOAT_EQ (processor.meterLeft.load(), expected) << length;
        EXPECT_FLOAT_EQ (processor.meterRight.load(), expected) << length;
    }

    auto higher = silence (16);
    higher.setSample (0, 3, 0.3f);
    run (higher, 16);
    // 0.3 is above the decayed 0.2048, so the left meter jumps to the new peak, while the right,
    // fed only silence, decays once more to 0.16384.
    EXPECT_FLOAT_EQ (processor.meterLeft.load(), 0.3f);
    EXPECT_FLOAT_EQ (processor.meterRight.load(), expected * 0.8f);
}

TEST_F (Engine, GainReductionIsZeroBelowTheThresholdAndFollowsTheLoudestEcho)
{
    prepare ({ { ParameterIds::agc, 1.0f }, { ParameterIds::satType, 2.0f }, { ParameterIds::drive, 1.0f },
               { ParameterIds::fb, 1.1f }, { ParameterIds::mix, 1.0f } });
    // A square of 0.001 keeps the echoes far below the gain reduction threshold, even with
    // feedback at 1.1.
    run (square (4800, 0.001f));
    EXPECT_EQ (processor.gainReductionDb.load(), 0.0f); // quiet echoes stay below the threshold

    auto lowest = 0.0f;

    // Runs 400 blocks of 512 samples, about 4.3 s. lowest starts at 0 and keeps the deepest
    // reduction seen; the expected floor is 10^-0.7 ≈ 0.1995, times 1.35 ≈ 0.2694, which gives
    // about -11.39 dB.
    for (int block = 0; block < 400; ++block)
    {
        run (square (512, 1.0f, 7));
        lowest = std::min (lowest, processor.gainReductionDb.load());
        ASSERT_GE (processor.gainReductionDb.load(), -60.0f);
    }

    // Fuzz at full Heat saturates the echo at the make-up gain 1 / 1.35: the
    // reduction is 20 log10 (10^-0.7 * 1.35).
    EXPECT_NEAR (lowest, -11.394f, 0.01f);

    // With auto gain off, the published reduction is back to exactly 0 after a single block.
    setParameter (processor, ParameterIds::agc, 0.0f);
    run (square (512, 1.0f, 7));
    EXPECT_EQ (processor.gainReductionDb.load(), 0.0f);
}

TEST_F (Engine, PublishesTransportOnlyAsReportedAtTheStartOfABlock)
{
    prepare ({});
    // Without a play head the published transport holds its defaults: 120 BPM, stopped, time 0.
    runSilence (512);
    EXPECT_EQ (processor.hostBpm.load(), 120.0f); // no play head
    EXPECT_FALSE (processor.hostPlaying.load());
    EXPECT_EQ (processor.hostTimeSeconds.load(), 0.0);

    FakePlayHead head;
    processor.setPlayHead (&head);
    runSilence (512); // a play head without a position
    EXPECT_EQ (processor.hostBpm.load(), 120.0f);

    // emplace gives a position with nothing set; the next lines fill in its tempo, play state and
    // time.
    head.position.emplace();
    head.position->setBpm (97.5);
    head.position->setIsPlaying (true);
    head.position->setTimeInSeconds (12.25);
    runSilence (512);
    EXPECT_EQ (processor.hostBpm.load(), 97.5f);
    EXPECT_TRUE (processor.hostPlaying.load());
    EXPECT_EQ (processor.hostTimeSeconds.load(), 12.25);

    // A position without tempo or time keeps the last ones but always gives the play state.
    head.position.emplace();
    runSilence (512);
    EXPECT_EQ (processor.hostBpm.load(), 97.5f);
    EXPECT_FALSE (processor.hostPlaying.load());
    EXPECT_EQ (processor.hostTimeSeconds.load(), 12.25);
}

TEST_F (Engine, MonoInputIsCopiedToTheRightChannelFirst)
{
    // Mono in, stereo out: the processor now reports one input channel while the buffers it gets
    // still have two.
    ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } }));
    ASSERT_EQ (processor.getTotalNumInputChannels(), 1);
    prepare ({ { ParameterIds::wob, 0.0f }, { ParameterIds::pingpong, 0.0f } });

    auto input = square (48000, 0.5f);

    // Channel 1 is filled with a constant that must not reach the output.
    for (int i = 0; i < 48000; ++i)
        input.setSample (1, i, 0.9f); // whatever the host left there

    const auto out = run (input);

    // The two output channels match exactly, so channel 1's 0.9 was replaced by the mono input
    // before processing.
    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;

    // The echo of the mono input is heard from 12000 on.
    EXPECT_GT (energy (out, 0, 12000, 1000), 1.0f);
}

TEST_F (Engine, SkippedBlocksLeaveBufferAndPublishedValuesAlone)
{
    FakePlayHead head;
    head.position.emplace();
    head.position->setBpm (140.0);
    head.position->setIsPlaying (true);
    processor.setPlayHead (&head);

    const auto input = square (256, 0.7f);
    // A skipped block leaves every sample as given and the published values at their defaults: 120
    // BPM, stopped, meter 0.
    const auto expectUntouched = [&] (Buffer& b, const char* what)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                ASSERT_EQ (b.getSample (c, i), input.getSample (c, i)) << what;

        EXPECT_EQ (processor.hostBpm.load(), 120.0f) << what;
        EXPECT_FALSE (processor.hostPlaying.load()) << what;
        EXPECT_EQ (processor.meterLeft.load(), 0.0f) << what;
    };

    Buffer beforePrepare (input);
    // Before prepareToPlay the block is left alone, even though a play head is reporting 140 BPM.
    processor.processBlock (beforePrepare, midi);
    expectUntouched (beforePrepare, "before prepareToPlay");

    processor.prepareToPlay (rate, 512);
    // A zero-length block after prepare publishes nothing either; the tempo stays at 120.
    Buffer empty (2, 0);
    processor.processBlock (empty, midi);
    EXPECT_EQ (processor.hostBpm.load(), 120.0f);

    // A one-channel buffer is passed over too, with its samples and the published values
    // unchanged.
    Buffer oneChannel (1, 256);
    oneChannel.copyFrom (0, 0, input, 0, 0, 256);
    processor.processBlock (oneChannel, midi);
    expectUntouched (oneChannel, "one channel");

    // A normal two-channel block after prepare is processed: the tempo and the meter are
    // published.
    Buffer processed (input);
    processor.processBlock (processed, midi);
    EXPECT_EQ (processor.hostBpm.load(), 140.0f);
    EXPECT_GT (processor.meterLeft.load(), 0.0f);
}

TEST (DelayLineRead, InterpolatesBehindTheWriteIndexAndWrapsEveryIndex)
{
    // Stands for a circular line of 8. readDelayLine reads the given delay behind the write index
    // and interpolates linearly between neighbours.
    const float line[8] { 10.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };

    // 5 - 2 = 3 gives element 3 exactly; 5 - 2.5 = 2.5 lies halfway between elements 2 and 3.
    EXPECT_FLOAT_EQ (readDelayLine (line, 8, 5, 2.0f), 3.0f);
    EXPECT_FLOAT_EQ (readDelayLine (line, 8, 5, 2.5f), 2.5f);
    EXPECT_FLOAT_EQ (readDelayLine (line, 8, 1, 2.5f), 6.5f); // wraps behind 0
    EXPECT_FLOAT_EQ (readDelayLine (line, 8, 1, 1.5f), 8.5f); // between the last element and element 0
    // A delay of 8 is one full turn of the line: 0 - 8 wraps round to element 0.
    EXPECT_FLOAT_EQ (readDelayLine (line, 8, 0, 8.0f), 10.0f);

    // A hair above the write index: -1e-7 + 8 rounds to exactly 8, which is element 0.
    EXPECT_EQ (readDelayLine (line, 8, 0, 1e-7f), 10.0f);
}
} // namespace
