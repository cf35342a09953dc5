#include "ScopedTestHome.h"
#include "Screenshot.h"
#include "StandaloneProgram.h"

#include <gtest/gtest.h>

#include <iostream>

// The standalone program on the test display: it starts, shows the page and
// quits cleanly on an interrupt, taking its browser process with it.

TEST (Standalone, StartsShowsThePageAndQuitsCleanly)
{
    ScopedTestHome home;
    StandaloneProgram program;
    ASSERT_TRUE (program.isStarted());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto shot = getArtifactsFolder().getChildFile ("standalone.png");
    PageCoverage coverage;

    // The window appears before it has its size and the page.
    waitUntil ([&]
               {
                   if (const auto window = program.findWindow())
                       coverage = measurePage (captureWindow (window, shot));

                   return coverage.showsPage();
               },
               pageShownDeadlineMs,
               100);

    std::cout << "standalone shows the page after " << juce::Time::getMillisecondCounterHiRes() - start
              << " ms; screenshot " << shot.getFullPathName() << " " << coverage.width << " x " << coverage.height << std::endl;
    EXPECT_TRUE (coverage.showsPage()) << "white " << coverage.white << ", black " << coverage.black << ", background " << coverage.background
                                       << ", drawn " << coverage.drawn;

    const auto browserProcesses = ProcessTree::childrenOf (program.getPid());
    EXPECT_FALSE (browserProcesses.empty());

    ::kill (program.getPid(), SIGINT);
    EXPECT_EQ (program.waitForExit (20000), 0) << "the program did not quit with status 0";

    for (auto child : browserProcesses)
        EXPECT_FALSE (ProcessTree::isRunning (child))
            << "browser process " << child << " outlived the program";
}
