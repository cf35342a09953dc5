/*
 * Runs the real editor in its own desktop window with forwarding turned on, so events cross the
 * browser bridge in both directions. Results are read back through script evaluated in the page
 * and through window screenshots. SetUp blocks until the page has sent "ready", so every test
 * starts with a live page. The tests time start-up, check that a capture of the window looks like
 * the page, push page events into the processor, and watch processor changes arrive in the page as
 * "state" and "meters".
 */
#include "EditorProbe.h"
#include "GestureRecorder.h"
#include "MessagePump.h"
#include "PageScript.h"
#include "ScopedTestHome.h"
#include "Screenshot.h"

#include <processor/ParameterIds.h>

#include <gtest/gtest.h>

#include <iostream>

// The editor on the test display with the real browser view and page.

namespace
{
// A host position with a fixed tempo, play state and time, so that one processBlock call leaves
// known host values for the editor to pass on.
struct HostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (133.0);
        info.setIsPlaying (true);
        info.setTimeInSeconds (4.5);
        return info;
    }
};
} // namespace

class EditorInBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Taken before the editor exists, so readyAfterMs counts from the start of construction
        // rather than from the end of SetUp.
        constructionMs = juce::Time::getMillisecondCounterHiRes();
        editor = std::make_unique<EditorProbe> (processor);
        // Without this the probe only records events, and the page never receives any.
        editor->forwardToPage = true;
        editor->setTopLeftPosition (0, 0);
        // Placed at the origin in a window of its own, so the view is shown and captureWindow can
        // grab it by its handle.
        editor->addToDesktop (0);
        editor->setVisible (true);

        // A fatal failure in SetUp skips the test body, so no test runs against a page that never
        // loaded within pageShownDeadlineMs.
        ASSERT_TRUE (editor->waitUntilPageReady()) << "the page never sent \"ready\"";
    }

    void TearDown() override
    {
        // Tears down the browser view while the processor it was built on still exists.
        editor = nullptr;
    }

    juce::String evaluate (const juce::String& script)
    {
        // The scripts passed in end in a return statement. The text that comes back is JSON, which
        // is why callers compare it with strings such as "\"UTF-8\"" and "true".
        return evaluateInPage (editor->getWebView(), script);
    }

    juce::var evaluateJson (const juce::String& script)
    {
        return juce::JSON::fromString (evaluate (script));
    }

    void emitFromPage (const juce::String& id, const juce::String& payloadJson)
    {
        // Goes through the page's own backend emitEvent, so the event reaches the editor the same
        // way any page event does. The id is JSON-quoted, and the payload is spliced in as raw
        // JSON text.
        evaluate ("window.__JUCE__.backend.emitEvent(" + juce::JSON::toString (id) + ", " + payloadJson + "); return true;");
    }

    float real (const char* id) const   { return readParameter (processor.apvts, id); }

    // The first "presetList" event marks the editor's answer to "ready", as the page bridge tests
    // show. Returns -1 when no such event was sent.
    double readyAfterMs() const
    {
        for (const auto& e : editor->getEvents())
            if (e.id == "presetList")
                return e.timeMs - constructionMs;

        return -1.0;
    }

    ScopedTestHome home;
    TovoMirelAudioProcessor processor;
    std::unique_ptr<EditorProbe> editor;
    double constructionMs = 0.0;
};

TEST_F (EditorInBrowserTest, ShowsThePageAtTheDefaultScale)
{
    const auto readyMs = readyAfterMs();
    std::cout << "editor construction to \"ready\": " << readyMs << " ms" << std::endl;
    // Recorded as a test property, so the timing also appears in gtest's XML report.
    RecordProperty ("readyMs", juce::String (readyMs, 1).toStdString());

    EXPECT_EQ (editor->getWidth(), 728);
    EXPECT_TRUE (editor->getWebView().isVisible());

    // The page is UTF-8: its non-ASCII text must not come out garbled.
    EXPECT_EQ (evaluate ("return document.characterSet;"), "\"UTF-8\"");
    EXPECT_EQ (evaluate ("return document.documentElement.outerHTML.indexOf('\\u00e2\\u20ac') < 0;"), "true");
    EXPECT_EQ (editor->getWebView().getBounds(), editor->getLocalBounds());

    const auto shot = getArtifactsFolder().getChildFile ("editor-default-scale.png");
    PageCoverage coverage;
    juce::Image image;

    // The page draws some time after "ready", so the window is captured again on each pass until
    // the coverage shows the page or pageShownDeadlineMs runs out. The last image and its coverage
    // are kept for the report and the checks below.
    pumpUntil ([&]
               {
                   image = captureWindow ((unsigned long) (juce::pointer_sized_uint) editor->getWindowHandle(), shot);
                   coverage = measurePage (image);
                   return coverage.showsPage();
               },
               pageShownDeadlineMs);

    std::cout << "screenshot " << shot.getFullPathName() << ": " << image.getWidth() << " x " << image.getHeight()
              << ", white " << coverage.white << ", black " << coverage.black << ", drawn " << coverage.drawn << std::endl;
    EXPECT_TRUE (coverage.showsPage());
    // The capture is of the editor's own window, so its size must equal the editor's size.
    EXPECT_EQ (image.getWidth(), editor->getWidth());
    EXPECT_EQ (image.getHeight(), editor->getHeight());
}

TEST_F (EditorInBrowserTest, PageEventsReachTheProcessor)
{
    GestureRecorder gestures (processor);

    // Page events reach the editor through the message loop, hence the pump until div reads 5, the
    // index for "1/4". The other keys of the same payload are checked after that.
    emitFromPage ("params", R"({"mix": 0.8, "mode": "normal", "satType": "tube", "div": "1/4"})");
    ASSERT_TRUE (pumpUntil ([this] { return real (ParameterIds::div) == 5.0f; }, 10000));
    EXPECT_FLOAT_EQ (real (ParameterIds::mix), 0.8f);
    EXPECT_EQ (real (ParameterIds::pingpong), 0.0f);
    EXPECT_EQ (real (ParameterIds::satType), 1.0f);
    // Twelve calls are four whole begin/set/end gestures, one for each key that differs from its
    // default: mix, mode, satType and div.
    EXPECT_EQ (gestures.take().size(), 12);

    emitFromPage ("ui", R"({"tint": 0.3, "neg": true})");
    ASSERT_TRUE (pumpUntil ([this] { return processor.uiNeg.load(); }, 10000));
    EXPECT_EQ (processor.uiTint.load(), 0.3f);

    // The base height takes the page's 900 as given. The window height the editor ends up with is
    // checked separately, as 874.
    emitFromPage ("fit", R"({"h": 900})");
    ASSERT_TRUE (pumpUntil ([this] { return editor->getBaseHeight() == 900; }, 10000));
    EXPECT_EQ (editor->getHeight(), 874);
}

TEST_F (EditorInBrowserTest, ProcessorChangesReachThePage)
{
    // Listeners installed in the page keep every "state" and "meters" payload it receives, so
    // later checks can read them back by script.
    ASSERT_EQ (evaluate (R"(
        const backend = window.__JUCE__.backend;
        window.__seen = { states: [], meters: [] };
        backend.addEventListener("state", s => window.__seen.states.push(s));
        backend.addEventListener("meters", m => window.__seen.meters.push(m));
        return true;)"),
               "true");

    // Host automation, and a block played with the host at 133 BPM.
    auto* width = processor.apvts.getParameter (ParameterIds::width);
    // A host-side change, which the page can only learn of through the editor's timer.
    width->setValueNotifyingHost (width->convertTo0to1 (0.25f));
    processor.uiTint = 0.5f;

    HostPlayHead playHead;
    // The play head is attached for a single silent block and detached before it goes out of
    // scope. Only the host position matters here.
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    processor.setPlayHead (nullptr);
    // Confirms that processBlock read the tempo before the test waits on the page.
    ASSERT_EQ (processor.hostBpm.load(), 133.0f);

    juce::var last;
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                // at(-1) takes the newest state. The wait ends on one that carries
                                // both the tempo and the width, and the last state read is printed
                                // if the wait fails.
                                last = evaluateJson ("return window.__seen.states.at(-1) || null;");
                                return last.isObject() && (double) last["bpm"] == 133.0 && (double) last["width"] == 0.25;
                            },
                            10000))
        << juce::JSON::toString (last);

    EXPECT_EQ ((double) last["tint"], 0.5);
    EXPECT_EQ (last["satType"].toString(), "tape");
    // Twenty-one is the number of keys in stateKeys in the page bridge tests.
    EXPECT_EQ (last.getDynamicObject()->getProperties().size(), 21);

    // Meters keep coming; the page's own changes are not echoed as state.
    const auto statesBefore = (int) evaluateJson ("return window.__seen.states.length;");
    emitFromPage ("params", R"({"mix": 0.55})");
    // Mix is read from the processor, so this waits until the page's own change has been applied
    // before meters are counted.
    pumpUntil ([this] { return real (ParameterIds::mix) == 0.55f; }, 10000);

    // An echo would go out on a tick after the change, right behind that
    // tick's "meters", and reach the page before a later tick's "meters" does.
    // Meters go out when they change, so each level below takes a tick.
    const auto metersBefore = (int) evaluateJson ("return window.__seen.meters.length;");

    // Two distinct levels force two separate "meters" sends. An echo of the mix change would have
    // reached the page before the second of them, so the state count is compared only after both
    // have arrived.
    for (const auto level : { 0.25f, 0.5f })
    {
        processor.meterLeft = level;
        ASSERT_TRUE (pumpUntil ([&] { return (double) evaluateJson ("return window.__seen.meters.at(-1).l;") == (double) level; },
                                10000))
            << level;
    }

    EXPECT_EQ ((int) evaluateJson ("return window.__seen.states.length;"), statesBefore);
    const auto meters = evaluateJson ("return window.__seen.meters.at(-1);");
    // Exactly two more, one for each level, and none repeated in between.
    EXPECT_EQ ((int) evaluateJson ("return window.__seen.meters.length;"), metersBefore + 2);
    // The meters still carry the host values from the earlier block: 133 BPM, playing, 4.5 s.
    EXPECT_EQ ((double) meters["bpm"], 133.0);
    EXPECT_EQ (meters["playing"], juce::var (true));
    EXPECT_EQ ((double) meters["time"], 4.5);
}
