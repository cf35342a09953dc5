#include "EditorProbe.h"
#include "MessagePump.h"
#include "PageScript.h"
#include "ScopedTestHome.h"

#include <editor/PresetStore.h>

#include <gtest/gtest.h>

// A preset name typed at a fast typist's pace into the real editor's preset
// window, with real key and pointer events on the test display, is saved whole
// and once.

namespace
{
struct TypedName
{
    const char* label;
    const char* name;
};

void PrintTo (const TypedName& t, std::ostream* os) { *os << t.label; }

class PresetTyping : public ::testing::TestWithParam<TypedName>
{
protected:
    void SetUp() override
    {
        editor = std::make_unique<EditorProbe> (processor);
        editor->forwardToPage = true;
        editor->setTopLeftPosition (1180, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);

        ASSERT_TRUE (editor->waitUntilPageReady());
        ASSERT_TRUE (waitForPage ("GOT_STATE"));
    }

    bool waitForPage (const juce::String& expression)
    {
        return pumpUntil ([&] { return evaluateInPage (editor->getWebView(), "return !!(" + expression + ");") == "true"; }, 10000);
    }

    // The centre of a page element on the screen.
    juce::Point<int> screenCentreOf (const juce::String& id)
    {
        const auto rect = juce::JSON::fromString (evaluateInPage (editor->getWebView(),
                                                                  "const r = document.getElementById('" + id + "').getBoundingClientRect();"
                                                                  " return [r.left + r.width / 2, r.top + r.height / 2];"));
        return editor->getScreenPosition() + juce::Point<int> (juce::roundToInt ((double) rect[0]), juce::roundToInt ((double) rect[1]));
    }

    // xdotool sends real events through the X server's test extension; the
    // message loop keeps running meanwhile.
    static bool xdotool (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);

        return process.start (command, 0)
            && pumpUntil ([&] { return ! process.isRunning(); }, 30000)
            && process.getExitCode() == 0;
    }

    static bool click (juce::Point<int> at)
    {
        return xdotool ({ "mousemove", "--sync", juce::String (at.x), juce::String (at.y), "click", "1" });
    }

    int countEvents (const juce::String& id) const
    {
        const auto& events = editor->getEvents();
        return (int) std::count_if (events.begin(), events.end(), [&] (const auto& e) { return e.id == id; });
    }

    ScopedTestHome home;
    TovoMirelAudioProcessor processor;
    std::unique_ptr<EditorProbe> editor;
};
} // namespace

TEST_P (PresetTyping, SavesTheWholeNameOnce)
{
    const juce::String name (GetParam().name);
    const auto presets = PresetStore::presetsFolderWithin (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));

    ASSERT_EQ (evaluateInPage (editor->getWebView(), "openPW(); return true;"), "true");
    ASSERT_TRUE (waitForPage ("!document.getElementById('pwin').hidden"));
    ASSERT_TRUE (click (screenCentreOf ("pwName")));
    ASSERT_TRUE (waitForPage ("document.activeElement === document.getElementById('pwName')"));

    // xdotool's own pace (a key every 12 ms), then Save 0.3 s after the last
    // key has reached the page: WebKit queues keys and clicks apart, so on a
    // starved machine a click sent 0.3 s after the keys can overtake them.
    const auto listsBefore = countEvents ("presetList");
    const auto savePoint = screenCentreOf ("pwSave");
    ASSERT_TRUE (xdotool ({ "type", name }));
    ASSERT_TRUE (waitForPage ("document.getElementById('pwName').value === " + juce::JSON::toString (name)))
        << "the field holds " << evaluateInPage (editor->getWebView(), "return document.getElementById('pwName').value;");
    ASSERT_TRUE (xdotool ({ "sleep", "0.3", "mousemove", "--sync", juce::String (savePoint.x), juce::String (savePoint.y), "click", "1" }));

    const auto saved = presets.getChildFile (name + ".tovomirel");
    EXPECT_TRUE (pumpUntil ([&] { return saved.existsAsFile(); }, 10000))
        << "saved instead: " << [&]
    {
        juce::StringArray names;

        for (const auto& f : presets.findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());

        return names.joinIntoString (", ");
    }();

    // None of the keys pressed Save again: the editor answered one save.
    EXPECT_EQ (countEvents ("presetList") - listsBefore, 1);
    EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, false).size(), 1);
}

INSTANTIATE_TEST_SUITE_P (Names, PresetTyping,
                          ::testing::Values (TypedName { "VelvetHall2", "Velvet Hall 2" },
                                             TypedName { "NightBus", "Night Bus" }),
                          [] (const auto& info) { return std::string (info.param.label); });
