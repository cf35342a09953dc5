#include "PluginLoader.h"
#include "XErrors.h"
#include "../editor/MessagePump.h"
#include "../support/ProcessTree.h"

#include <iostream>
#include <unistd.h>

// A host process for tests that need one to die: it opens the plug-in's editor
// as many times as asked, waiting each time for the browser's web process,
// keeps the last editor open, says "open" and runs until it is killed.
int main (int argc, char** argv)
{
    const auto opens = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 1;

    juce::ScopedJuceInitialiser_GUI juce;
    ignoreXErrors();

    auto instance = PluginLoader::instantiate();

    if (instance == nullptr)
        return 1;

    const auto hasWebProcess = []
    {
        for (auto pid : ProcessTree::descendantsOf (::getpid()))
            if (ProcessTree::commandName (pid).startsWith ("WebKitWebProces"))
                return true;

        return false;
    };

    std::unique_ptr<juce::AudioProcessorEditor> editor;

    for (int i = 0; i < opens; ++i)
    {
        editor = nullptr;
        pumpUntil ([&] { return ! hasWebProcess(); }, 30000);

        editor.reset (instance->createEditorIfNeeded());

        if (editor == nullptr)
            return 1;

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);

        if (! pumpUntil (hasWebProcess, 30000))
            return 1;
    }

    std::cout << "open" << std::endl;
    for (;;)
        pumpFor (60000);
}
