#include "EditorProbe.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

// JUCE unloads the browser engine when it shuts down, while a JavaScriptCore
// thread keeps running; the engine must stay mapped. This program runs JUCE's
// shutdown step in the middle of its only test.
TEST (BrowserEngine, StaysLoadedAfterJuceLetsGoOfIt)
{
    ScopedTestHome home;

    {
        TovoMirelAudioProcessor processor;
        EditorProbe editor (processor);
    }

    juce::DeletedAtShutdown::deleteAll();

    auto* engine = dlopen ("libjavascriptcoregtk-4.1.so", RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE (engine, nullptr);

    if (engine != nullptr)
        dlclose (engine);

    // Long enough for the engine's thread to wake up in unmapped code if it were gone.
    juce::Thread::sleep (1500);
}
