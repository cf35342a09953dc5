// The editor's parameter, meter and interface-state bridge: the "ready",
// "params" and "ui" events, and "meters" and "state" to the page.

#include "TovoMirelAudioProcessorEditor.h"

#include "../processor/ParameterIds.h"

#include <cmath>

namespace
{
    // Maps a raw choice value to its name by truncation: with three choices, 2.7 gives index 2,
    // while -0.1 or 3.0 give an empty string.
    juce::String choiceName (const juce::StringArray& choices, float rawValue)
    {
        // The range test also keeps a NaN away from the integer conversion.
        if (! (rawValue >= 0.0f && rawValue < (float) choices.size()))
            return {};

        return choices[(int) rawValue];
    }

    bool isOn (float rawValue)
    {
        // 0.5 itself reads as off.
        return rawValue > 0.5f;
    }

    // The parameters that cross the page boundary as numbers and as booleans,
    // each under its own id.
    const juce::StringArray continuousIds { ParameterIds::time, ParameterIds::fb, ParameterIds::hp, ParameterIds::lp,
                                            ParameterIds::res, ParameterIds::drive, ParameterIds::wob, ParameterIds::mix,
                                            ParameterIds::width, ParameterIds::duck };
    // pingpong, satType and div are left out of both lists because they are translated by name.
    const juce::StringArray switchIds { ParameterIds::sat, ParameterIds::agc, ParameterIds::dryKill, ParameterIds::bypass,
                                        ParameterIds::sync };
}

//==============================================================================
void TovoMirelAudioProcessorEditor::onReadyEvent (const juce::var&)
{
    // Clearing both caches makes the next tick send full meters and state, since an empty vector
    // or an empty optional never equals fresh values.
    pageReady = true;
    lastSentValues.clear();
    lastSentMeters.reset();
    sendPresetList();
}

void TovoMirelAudioProcessorEditor::onParamsEvent (const juce::var& payload)
{
    applyParamsFromPage (payload);
}

void TovoMirelAudioProcessorEditor::onUiEvent (const juce::var& payload)
{
    applyUiState (payload);
}

//==============================================================================
std::vector<float> TovoMirelAudioProcessorEditor::gatherParameterValues() const
{
    std::vector<float> values;
    const auto& parameters = audioProcessor.getParameters();
    // One slot per parameter, plus one for the host bpm.
    values.reserve ((size_t) parameters.size() + 1);

    for (auto* parameter : parameters)
        values.push_back (parameter->getValue());

    // The bpm rides with the parameters, so a tempo change alone triggers a state send.
    values.push_back (audioProcessor.hostBpm.load());
    return values;
}

void TovoMirelAudioProcessorEditor::sendMeters()
{
    const double left = audioProcessor.meterLeft.load();
    const double right = audioProcessor.meterRight.load();
    const double gainReduction = audioProcessor.gainReductionDb.load();
    const bool playing = audioProcessor.hostPlaying.load();
    const double time = audioProcessor.hostTimeSeconds.load();
    const double bpm = audioProcessor.hostBpm.load();

    // playing is stored as 1.0 or 0.0 so it fits the array compared with the last send.
    const std::array<double, 6> current { left, right, gainReduction, playing ? 1.0 : 0.0, time, bpm };

    // An empty optional never equals an array, so the first call after a reset always sends.
    if (current == lastSentMeters)
        return;

    lastSentMeters = current;

    auto* meters = new juce::DynamicObject();
    const juce::var payload (meters);

    meters->setProperty ("l", left);
    meters->setProperty ("r", right);
    meters->setProperty ("gr", gainReduction);
    meters->setProperty ("playing", playing);
    meters->setProperty ("time", time);
    meters->setProperty ("bpm", bpm);

    emitToPage ("meters", payload);
}

void TovoMirelAudioProcessorEditor::sendState()
{
    auto* state = new juce::DynamicObject();
    const juce::var payload (state);

    for (const auto& id : continuousIds)
        state->setProperty (id, readParameterAsDouble (id));

    const auto raw = [this] (const char* id) { return readParameter (audioProcessor.apvts, id); };

    // pingpong reaches the page as "mode", either "pp" or "normal", which is the same key and the
    // same words applyParamsFromPage reads back.
    state->setProperty ("mode", isOn (raw (ParameterIds::pingpong)) ? "pp" : "normal");
    state->setProperty (ParameterIds::sat, isOn (raw (ParameterIds::sat)));
    // The type name goes out in lower case; the return path matches it ignoring case, so the round
    // trip holds.
    state->setProperty (ParameterIds::satType,
                        choiceName (getSaturationTypeChoices(), raw (ParameterIds::satType)).toLowerCase());

    for (auto* id : { ParameterIds::agc, ParameterIds::dryKill, ParameterIds::bypass, ParameterIds::sync })
        state->setProperty (id, isOn (raw (id)));

    // The division name goes out as listed and is matched case-sensitively when it comes back.
    state->setProperty (ParameterIds::div, choiceName (getDivisionChoices(), raw (ParameterIds::div)));
    state->setProperty ("bpm", (double) audioProcessor.hostBpm.load());
    state->setProperty ("tint", (double) audioProcessor.uiTint.load());
    state->setProperty ("neg", audioProcessor.uiNeg.load());

    emitToPage ("state", payload);
}

double TovoMirelAudioProcessorEditor::readParameterAsDouble (const juce::String& parameterId) const
{
    return (double) readParameter (audioProcessor.apvts, parameterId);
}

//==============================================================================
void TovoMirelAudioProcessorEditor::applyParamsFromPage (const juce::var& payload)
{
    auto* object = payload.getDynamicObject();

    if (object == nullptr)
        return;

    for (const auto& [name, value] : object->getProperties())
    {
        const auto key = name.toString();

        // Keys are applied in the payload's order; keys in neither list nor named here are
        // ignored.
        if (key == "mode")
        {
            setParameterFromPage (ParameterIds::pingpong, value.toString() == "pp" ? 1.0f : 0.0f);
        }
        else if (key == ParameterIds::satType)
        {
            const auto index = getSaturationTypeChoices().indexOf (value.toString(), true);
            // An unknown type name gives -1, which is clamped to 0, so it selects the first type
            // rather than being ignored as an unknown division is.
            setParameterFromPage (ParameterIds::satType, (float) juce::jmax (index, 0));
        }
        else if (key == ParameterIds::div)
        {
            const auto index = getDivisionChoices().indexOf (value.toString());

            // An unknown division name leaves the parameter unchanged.
            if (index >= 0)
                setParameterFromPage (ParameterIds::div, (float) index);
        }
        else if (switchIds.contains (key))
        {
            setParameterFromPage (key, (bool) value ? 1.0f : 0.0f);
        }
        else if (continuousIds.contains (key))
        {
            setParameterFromPage (key, (float) (double) value);
        }
    }

    // The page already shows its own change: don't send it back as "state".
    lastSentValues = gatherParameterValues();
}

void TovoMirelAudioProcessorEditor::setParameterFromPage (const juce::String& parameterId, float value)
{
    auto* parameter = audioProcessor.apvts.getParameter (parameterId);

    if (parameter == nullptr)
        return;

    // The page sends values in the parameter's own range; convertTo0to1 maps them to the host's
    // normalised form.
    const auto normalised = parameter->convertTo0to1 (value);

    // A value within 1e-6 of the current normalised value is skipped, so repeats cause no gesture
    // and no host notification.
    if (std::abs (parameter->getValue() - normalised) > 1.0e-6f)
    {
        // The begin/end pair lets the host record each page change as one complete edit.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }
}

void TovoMirelAudioProcessorEditor::applyUiState (const juce::var& payload)
{
    auto* object = payload.getDynamicObject();

    if (object == nullptr)
        return;

    // A tint that is no finite number ("nan", 1e400) would reach the state block
    // and the page: it counts as no tint, like a missing key.
    if (object->hasProperty ("tint"))
        if (const auto tint = (float) (double) object->getProperty ("tint"); std::isfinite (tint))
            audioProcessor.uiTint.exchange (tint);

    // Any value the page sends is coerced to bool.
    if (object->hasProperty ("neg"))
        audioProcessor.uiNeg.exchange ((bool) object->getProperty ("neg"));
}
