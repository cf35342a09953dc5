#include "EditorProbe.h"
#include "MessagePump.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <iostream>
#include <map>

namespace
{
// How often each thread of this program has been switched out so far; a
// thread that sleeps adds one each time it wakes and sleeps again.
std::map<juce::String, juce::int64> threadSwitches()
{
    std::map<juce::String, juce::int64> switches;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        juce::int64 count = 0;

        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
                count += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        switches[task.getFileName()] = count;
    }

    return switches;
}
} // namespace

// JUCE unloads the browser engine when it shuts down, while a JavaScriptCore
// thread keeps running; the engine must stay mapped. This program runs JUCE's
// shutdown step in the middle of its only test.
TEST (BrowserEngine, StaysLoadedAfterJuceLetsGoOfIt)
{
    ScopedTestHome home;
    const auto threadsBeforeTheEngine = threadSwitches();

    {
        TovoMirelAudioProcessor processor;
        EditorProbe editor (processor);
    }

    juce::DeletedAtShutdown::deleteAll();

    // The threads that came with the engine and outlive JUCE's own.
    auto engineThreads = threadSwitches();

    for (const auto& thread : threadsBeforeTheEngine)
        engineThreads.erase (thread.first);

    auto* engine = dlopen ("libjavascriptcoregtk-4.1.so", RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE (engine, nullptr);

    if (engine != nullptr)
        dlclose (engine);

    // Each of them wakes by itself now and then (JavaScriptCore's thread sleeps
    // ten seconds at most); in unmapped code it would crash.
    const auto start = juce::Time::getMillisecondCounter();
    const auto woke = waitUntil ([&engineThreads]
               {
                   const auto now = threadSwitches();

                   return std::all_of (engineThreads.begin(), engineThreads.end(), [&now] (const auto& thread)
                   {
                       const auto found = now.find (thread.first);
                       return found == now.end() || found->second > thread.second;
                   });
               },
               30000);

    std::cout << engineThreads.size() << " engine threads, " << (woke ? "all woke within " : "not all woke in ")
              << juce::Time::getMillisecondCounter() - start << " ms" << std::endl;
}
