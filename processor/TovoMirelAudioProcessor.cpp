/*
 * Sets up the effect's buses and parameter tree and answers the host's fixed questions about it.
 * The input and output are stereo by default. There is no MIDI, one unnamed program, and an
 * editor. The delay engine and state block are defined in their own files.
 */
#include "TovoMirelAudioProcessor.h"

#include "../editor/TovoMirelAudioProcessorEditor.h"

// The tree has no undo manager. Its type "TovoMirelDelay" is the tag that setStateInformation
// requires a restored block's root element to carry.
TovoMirelAudioProcessor::TovoMirelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "TovoMirelDelay", createParameterLayout())
{
}

TovoMirelAudioProcessor::~TovoMirelAudioProcessor() = default;

const juce::String TovoMirelAudioProcessor::getName() const { return "Tovo Mirel Delay"; }

void TovoMirelAudioProcessor::releaseResources() {}

// Output goes on after the input stops, because feedback keeps repeating the echoes.
double TovoMirelAudioProcessor::getTailLengthSeconds() const { return 10.0; }
bool TovoMirelAudioProcessor::acceptsMidi() const { return false; }
bool TovoMirelAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TovoMirelAudioProcessor::createEditor()
{
    return new TovoMirelAudioProcessorEditor (*this);
}

bool TovoMirelAudioProcessor::hasEditor() const { return true; }

int TovoMirelAudioProcessor::getNumPrograms() { return 1; }
int TovoMirelAudioProcessor::getCurrentProgram() { return 0; }
void TovoMirelAudioProcessor::setCurrentProgram (int) {}
const juce::String TovoMirelAudioProcessor::getProgramName (int) { return {}; }
void TovoMirelAudioProcessor::changeProgramName (int, const juce::String&) {}

// Mono input is accepted because processBlock copies channel 0 into channel 1 when there is one
// input channel. The output must be stereo because processBlock returns early with fewer than two
// output channels.
bool TovoMirelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TovoMirelAudioProcessor();
}
