/*
 * Measures per-block processing throughput of two engines that share one parameter state, for each
 * sample rate, block size and setting that configurations registers. Each run builds a processor,
 * optionally pushes the heavy values into its apvts, and builds the plain engine over that apvts.
 * It then prepares both and fills a ten-second stereo source. Every iteration copies the next
 * block of the source into one working buffer, and the template flag picks at compile time which
 * engine processes it. Afterwards the frame count is turned into rate counters.
 */
#include <benchmark/benchmark.h>

#include "engine/ReferenceEngine.h"
#include "processor/ParameterIds.h"
#include "processor/TovoMirelAudioProcessor.h"

#include <random>

// processBlock throughput: the processor's engine ("fast") against the plain
// sample-by-sample engine of the tests ("plain"), per sample rate, block size
// and setting. Counters: ns per stereo frame and multiple of real time.
namespace
{
// The enumerators double as the third benchmark argument: defaults is 0 and heavy is 1, which
// matches the "heavy" argument name.
enum Setting
{
    defaults,
    heavy
};

// Any setting other than heavy leaves the processor at its constructed values. Each listed value
// is in the parameter's own range and is converted to the 0..1 form before it is set.
void applySetting (TovoMirelAudioProcessor& processor, int setting)
{
    if (setting != heavy)
        return;

    const std::pair<const char*, float> values[] {
        { ParameterIds::sat, 1.0f }, { ParameterIds::satType, 2.0f }, { ParameterIds::drive, 1.0f },
        { ParameterIds::agc, 1.0f }, { ParameterIds::duck, 0.6f }, { ParameterIds::wob, 1.0f },
        { ParameterIds::width, 0.3f }, { ParameterIds::sync, 0.0f }
    };

    for (const auto& [id, value] : values)
    {
        // The result is dereferenced unchecked, so every id in the list must exist in the apvts.
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

template <bool fast>
void processBlockThroughput (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);

    TovoMirelAudioProcessor processor;
    applySetting (processor, (int) state.range (2));
    // The plain engine is constructed from the same apvts after applySetting has run, and prepared
    // with the same rate and block size.
    ReferenceEngine plain (processor.apvts);
    processor.prepareToPlay (sampleRate, blockSize);
    plain.prepare (sampleRate, blockSize);

    // Ten seconds of noise bursts, fed block by block.
    const auto sourceLength = (int) sampleRate * 10;
    juce::AudioBuffer<float> source (2, sourceLength);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sourceLength; ++i)
            source.setSample (c, i, (i / 24000) % 2 == 0 ? noise (random) : 0.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        // Wraps to the start when the next block would overrun. At 44100 Hz with 4096-sample
        // blocks, 441000 samples hold 107 whole blocks (438272), so the 108th iteration restarts
        // at 0 and the short tail is never used.
        if (position + blockSize > sourceLength)
            position = 0;

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, position, blockSize);

        position += blockSize;

        if constexpr (fast)
            processor.processBlock (buffer, midi);
        else
            plain.process (buffer);

        // Marks the output as observed so the compiler cannot drop the processing as having no
        // effect.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const auto frames = (double) state.iterations() * blockSize;
    // kIsRate divides frames by elapsed seconds; kInvert turns that into seconds per frame.
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of audio per second of run time: 96000 frames at 48 kHz processed in 0.01 s gives 2
    // / 0.01 = 200 times real time.
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

// Registers 2 × 3 × 3 = 18 triples in the order setting, rate, block. Both registrations apply it,
// so "fast" and "plain" run the same grid.
void configurations (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "block", "heavy" });

    for (auto setting : { defaults, heavy })
        for (auto rate : { 44100, 48000, 96000 })
            for (auto block : { 32, 512, 4096 })
                b->Args ({ rate, block, setting });
}

BENCHMARK (processBlockThroughput<true>)->Name ("fast")->Apply (configurations);
BENCHMARK (processBlockThroughput<false>)->Name ("plain")->Apply (configurations);
} // namespace

int main (int argc, char** argv)
{
    // Keeps JUCE initialised for the whole run, because the benchmarks create and destroy
    // processors.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    // Unknown flags end the program with 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
