#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#if JUCE_WEB_BROWSER && JUCE_LINUX
extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);
#endif

int main (int argc, char** argv)
{
   #if JUCE_WEB_BROWSER && JUCE_LINUX
    // The browser view runs WebKit in a child process, which is this program
    // started again with this flag, as in the standalone program.
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);

    // Lets JUCE treat this program like the standalone one: it starts the
    // WebKit child as above, and X errors (common on a display without a
    // window manager) are ignored instead of ending the program.
    juce::JUCEApplicationBase::createInstance = [] { return static_cast<juce::JUCEApplicationBase*> (nullptr); };
   #endif

    // The XDG folders follow the test's HOME, so that nothing a test (or a
    // program it starts) writes lands in the user's own folders.
    for (const auto* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        unsetenv (name);

    // A closed pipe must fail a write, not end the test program.
    std::signal (SIGPIPE, SIG_IGN);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
