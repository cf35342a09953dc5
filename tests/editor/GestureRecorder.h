/*
 * Listens to a processor's parameter notifications for as long as it exists and keeps them as text
 * in the order they arrive. Tests compare that text with whole begin/set/end sequences. take hands
 * over what has gathered and starts afresh.
 */
#pragma once

#include <processor/TovoMirelAudioProcessor.h>

// Records what the host would see of parameter changes: "begin id",
// "set id", "end id", in order.
class GestureRecorder : private juce::AudioProcessorListener
{
public:
    explicit GestureRecorder (juce::AudioProcessor& p) : processor (p)  { processor.addListener (this); }
    ~GestureRecorder() override                                        { processor.removeListener (this); }

    juce::StringArray take()
    {
        auto taken = calls;
        calls.clear();
        return taken;
    }

private:
    juce::String idOf (int index) const
    {
        // A parameter with no string ID is named by its index number instead.
        if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
            return p->paramID;

        return juce::String (index);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override  { calls.add ("set " + idOf (index)); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override  { calls.add ("begin " + idOf (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override    { calls.add ("end " + idOf (index)); }
    // Processor changes that are not about one parameter play no part in gestures and are ignored.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    juce::StringArray calls;
};
