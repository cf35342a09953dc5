#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce::detail
{
// JUCE's own message dispatch step on Linux. runDispatchLoopUntil would need
// modal loops, which the plug-in is built without.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Runs the message loop on this thread until done() or the timeout. done() is
// asked after each message, or at most every checkEveryMs when asking costs.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000, int checkEveryMs = 0)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    auto nextCheck = juce::Time::getMillisecondCounter();

    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= nextCheck)
        {
            if (done())
                return true;

            nextCheck = now + (juce::uint32) checkEveryMs;
        }

        if (now > end)
            return false;

        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
}

// Runs the messages waiting on this thread, and those that they post in turn,
// until none is left; false when the timeout comes first.
inline bool pumpUntilIdle (int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
        if (juce::Time::getMillisecondCounter() > end)
            return false;

    return true;
}

// Runs the message loop for a set time, for a program that serves until it
// is stopped. Tests wait for a condition instead.
inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

// Checks a condition that other processes bring about until it holds or the
// timeout passes, every pollMs, without running this thread's messages.
inline bool waitUntil (const std::function<bool()>& done, int timeoutMs, int pollMs = 20)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (pollMs);
    }

    return true;
}
