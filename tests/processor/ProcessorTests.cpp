/*
 * Checks the processor's fixed behaviour apart from its sound: which bus layouts it accepts, its
 * constant answers to the host, its single stereo input and output buses, the starting values of
 * its shared atomics, that processBlock before preparation passes audio through untouched, and
 * that the editor and plugin factory build the right objects. Each test makes its own processor,
 * so no state carries from one test to the next.
 */
#include <gtest/gtest.h>

#include "processor/TovoMirelAudioProcessor.h"
#include "../support/CaseName.h"

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    const char* name;
    Set input;
    Set output;
    bool accepted;
};

std::string label (const LayoutCase& c) { return c.name; }
void PrintTo (const LayoutCase& c, std::ostream* os) { *os << label (c); }

class BusLayoutRule : public ::testing::TestWithParam<LayoutCase> {};

// Only a stereo output is accepted, and only with a mono or stereo input; a disabled input counts
// as refused.
TEST_P (BusLayoutRule, AcceptsOnlyStereoOutputFromStereoOrMonoInput)
{
    const auto& c = GetParam();
    TovoMirelAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input);
    layout.outputBuses.add (c.output);
    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Layouts, BusLayoutRule, ::testing::Values (
    LayoutCase { "stereo to stereo", Set::stereo(), Set::stereo(), true },
    LayoutCase { "mono to stereo", Set::mono(), Set::stereo(), true },
    LayoutCase { "stereo to mono", Set::stereo(), Set::mono(), false },
    LayoutCase { "mono to mono", Set::mono(), Set::mono(), false },
    LayoutCase { "disabled input to stereo", Set::disabled(), Set::stereo(), false },
    LayoutCase { "LCR input", Set::createLCR(), Set::stereo(), false },
    LayoutCase { "quad input", Set::quadraphonic(), Set::stereo(), false },
    LayoutCase { "stereo to LCR", Set::stereo(), Set::createLCR(), false },
    LayoutCase { "stereo to 5.1", Set::stereo(), Set::create5point1(), false },
    LayoutCase { "disabled output", Set::stereo(), Set::disabled(), false }),
    NamedByLabel());

// There is one program only: any index given to setCurrentProgram leaves 0 current, and program
// names stay empty even after a rename. getBypassParameter returns null although the layout has a
// bypass parameter.
TEST (Processor, FixedAnswers)
{
    TovoMirelAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Tovo Mirel Delay");
    EXPECT_EQ (processor.getTailLengthSeconds(), 10.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getNumPrograms(), 1);

    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (5), "");
}

TEST (Processor, BusesAreOneStereoInputAndOneStereoOutput)
{
    TovoMirelAudioProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}

// hostBpm starts at 120; every other published or interface value starts at zero or false.
TEST (Processor, PublishedAndInterfaceValuesStartAtRest)
{
    TovoMirelAudioProcessor processor;
    EXPECT_EQ (processor.hostBpm.load(), 120.0f);
    EXPECT_EQ (processor.meterLeft.load(), 0.0f);
    EXPECT_EQ (processor.meterRight.load(), 0.0f);
    EXPECT_EQ (processor.gainReductionDb.load(), 0.0f);
    EXPECT_FALSE (processor.hostPlaying.load());
    EXPECT_EQ (processor.hostTimeSeconds.load(), 0.0);
    EXPECT_EQ (processor.uiTint.load(), 0.0f);
    EXPECT_EQ (processor.uiScale.load(), 0.0f);
    EXPECT_FALSE (processor.uiNeg.load());
}

// Without prepareToPlay the block stays as it came in and nothing is published: the meter stays at
// 0 and hostBpm at 120. The two channels hold opposite ramps, so any mixing or swapping of
// channels would show.
TEST (Processor, UnpreparedProcessorLeavesTheBufferUntouched)
{
    TovoMirelAudioProcessor processor;
    juce::AudioBuffer<float> buffer (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, 0.01f * (float) (i - 32) * (ch == 0 ? 1.0f : -1.0f));

    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));

    EXPECT_EQ (processor.meterLeft.load(), 0.0f);
    EXPECT_EQ (processor.hostBpm.load(), 120.0f);
}

// Each call must return a separate editor, and that editor holds a reference to the processor that
// made it.
TEST (Processor, EachCreateEditorCallGivesANewEditor)
{
    TovoMirelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());
    ASSERT_NE (first, nullptr);
    EXPECT_NE (first.get(), second.get());
    EXPECT_EQ (&first->processor, &processor);
}

// createPluginFilter is the function JUCE's plugin wrappers call to make the processor; it must
// return a TovoMirelAudioProcessor.
TEST (Processor, PluginFilterFactoryMakesTheProcessor)
{
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    EXPECT_NE (dynamic_cast<TovoMirelAudioProcessor*> (created.get()), nullptr);
}
} // namespace
