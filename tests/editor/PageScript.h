#pragma once

#include "MessagePump.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// Runs a script in the page and gives back its result as JSON text.
inline juce::String evaluateInPage (juce::WebBrowserComponent& view, const juce::String& script)
{
    std::optional<juce::String> result;
    view.evaluateJavascript ("JSON.stringify((function(){" + script + "})())",
                             [&result] (juce::WebBrowserComponent::EvaluationResult r)
                             {
                                 const auto* value = r.getResult();
                                 result = value != nullptr ? value->toString() : "error: " + r.getError()->message;
                             });
    pumpUntil ([&result] { return result.has_value(); }, 10000);
    return result.value_or ("timeout");
}
