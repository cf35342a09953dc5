#include <gtest/gtest.h>

#include "PluginLoader.h"
#include "../editor/MessagePump.h"
#include "../editor/Screenshot.h"
#include "XErrors.h"

#include <iostream>

// The plug-in's editor opened by a host: the browser view runs through the
// helper program that the plug-in carries, and the page appears.
TEST (VST3Host, EditorShowsThePage)
{
    ignoreXErrors();
    auto instance = PluginLoader::instantiate();
    ASSERT_NE (instance, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);

    const auto shot = getArtifactsFolder().getChildFile ("hosted-editor.png");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    PageCoverage coverage;

    // The host's waiting messages run before each screenshot, which holds up the loop.
    pumpUntil ([&]
               {
                   pumpUntilIdle();
                   coverage = measurePage (captureWindow ((unsigned long) (juce::pointer_sized_uint) editor->getWindowHandle(), shot));
                   return coverage.showsPage();
               },
               pageShownDeadlineMs);

    std::cout << "hosted editor " << editor->getWidth() << " x " << editor->getHeight() << " shows the page after "
              << juce::Time::getMillisecondCounterHiRes() - start << " ms" << std::endl;
    EXPECT_TRUE (coverage.showsPage()) << "white " << coverage.white << ", black " << coverage.black << ", background " << coverage.background
                                       << ", drawn " << coverage.drawn;
    EXPECT_EQ (editor->getWidth(), 728);

    editor = nullptr;
    instance = nullptr;
}
