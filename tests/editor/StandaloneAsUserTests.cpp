#include "PipeSoundCard.h"
#include "ScopedTestHome.h"
#include "StandaloneProgram.h"
#include "../support/PageDeadline.h"
#include "../support/PointerOnPage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

// The standalone program as a user runs it, with no sound card and with one:
// sound passes from the card's input through the delay to its output, a
// change made on the page with the pointer is still there after the program
// was closed with its own close button and started again, and that close
// ends the program with status 0.

namespace
{
struct Setup
{
    const char* name;
    bool withSoundCard;
};

void PrintTo (const Setup& s, std::ostream* os) { *os << s.name; }

class StandaloneAsUser : public ::testing::TestWithParam<Setup> {};

// One run of the program with its page in reach.
struct ProgramRun
{
    ProgramRun() : inspector (RemotePageSession::exposePagesOfNewBrowsers()) {}

    // The page is linked once it has applied the editor's first "state".
    bool waitUntilLinked()
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto linked = waitUntil ([this] { return inspector.connect ("juce://"); }, pageShownDeadlineMs)
                            && waitUntil ([this] { return inspector.evaluate ("return GOT_STATE;") == "true"; }, 30000);
        std::cout << "standalone page linked after " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start) << " ms" << std::endl;
        return linked;
    }

    juce::Rectangle<int> window()
    {
        unsigned long id = 0;
        waitUntil ([&] { return (id = program.findWindow()) != 0; }, 30000);
        return StandaloneProgram::boundsOf (id);
    }

    // A click on the close button of the window's title bar, then the exit status.
    int closeWithItsButton (RealPointer& pointer)
    {
        const auto button = StandaloneProgram::closeButtonOf (window());
        pointer.clickAt (button.x, button.y);
        return program.waitForExit (30000);
    }

    RemotePageSession inspector; // before the program, which inherits its address
    StandaloneProgram program;
};

const char* const kShown = R"(return { mode: P.mode,
                                        normalPressed: document.getElementById("mNormal").getAttribute("aria-pressed"),
                                        neg: document.documentElement.classList.contains("neg") };)";
} // namespace

TEST_P (StandaloneAsUser, PageChangeOutlivesItsOwnCloseButtonAndSoundPassesThrough)
{
    ScopedTestHome home;
    RealPointer pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "no XTest on the display";

    // The program's settings before its first start: the card, if there is
    // one, and the window at the right of the display, away from where other
    // tests open theirs.
    std::unique_ptr<PipeSoundCard> card;
    auto settings = std::make_unique<juce::XmlElement> ("PROPERTIES");

    if (GetParam().withSoundCard)
    {
        card = std::make_unique<PipeSoundCard> (home.getFolder());
        ASSERT_TRUE (card->isOpen());
        settings = PipeSoundCard::standaloneSettings();
    }

    for (const auto& [name, value] : { std::pair { "windowX", 1180 }, std::pair { "windowY", 60 } })
    {
        auto* setting = settings->createNewChildElement ("VALUE");
        setting->setAttribute ("name", name);
        setting->setAttribute ("val", value);
    }

    const auto settingsFile = home.getFolder().getChildFile (".config/Tovo Mirel Delay.settings");
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings->writeTo (settingsFile));

    // With a card, an impulse comes out with its echo a synced eighth later,
    // also when the program was held up between the two, as a busy machine
    // holds it, for longer than the card's input pipe holds (0.17 s).
    const auto expectEcho = [&] (pid_t holdUp)
    {
        if (card == nullptr)
            return;

        card->clearOutput();

        if (holdUp > 0)
        {
            ASSERT_TRUE (waitUntil ([&] { return card->impulseCameOut(); }, 30000)) << "no sound came through";
            ASSERT_EQ (::kill (holdUp, SIGSTOP), 0);
            juce::Thread::sleep (600);
            ASSERT_EQ (::kill (holdUp, SIGCONT), 0);
        }

        std::optional<double> echo;
        EXPECT_TRUE (waitUntil ([&] { return (echo = card->echoAfterFirstImpulseMs()).has_value(); }, 30000)) << "no sound came through";
        EXPECT_NEAR (echo.value_or (0.0), 250.0, 3.0);
        std::cout << "echo through the card after " << juce::String (echo.value_or (0.0), 1) << " ms" << std::endl;
    };

    {
        ProgramRun first;
        ASSERT_TRUE (first.program.isStarted());
        ASSERT_TRUE (first.waitUntilLinked()) << "the page never applied a \"state\"";
        expectEcho (first.program.getPid());

        // Normal feedback instead of ping-pong, and the negative display, by clicks.
        PointerOnPage aim (first.inspector, pointer);
        ASSERT_TRUE (aim.findPage (first.window().getCentre())) << "the page never saw the pointer";
        ASSERT_TRUE (aim.click ("negBtn"));
        ASSERT_TRUE (aim.click ("mNormal"));
        ASSERT_TRUE (waitUntil ([&] { return first.inspector.evaluate ("return P.mode;") == "\"normal\""; }, 30000));
        const auto changed = first.inspector.evaluateJson (kShown);
        ASSERT_EQ (changed["neg"], juce::var (true));

        // The editor sends no "state" for a change that came from the page. Once
        // the page has sent the change, it asks for the whole state again: the
        // answer comes after the change on the same ordered channel, so its
        // mode shows that the change has reached the processor.
        ASSERT_TRUE (first.inspector.waitForFrames());
        ASSERT_EQ (first.inspector.evaluate (R"(window.statesSeen = [];
                                                const backend = window.__JUCE__.backend;
                                                backend.addEventListener("state", s => statesSeen.push(s.mode));
                                                backend.emitEvent("ready", {});
                                                return true;)"),
                   "true");
        ASSERT_TRUE (waitUntil ([&] { return first.inspector.evaluate ("return statesSeen.length > 0;") == "true"; }, 30000));
        ASSERT_EQ (first.inspector.evaluate ("return statesSeen[0];"), "\"normal\"");

        EXPECT_EQ (first.closeWithItsButton (pointer), 0);
    }

    {
        ProgramRun second;
        ASSERT_TRUE (second.waitUntilLinked());
        const auto shown = second.inspector.evaluateJson (kShown);
        EXPECT_EQ (shown["mode"].toString(), "normal");
        EXPECT_EQ (shown["normalPressed"].toString(), "true");
        EXPECT_EQ (shown["neg"], juce::var (true));
        expectEcho (0);

        EXPECT_EQ (second.closeWithItsButton (pointer), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Devices, StandaloneAsUser,
                          ::testing::Values (Setup { "WithoutSoundCard", false }, Setup { "WithPipeSoundCard", true }),
                          [] (const auto& instance) { return std::string (instance.param.name); });
