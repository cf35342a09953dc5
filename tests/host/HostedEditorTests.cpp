#include <gtest/gtest.h>

#include "PluginLoader.h"
#include "../editor/MessagePump.h"
#include "../editor/Screenshot.h"

#include <dlfcn.h>
#include <iostream>

namespace
{
// A bare X server has no window manager, and Xlib's default handler ends the
// program on the errors that follows from that; hosts run under one.
void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);

    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}
} // namespace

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

    pumpUntil ([&]
               {
                   pumpFor (100);
                   coverage = measurePage (captureWindow ((unsigned long) (juce::pointer_sized_uint) editor->getWindowHandle(), shot));
                   return coverage.showsPage();
               },
               30000);

    std::cout << "hosted editor " << editor->getWidth() << " x " << editor->getHeight() << " shows the page after "
              << juce::Time::getMillisecondCounterHiRes() - start << " ms" << std::endl;
    EXPECT_TRUE (coverage.showsPage()) << "white " << coverage.white << ", background " << coverage.background
                                       << ", drawn " << coverage.drawn;
    EXPECT_EQ (editor->getWidth(), 728);

    editor = nullptr;
    instance = nullptr;
}
