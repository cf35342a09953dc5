#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>

int main (int argc, char** argv)
{
    // A closed pipe must fail a write, not end the test program.
    std::signal (SIGPIPE, SIG_IGN);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
