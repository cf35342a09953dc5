/*
 * Loads the built VST3 bundle as a host would and checks what the host sees. The checks cover the
 * description, the 18 parameters in order (names, labels, defaults, step counts), value texts, the
 * bus layouts accepted, tail and latency, and finite output from processing. Each test creates its
 * own instance, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include "PluginLoader.h"

namespace
{
// One expected row per parameter. normalisedDefault is in the host's 0-to-1 range, not in the
// parameter's own units.
struct HostedParameter
{
    const char* name;
    const char* label;
    float normalisedDefault;
    int numSteps;
};

// JUCE reports this step count for parameters with no discrete steps, so the continuous rows
// compare against it.
const int kContinuous = juce::AudioProcessor::getDefaultNumParameterSteps();

// The 18 parameters in host order.
const HostedParameter kParameters[] {
    { "Time", "ms", 0.5f, kContinuous },
    { "Feedback", "", 0.13f / 1.1f, kContinuous },
    { "Low Cut", "Hz", 0.42187f, kContinuous },
    { "High Cut", "Hz", 0.67702f, kContinuous },
    { "Resonance", "dB", 0.3f, kContinuous },
    { "Heat", "", 0.0f, kContinuous },
    { "Wobble", "", 0.2f, kContinuous },
    { "Mix", "", 0.4f, kContinuous },
    { "Width", "", 1.0f, kContinuous },
    { "Ducking", "", 0.0f, kContinuous },
    { "Ping-Pong", "", 1.0f, 2 },
    { "Saturation On", "", 1.0f, 2 },
    { "Saturation Type", "", 0.0f, 3 },
    { "Auto Gain", "", 1.0f, 2 },
    { "Kill Dry", "", 0.0f, 2 },
    { "Bypass", "", 0.0f, 2 },
    { "Sync", "", 1.0f, 2 },
    { "Division", "", 2.0f / 7.0f, 8 },
};

TEST (VST3Host, ModuleDescribesThePlugin)
{
    auto description = PluginLoader::describe();
    // On failure, the message carries the bundle path that was searched.
    ASSERT_NE (description, nullptr) << PluginLoader::bundle().getFullPathName();
    EXPECT_EQ (description->name, "Tovo Mirel Delay");
    EXPECT_EQ (description->manufacturerName, "Quennick");
    EXPECT_EQ (description->version, "1.0.0");
    EXPECT_EQ (description->category, "Fx|Delay");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);
}

TEST (VST3Host, InstanceOffersEighteenParametersAndTheWrapperBypass)
{
    auto instance = PluginLoader::instantiate();
    ASSERT_NE (instance, nullptr);

    const auto& params = instance->getParameters();
    // The 18 plug-in parameters plus the bypass the wrapper adds. The loop leaves the bypass out,
    // and the last check covers it.
    ASSERT_EQ (params.size(), 19);

    for (int i = 0; i < 18; ++i)
    {
        const auto& expected = kParameters[i];
        // Every failure inside the loop is reported with the parameter's name.
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (params[i]->getName (100), expected.name);
        EXPECT_EQ (params[i]->getLabel(), expected.label);
        EXPECT_NEAR (params[i]->getDefaultValue(), expected.normalisedDefault, 1e-4);
        // In a fresh instance the current and default values must agree, so creating the instance
        // must not move any parameter off its default.
        EXPECT_NEAR (params[i]->getValue(), expected.normalisedDefault, 1e-4);
        EXPECT_EQ (params[i]->getNumSteps(), expected.numSteps);
        EXPECT_TRUE (params[i]->isAutomatable());
    }

    // The host's own bypass comes last, from the wrapper.
    EXPECT_EQ (instance->getBypassParameter(), params[18]);
}

TEST (VST3Host, ValueTextsFollowTheRanges)
{
    auto instance = PluginLoader::instantiate();
    ASSERT_NE (instance, nullptr);
    const auto& params = instance->getParameters();

    // getText turns a normalised value into the host's display text, which is read back here as a
    // number, so each check fixes one point of a range. Feedback is checked at the top of its
    // range, where 1.0 reads 1.1.
    EXPECT_NEAR (params[0]->getText (0.5f, 100).getFloatValue(), 250.0f, 0.01f);
    EXPECT_NEAR (params[2]->getText (0.5f, 100).getFloatValue(), 200.0f, 0.01f);
    EXPECT_NEAR (params[3]->getText (0.5f, 100).getFloatValue(), 2700.0f, 0.1f);
    EXPECT_NEAR (params[4]->getText (0.5f, 100).getFloatValue(), 4.0f, 1e-3f);
    EXPECT_NEAR (params[1]->getText (1.0f, 100).getFloatValue(), 1.1f, 1e-3f);
    EXPECT_EQ (params[12]->getText (0.5f, 100), "Tube");
    // Division has 8 steps, so its normalised values are multiples of 1/7, and 2/7 is its third
    // choice, the table's default.
    EXPECT_EQ (params[17]->getText (2.0f / 7.0f, 100), "1/8");
}

TEST (VST3Host, StereoBusesAcceptMonoInputOnly)
{
    auto instance = PluginLoader::instantiate();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);

    using Set = juce::AudioChannelSet;
    auto layoutOf = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    };

    // A mono or stereo input is accepted only with a stereo output; a mono output is refused
    // either way.
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
}

TEST (VST3Host, PreparedInstanceReportsTailAndLatencyAndProcesses)
{
    auto instance = PluginLoader::instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    // Tail and latency are read after prepareToPlay, once the instance knows its sample rate and
    // block size.
    instance->prepareToPlay (48000.0, 512);
    EXPECT_NEAR (instance->getTailLengthSeconds(), 10.0, 1e-6);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        // The buffer is refilled for each block because processBlock writes its output in place.
        // The left channel gets a half-scale sine and the right gets silence, both set in one
        // statement with the comma operator.
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, std::sin ((float) i * 0.05f) * 0.5f), buffer.setSample (1, i, 0.0f);

        instance->processBlock (buffer, midi);

        // Every output sample must be finite; a single NaN or infinity stops the test at that
        // block.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    instance->releaseResources();
}
} // namespace
