#include "../editor/EditorProbe.h"
#include "../editor/MessagePump.h"
#include "../editor/PageScript.h"
#include "../editor/ScopedTestHome.h"

#include <processor/ParameterIds.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

// Every thread that touches the processor, at once: the audio thread, the
// editor's timer and its page on the message thread, host automation, and a
// host saving and restoring the state. Built with ThreadSanitizer by
// scripts/sanitize.sh thread; in the normal suite it checks that the output,
// the state blocks and the page stay sane throughout.

namespace
{
// Counts the gestures that reach the host, by the thread that began them.
class GestureCounter : private juce::AudioProcessorListener
{
public:
    explicit GestureCounter (juce::AudioProcessor& p) : processor (p)  { processor.addListener (this); }
    ~GestureCounter() override                                        { processor.removeListener (this); }

    std::atomic<int> fromMessageThread { 0 }, fromOtherThreads { 0 };

private:
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
    {
        ++(juce::MessageManager::existsAndIsCurrentThread() ? fromMessageThread : fromOtherThreads);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
};

// A thread that repeats one step until stopped, counting the steps.
class Worker
{
public:
    explicit Worker (std::function<void()> step)
        : thread ([this, s = std::move (step)]
                  {
                      while (! stop.load())
                      {
                          s();
                          ++steps;
                          std::this_thread::yield();
                      }
                  })
    {
    }

    ~Worker() { join(); }

    void join()
    {
        stop = true;

        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> steps { 0 };

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};

bool isStateBlock (const juce::MemoryBlock& block)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr && xml->hasTagName ("TovoMirelDelay") && xml->getNumChildElements() == 18;
}

// The page's own controls, driven once per frame: arrow keys on four knobs
// (each a "params" event) and now and then the negative switch (a "ui"
// event). It counts what the editor sends back.
const char* const pageTraffic = R"(
    const backend = window.__JUCE__.backend;
    const seen = window.__stress = { frames: 0, states: 0, meters: 0, loudest: 0, done: false };
    backend.addEventListener("state", () => seen.states++);
    backend.addEventListener("meters", m => { seen.meters++; seen.loudest = Math.max(seen.loudest, m.l, m.r); });
    const knobs = ["k-time", "k-mix", "k-fb", "k-width"].map(id => document.getElementById(id));
    const keys = ["ArrowUp", "ArrowUp", "ArrowDown"];
    const step = () =>
    {
      knobs[seen.frames % knobs.length].dispatchEvent(
        new KeyboardEvent("keydown", { key: keys[seen.frames % keys.length], bubbles: true }));
      if (seen.frames % 15 === 0)
        document.getElementById("negBtn").click();
      if (++seen.frames < 60)
        requestAnimationFrame(step);
      else
        seen.done = true;
    };
    requestAnimationFrame(step);
    return true;)";
} // namespace

TEST (ConcurrencyStressTest, AudioPageAutomationAndStateRunTogether)
{
    ScopedTestHome home;
    TovoMirelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    GestureCounter gestures (processor);

    EditorProbe editor (processor);
    editor.forwardToPage = true;
    editor.setTopLeftPosition (0, 0);
    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_TRUE (editor.waitUntilPageReady()) << "the page never sent \"ready\"";
    ASSERT_EQ (evaluateInPage (editor.getWebView(), pageTraffic), "true");

    juce::MemoryBlock savedAtStart;
    processor.getStateInformation (savedAtStart);

    // Audio: noise in, every sample out finite and inside the output clip.
    std::atomic<int> badSamples { 0 };
    std::atomic<float> loudestOutput { 0.0f };
    std::mt19937 audioRandom (1);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;

    Worker audio ([&]
                  {
                      std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

                      for (int c = 0; c < 2; ++c)
                          for (int i = 0; i < block.getNumSamples(); ++i)
                              block.setSample (c, i, noise (audioRandom));

                      processor.processBlock (block, midi);

                      for (int c = 0; c < 2; ++c)
                      {
                          for (int i = 0; i < block.getNumSamples(); ++i)
                          {
                              const auto x = block.getSample (c, i);

                              if (! (std::abs (x) <= 1.0f))
                                  ++badSamples;
                              else if (std::abs (x) > loudestOutput.load())
                                  loudestOutput = std::abs (x);
                          }
                      }
                  });

    // Host automation: one gesture at a time, any parameter, any value.
    std::mt19937 automationRandom (2);
    const auto& parameters = processor.getParameters();

    Worker automation ([&]
                       {
                           auto* parameter = parameters[(int) (automationRandom() % (unsigned) parameters.size())];
                           parameter->beginChangeGesture();
                           parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (automationRandom));
                           parameter->endChangeGesture();
                       });

    // The host saves the state and restores either that block or an older one.
    std::atomic<int> badBlocks { 0 };
    bool restoreOlder = false;

    Worker state ([&]
                  {
                      juce::MemoryBlock saved;
                      processor.getStateInformation (saved);

                      if (! isStateBlock (saved))
                          ++badBlocks;

                      restoreOlder = ! restoreOlder;
                      const auto& restored = restoreOlder ? savedAtStart : saved;
                      processor.setStateInformation (restored.getData(), (int) restored.getSize());
                  });

    // The message thread runs the editor's timer and the page's events until
    // every thread has had its share and the page is done. The page is asked
    // last: each question is a round trip through the message loop.
    const auto enoughDone = [&]
    {
        return audio.steps.load() >= 500 && automation.steps.load() >= 2000 && state.steps.load() >= 200
               && evaluateInPage (editor.getWebView(), "return window.__stress.done;") == "true";
    };

    const auto finished = pumpUntil (enoughDone, 300000);
    audio.join();
    automation.join();
    state.join();
    std::cout << "audio blocks " << audio.steps.load() << ", automation gestures " << automation.steps.load()
              << ", state round trips " << state.steps.load() << std::endl;
    ASSERT_TRUE (finished) << "audio blocks " << audio.steps.load() << ", automation " << automation.steps.load()
                           << ", state round trips " << state.steps.load();

    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_GT (loudestOutput.load(), 0.01f);
    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_GT (gestures.fromMessageThread.load(), 0) << "the page's knobs reached no parameter";
    EXPECT_GE (gestures.fromOtherThreads.load(), automation.steps.load());

    for (auto* parameter : parameters)
        EXPECT_TRUE (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f) << parameter->getName (32);

    const auto seen = juce::JSON::fromString (evaluateInPage (editor.getWebView(), "return window.__stress;"));
    EXPECT_GT ((int) seen["states"], 0);
    EXPECT_GT ((int) seen["meters"], 10);
    EXPECT_GT ((double) seen["loudest"], 0.0) << "no meter level reached the page";

    // Once the threads are still, one more host change brings the page level
    // with the processor again.
    auto* width = processor.apvts.getParameter (ParameterIds::width);
    width->setValueNotifyingHost (width->getValue() > 0.5f ? 0.25f : 0.75f);

    const auto pageMatches = [&]
    {
        const auto shown = juce::JSON::fromString (evaluateInPage (editor.getWebView(), "return P;"));

        for (const auto* id : { ParameterIds::mix, ParameterIds::fb, ParameterIds::width, ParameterIds::hp,
                                ParameterIds::lp, ParameterIds::res, ParameterIds::wob, ParameterIds::drive })
        {
            const auto value = (double) shown[id];

            if (std::abs (value - readParameter (processor.apvts, id)) > 1.0e-4 * (1.0 + std::abs (value)))
                return false;
        }

        return true;
    };

    EXPECT_TRUE (pumpUntil (pageMatches, 20000));
}
