#pragma once

#include "RemotePageSession.h"
#include "RealPointer.h"
#include "../editor/MessagePump.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

// The display's pointer aimed at the elements of a page in another process.
// Pointer events go straight to the browser's window, so waiting for the page
// to see them needs no message loop here.
class PointerOnPage
{
public:
    PointerOnPage (RemotePageSession& p, RealPointer& r) : page (p), pointer (r) {}

    // Learns where the page's top left corner is on the display, from where
    // the page sees the pointer that moves over it: to a point beside the
    // given one, then, once the page has seen it there, to the given one.
    bool findPage (juce::Point<int> pointOverPage)
    {
        page.evaluate (R"(window.pointerSeen = null;
                          addEventListener("pointermove", e => { pointerSeen = { x: Math.round(e.clientX), y: Math.round(e.clientY) }; }, true);
                          return true;)");
        const auto seenAt = [this] { const auto seen = page.evaluateJson ("return pointerSeen;");
                                     return seen.isObject() ? std::optional<juce::Point<int>> ({ seen["x"], seen["y"] }) : std::nullopt; };
        const juce::Point<int> step (7, 3);
        pointer.moveTo (pointOverPage.x - step.x, pointOverPage.y - step.y);
        std::optional<juce::Point<int>> before, after;

        if (! waitUntil ([&] { return (before = seenAt()).has_value(); }, 30000))
            return false;

        pointer.moveTo (pointOverPage.x, pointOverPage.y);

        if (! waitUntil ([&] { after = seenAt(); return after.has_value() && *after - *before == step; }, 30000))
            return false;

        pageOrigin = pointOverPage - *after;
        return true;
    }

    // The centre of an element on the display.
    juce::Point<int> centreOf (const juce::String& elementId)
    {
        const auto box = page.evaluateJson ("const r = document.getElementById('" + elementId + "').getBoundingClientRect();"
                                            "return { x: r.left + r.width / 2, y: r.top + r.height / 2 };");
        return pageOrigin + juce::Point<int> (juce::roundToInt ((double) box["x"]), juce::roundToInt ((double) box["y"]));
    }

    // Moves onto an element and waits until the page has it under the pointer.
    bool moveOnto (const juce::String& elementId)
    {
        const auto target = centreOf (elementId);
        pointer.moveTo (target.x, target.y);
        return waitUntil ([&] { return page.evaluate ("return document.getElementById('" + elementId + "').matches(':hover');") == "true"; },
                          30000);
    }

    bool click (const juce::String& elementId)
    {
        if (! moveOnto (elementId))
            return false;

        pointer.press();
        pointer.release();
        return true;
    }

private:
    RemotePageSession& page;
    RealPointer& pointer;
    juce::Point<int> pageOrigin;
};
