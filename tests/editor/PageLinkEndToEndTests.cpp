#include "EditorProbe.h"
#include "GestureRecorder.h"
#include "MessagePump.h"
#include "PageScript.h"
#include "ScopedTestHome.h"
#include "Screenshot.h"

#include <editor/PresetStore.h>
#include <processor/ParameterIds.h>

#include <gtest/gtest.h>

#include <iostream>

// The real editor with the real page in the real browser view on the test
// display: the page's own code drives the processor and follows it.

namespace
{
// One editor window for a processor, with the page's script in reach.
class PageSession
{
public:
    explicit PageSession (TovoMirelAudioProcessor& p) : editor (std::make_unique<EditorProbe> (p))
    {
        editor->forwardToPage = true;
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    // The page is linked once it has applied the editor's first "state".
    bool waitUntilLinked()
    {
        return editor->waitUntilPageReady() && waitFor ("GOT_STATE");
    }

    juce::String evaluate (const juce::String& script)
    {
        return evaluateInPage (editor->getWebView(), script);
    }

    juce::var evaluateJson (const juce::String& script)
    {
        return juce::JSON::fromString (evaluate (script));
    }

    // Waits until a page expression is true.
    bool waitFor (const juce::String& expression, int timeoutMs = 10000)
    {
        return pumpUntil ([&] { return evaluate ("return !!(" + expression + ");") == "true"; }, timeoutMs);
    }

    // Waits until the exchange has come to rest: what the page had left for its
    // next frames has reached the editor, the editor's timer has run since, and
    // the page has taken in what that tick sent and answered it.
    bool waitUntilSettled()
    {
        auto& view = editor->getWebView();

        if (! waitForPageFrames (view))
            return false;

        const auto ticksBefore = editor->getTicks();
        return pumpUntil ([&] { return editor->getTicks() > ticksBefore; }, 10000) && waitForPageFrames (view);
    }

    // A screenshot once the window shows the page; inverted colours hide the
    // page's background, so the negative display is only captured.
    void screenshot (const juce::String& name, bool inNormalColours = true)
    {
        // The More panel's and the window's short animations.
        waitForPageAtRest (editor->getWebView());
        const auto file = getArtifactsFolder().getChildFile (name + ".png");
        juce::Image image;
        PageCoverage coverage;
        pumpUntil ([&]
                   {
                       image = captureWindow ((unsigned long) (juce::pointer_sized_uint) editor->getWindowHandle(), file);
                       coverage = measurePage (image);
                       return coverage.showsPage() || (! inNormalColours && image.isValid() && coverage.isUncovered());
                   },
                   pageShownDeadlineMs);
        std::cout << "screenshot " << file.getFullPathName() << ": " << image.getWidth() << " x " << image.getHeight()
                  << ", drawn " << coverage.drawn << ", black " << coverage.black << std::endl;
        EXPECT_TRUE (inNormalColours ? coverage.showsPage() : image.getWidth() == editor->getWidth() && coverage.isUncovered()) << name;
    }

    std::unique_ptr<EditorProbe> editor;
};

juce::File presetsFolder()
{
    return PresetStore::presetsFolderWithin (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
}
} // namespace

class PageLinkEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session = std::make_unique<PageSession> (processor);
        ASSERT_TRUE (session->waitUntilLinked()) << "the page never applied a \"state\"";
    }

    void TearDown() override
    {
        session = nullptr;
    }

    float real (const char* id) const   { return readParameter (processor.apvts, id); }

    ScopedTestHome home;
    TovoMirelAudioProcessor processor;
    std::unique_ptr<PageSession> session;
};

TEST_F (PageLinkEndToEndTest, KnobOnThePageIsOneHostGestureAndAutomationMovesTheKnob)
{
    GestureRecorder gestures (processor);

    // Arrow Up on the focused Feedback knob: 0.03 of its travel.
    session->evaluate (R"(const k = document.getElementById("k-fb");
                          k.focus();
                          k.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true }));
                          return true;)");
    ASSERT_TRUE (pumpUntil ([this] { return std::abs (real (ParameterIds::fb) - 0.163f) < 1.0e-4f; }, 10000))
        << real (ParameterIds::fb);
    session->waitUntilSettled();
    EXPECT_EQ (gestures.take(), juce::StringArray ({ "begin fb", "set fb", "end fb" }));

    // Host automation reaches the page's knob, and the page sends nothing back.
    auto* width = processor.apvts.getParameter (ParameterIds::width);
    width->setValueNotifyingHost (width->convertTo0to1 (0.25f));
    ASSERT_TRUE (session->waitFor ("Math.abs(P.width - 0.25) < 1e-6"));
    EXPECT_EQ (session->evaluate ("return document.querySelector('#k-width ~ .kval').textContent;"), "\"25%\"");
    session->waitUntilSettled();
    EXPECT_EQ (gestures.take(), juce::StringArray ({ "set width" }));

    // A synced division from the host: the page shows its chip and time.
    auto* div = processor.apvts.getParameter (ParameterIds::div);
    div->setValueNotifyingHost (div->convertTo0to1 (5.0f));  // "1/4"
    ASSERT_TRUE (session->waitFor ("P.div === '1/4' && P.time === 500"));
    EXPECT_EQ (session->evaluate ("return document.getElementById('rTime').textContent === '1/4 \\u00b7 500 ms';"), "true");
}

TEST_F (PageLinkEndToEndTest, PresetsAreSavedListedLoadedAndDeletedAsFiles)
{
    const auto folder = presetsFolder();
    const auto file = folder.getChildFile ("Night Bus.tovomirel");

    // Saved from the preset window.
    session->evaluate (R"(knobs.mix.set(0.72);
                          document.getElementById("psOpen").click();
                          document.getElementById("pwName").value = "Night Bus";
                          return true;)");
    ASSERT_TRUE (pumpUntil ([this] { return std::abs (real (ParameterIds::mix) - 0.72f) < 1.0e-6f; }, 10000));
    session->screenshot ("page-link-preset-window");
    session->evaluate ("document.getElementById('pwSave').click(); return true;");

    ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile(); }, 10000)) << folder.getFullPathName();
    const auto saved = juce::JSON::parse (file);
    EXPECT_DOUBLE_EQ ((double) saved["mix"], 0.72);
    EXPECT_TRUE (saved.hasProperty ("div"));
    EXPECT_FALSE (saved.hasProperty ("bypass"));

    // Listed back by the editor, then loaded after a change.
    ASSERT_TRUE (session->waitFor ("[...document.querySelectorAll('#preset option')].some(o => o.value === 'u:Night Bus')"));
    session->evaluate ("loadPreset('Dub Room'); return true;");
    ASSERT_TRUE (pumpUntil ([this] { return std::abs (real (ParameterIds::mix) - 0.5f) < 1.0e-6f
                                            && real (ParameterIds::satType) > 0.5f; },
                            10000));

    session->evaluate (R"(const sel = document.getElementById("preset");
                          sel.value = "u:Night Bus";
                          sel.dispatchEvent(new Event("change"));
                          return true;)");
    ASSERT_TRUE (pumpUntil ([this] { return std::abs (real (ParameterIds::mix) - 0.72f) < 1.0e-6f; }, 10000));
    EXPECT_LT (real (ParameterIds::satType), 0.5f);

    // Deleted with the two presses of the preset window.
    session->evaluate (R"(renderPW();
                          const del = [...document.querySelectorAll("#pwList .pdel")].find(b => b.title === "Delete Night Bus");
                          del.click();
                          del.click();
                          return true;)");
    ASSERT_TRUE (pumpUntil ([&] { return ! file.exists(); }, 10000));
    ASSERT_TRUE (session->waitFor ("![...document.querySelectorAll('#preset option')].some(o => o.value.startsWith('u:'))"));
    EXPECT_EQ (session->evaluate ("return document.getElementById('pwNote').textContent;"), "\"Deleted Night Bus\"");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (PageLinkEndToEndTest, TintAndNegativeTravelWithTheProcessorState)
{
    session->screenshot ("page-link-default");
    session->evaluate ("document.querySelector('details').open = true; return true;");
    session->screenshot ("page-link-more-open");
    session->evaluate ("document.querySelector('details').open = false; return true;");

    session->evaluate ("document.getElementById('negBtn').click(); setTint(0.6, true); return true;");
    ASSERT_TRUE (pumpUntil ([this] { return processor.uiNeg.load() && std::abs (processor.uiTint.load() - 0.6f) < 1.0e-6f; }, 10000));
    session->screenshot ("page-link-negative", false);

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // The page's own storage now says otherwise; the restored state must win.
    session->evaluate ("setNeg(false, true); setTint(0.1, true); return true;");
    ASSERT_TRUE (pumpUntil ([this] { return ! processor.uiNeg.load(); }, 10000));
    session = nullptr;

    TovoMirelAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    PageSession reopened (restored);
    ASSERT_TRUE (reopened.waitUntilLinked());
    const auto shown = reopened.evaluateJson (R"(return { neg: document.documentElement.classList.contains("neg"),
                                                          pressed: document.getElementById("negBtn").getAttribute("aria-pressed"),
                                                          tint: TINT };)");
    EXPECT_EQ (shown["neg"], juce::var (true));
    EXPECT_EQ (shown["pressed"].toString(), "true");
    EXPECT_NEAR ((double) shown["tint"], 0.6, 1.0e-6);
}
