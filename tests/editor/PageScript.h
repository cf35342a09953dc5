#pragma once

#include "MessagePump.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <optional>

// Runs a script in the page and gives back its result as JSON text.
inline juce::String evaluateInPage (juce::WebBrowserComponent& view, const juce::String& script)
{
    // Shared with the callback: an answer that comes after the timeout must
    // not write into this returned call's frame.
    auto result = std::make_shared<std::optional<juce::String>>();
    view.evaluateJavascript ("JSON.stringify((function(){" + script + "})())",
                             [result] (juce::WebBrowserComponent::EvaluationResult r)
                             {
                                 const auto* value = r.getResult();
                                 *result = value != nullptr ? value->toString() : "error: " + r.getError()->message;
                             });
    pumpUntil ([&result] { return result->has_value(); }, 10000);
    return result->value_or ("timeout");
}

// Waits until the page has drawn two more frames: what it had left for its next
// frame (an event to send, a redraw) is done. Scripts, their answers and the
// page's events share one channel in order, so the events that the page sent
// meanwhile have reached the editor too.
inline bool waitForPageFrames (juce::WebBrowserComponent& view, int timeoutMs = 10000)
{
    evaluateInPage (view, R"(window.__framesDrawn = false;
                             requestAnimationFrame(() => requestAnimationFrame(() => { window.__framesDrawn = true; }));
                             return true;)");
    return pumpUntil ([&view] { return evaluateInPage (view, "return window.__framesDrawn;") == "true"; }, timeoutMs);
}

// Waits until the page's short animations and transitions have ended (the
// endless ones never do) and a frame has been drawn after them.
inline bool waitForPageAtRest (juce::WebBrowserComponent& view, int timeoutMs = 10000)
{
    const auto atRest = [&view]
    {
        return evaluateInPage (view, R"(return document.getAnimations().every(a => a.playState !== "running"
                                                   || a.effect === null || a.effect.getComputedTiming().endTime === Infinity);)")
               == "true";
    };

    return pumpUntil (atRest, timeoutMs) && waitForPageFrames (view, timeoutMs);
}
