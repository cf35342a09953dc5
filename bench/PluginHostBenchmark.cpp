#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// The built plug-in (VST3) and Calf Vintage Delay (LV2), the closest open-source
// peer, through JUCE's plug-in hosting in one process: the same stereo pink
// noise at 48 kHz in 512-sample blocks, in interleaved rounds so that the
// machine's load falls on all of them alike. Prints each one's multiple of
// real time and the ratios. A measurement, not a test: it passes or fails
// nothing.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int secondsPerRound = 5;
constexpr int numRounds = 15;
const char* const calfUri = "http://calf.sourceforge.net/plugins/VintageDelay";

struct Contender
{
    juce::String name;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::vector<double> multiples; // of real time, one per round
};

// Paul Kellet's economy pink filter over reproducible white noise, one
// generator per channel.
juce::AudioBuffer<float> pinkNoise (int numSamples)
{
    juce::AudioBuffer<float> noise (2, numSamples);

    for (int c = 0; c < 2; ++c)
    {
        juce::Random random (1 + c);
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto white = random.nextFloat() * 2.0f - 1.0f;
            b0 = 0.99765f * b0 + white * 0.0990460f;
            b1 = 0.96300f * b1 + white * 0.2965164f;
            b2 = 0.57000f * b2 + white * 1.0526913f;
            noise.setSample (c, i, (b0 + b1 + b2 + white * 0.1848f) * 0.1f);
        }
    }

    return noise;
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);

    if (found.isEmpty())
        return {};

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        std::fprintf (stderr, "%s: %s\n", fileOrIdentifier.toRawUTF8(), error.toRawUTF8());

    return instance;
}

// The heavy setting of the engine benchmark: every one of these parameters
// runs from 0 to 1, so the normalised value is the value itself (Fuzz is the
// last of the three saturation types).
void applyHeavySetting (juce::AudioPluginInstance& instance)
{
    const std::pair<const char*, float> values[] {
        { "Saturation On", 1.0f }, { "Saturation Type", 1.0f }, { "Heat", 1.0f }, { "Auto Gain", 1.0f },
        { "Ducking", 0.6f }, { "Wobble", 1.0f }, { "Width", 0.3f }, { "Sync", 0.0f }
    };

    for (const auto& [name, value] : values)
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == name)
                parameter->setValueNotifyingHost (value);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

double best (const std::vector<double>& values)
{
    return *std::max_element (values.begin(), values.end());
}

// Runs the noise through one contender for a round and returns the multiple of real time.
double runRound (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& noise, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    const auto numBlocks = noise.getNumSamples() / blockSize;
    const auto start = std::chrono::steady_clock::now();

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, noise, c, b * blockSize, blockSize);

        instance.processBlock (block, midi);
        midi.clear();
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return (numBlocks * blockSize / sampleRate) / elapsed.count();
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String bundle = argc > 1 ? argv[1] : TOVOMIREL_VST3_BUNDLE;

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;

    std::vector<Contender> contenders;
    contenders.push_back ({ "Tovo Mirel Delay (VST3), defaults", load (vst3, bundle), {} });
    contenders.push_back ({ "Tovo Mirel Delay (VST3), heavy", load (vst3, bundle), {} });
    contenders.push_back ({ "Calf Vintage Delay (LV2), defaults", load (lv2, calfUri), {} });

    for (const auto& c : contenders)
    {
        if (c.instance == nullptr)
        {
            std::fprintf (stderr, "Could not load %s\n", c.name.toRawUTF8());
            return 1;
        }
    }

    applyHeavySetting (*contenders[1].instance);

    for (auto& c : contenders)
    {
        c.instance->enableAllBuses();
        c.instance->prepareToPlay (sampleRate, blockSize);
    }

    const auto noise = pinkNoise ((int) sampleRate * secondsPerRound);
    juce::AudioBuffer<float> block (2, blockSize);

    // One round each to settle (parameter changes reach the plug-ins, glides
    // and caches settle), then the measured rounds, each contender first in turn.
    for (auto& c : contenders)
        runRound (*c.instance, noise, block);

    for (int round = 0; round < numRounds; ++round)
    {
        for (size_t k = 0; k < contenders.size(); ++k)
        {
            auto& c = contenders[(k + (size_t) round) % contenders.size()];
            c.multiples.push_back (runRound (*c.instance, noise, block));
        }
    }

    std::printf ("%g kHz, %d-sample blocks, stereo pink noise, %d interleaved rounds of %d s each\n",
                 sampleRate / 1000.0, blockSize, numRounds, secondsPerRound);
    std::printf ("%-38s %12s %12s\n", "multiple of real time", "best", "median");

    for (const auto& c : contenders)
        std::printf ("%-38s %11.0fx %11.0fx\n", c.name.toRawUTF8(), best (c.multiples), median (c.multiples));

    const auto& calf = contenders.back();

    for (size_t k = 0; k + 1 < contenders.size(); ++k)
        std::printf ("ratio %-32s %12.2f %12.2f\n", (contenders[k].name.fromLastOccurrenceOf (", ", false, false) + " / Calf").toRawUTF8(),
                     best (contenders[k].multiples) / best (calf.multiples),
                     median (contenders[k].multiples) / median (calf.multiples));

    for (auto& c : contenders)
        c.instance->releaseResources();

    return 0;
}
