#include <gtest/gtest.h>

#include "PluginLoader.h"
#include "XErrors.h"
#include "../editor/MessagePump.h"
#include "../editor/ScopedTestHome.h"
#include "../support/PageDeadline.h"
#include "../support/PointerOnPage.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <set>

// One change on its whole road, in a host: the built VST3 plug-in with its
// real editor and page, the Time knob dragged with the display's own pointer,
// the gestures the host hears, the echo that moves, the meters and the host's
// automation that come back to the page, and the host's saved state that
// brings back both the sound and the page.

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

double nowMs()  { return juce::Time::getMillisecondCounterHiRes(); }

// What the host hears of its instance's parameters, as "begin", "set" and
// "end" calls with the time of each.
class HostParameterLog : private juce::AudioProcessorListener
{
public:
    struct Call
    {
        juce::String kind;
        int index;
        double timeMs;
    };

    explicit HostParameterLog (juce::AudioProcessor& p) : processor (p)  { processor.addListener (this); }
    ~HostParameterLog() override                                        { processor.removeListener (this); }

    std::vector<Call> callsFor (int index) const
    {
        std::scoped_lock lock (mutex);
        std::vector<Call> found;

        for (const auto& c : calls)
            if (c.index == index)
                found.push_back (c);

        return found;
    }

    int count (const juce::String& kind, int index) const
    {
        const auto found = callsFor (index);
        return (int) std::count_if (found.begin(), found.end(), [&] (const auto& c) { return c.kind == kind; });
    }

    void clear()
    {
        std::scoped_lock lock (mutex);
        calls.clear();
    }

private:
    void add (const char* kind, int index)
    {
        std::scoped_lock lock (mutex);
        calls.push_back ({ kind, index, nowMs() });
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override   { add ("set", index); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("begin", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override   { add ("end", index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    mutable std::mutex mutex;
    std::vector<Call> calls;
};

// The instance played as a sound card plays it: a quiet noise, one block
// whenever the card's clock says one is due, rendered while the test waits.
class SoundCard
{
public:
    explicit SoundCard (juce::AudioPluginInstance& p) : instance (p) {}

    void start()
    {
        startedMs = nowMs();
        blocksPlayed = 0;
    }

    void stop()  { startedMs = -1.0; }

    void playDueBlocks()
    {
        if (startedMs < 0.0)
            return;

        const auto due = (long) ((nowMs() - startedMs) * 0.001 * sampleRate / blockSize);

        for (; blocksPlayed < due; ++blocksPlayed)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.3f);

            process (buffer);
        }
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }

private:
    juce::AudioPluginInstance& instance;
    juce::Random random { 7 };
    double startedMs = -1.0;
    long blocksPlayed = 0;
};

// Silence until what came before has died away, as offline blocks.
void playSilence (SoundCard& card, double seconds)
{
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int n = 0; n < (int) (seconds * sampleRate / blockSize); ++n)
    {
        buffer.clear();
        card.process (buffer);
    }
}

// An impulse into the next block, then where its first echo comes out, in ms.
double firstEchoMs (SoundCard& card)
{
    const auto length = (int) (2.2 * sampleRate);
    juce::AudioBuffer<float> rendered (2, length);
    rendered.clear();
    rendered.setSample (0, 0, 0.5f);
    rendered.setSample (1, 0, 0.5f);

    for (int start = 0; start < length; start += blockSize)
    {
        juce::AudioBuffer<float> block (rendered.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, length - start));
        card.process (block);
    }

    // The loudest moment after the dry impulse; feedback makes each later echo quieter.
    int loudest = 0;
    float peak = 0.0f;

    for (auto i = (int) (0.01 * sampleRate); i < length; ++i)
    {
        const auto level = std::abs (rendered.getSample (0, i)) + std::abs (rendered.getSample (1, i));

        if (level > peak)
            peak = level, loudest = i;
    }

    return loudest * 1000.0 / sampleRate;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;

    return nullptr;
}

// The host's own window for the plug-in's editor, at the right of the display,
// away from where other tests open theirs.
std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& instance)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor != nullptr)
    {
        editor->setTopLeftPosition (1180, 60);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    return editor;
}

// The page's time as the Time knob shows it, with the numbers the page holds.
const char* const kTimeShown = R"(const k = document.getElementById("k-time");
                                  return { time: P.time, sync: P.sync, text: k.getAttribute("aria-valuetext") };)";
} // namespace

TEST (VST3HostEndToEnd, OneTimeKnobDragTravelsThroughHostEngineAndStateAndBack)
{
    ignoreXErrors();
    ScopedTestHome home;
    RealPointer pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "no XTest on the display";

    auto instance = PluginLoader::instantiate (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);
    auto* time = parameterNamed (*instance, "Time");
    auto* sync = parameterNamed (*instance, "Sync");
    ASSERT_TRUE (time != nullptr && sync != nullptr);
    SoundCard card (*instance);
    HostParameterLog host (*instance);

    // The editor, its page and the page's first "ready".
    RemotePageSession inspector (RemotePageSession::exposePagesOfNewBrowsers());
    const auto openedAtEpochMs = (double) juce::Time::currentTimeMillis();
    const auto openedMs = nowMs();
    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return inspector.connect ("juce://"); }, pageShownDeadlineMs, 20)) << "the page never appeared";
    ASSERT_TRUE (pumpUntil ([&] { return inspector.evaluate ("return GOT_STATE;") == "true"; }, 30000, 5))
        << "the page never applied a \"state\"";
    const auto linkedMs = nowMs() - openedMs;
    // The page says "ready" at the end of its script, just before parsing ends.
    const auto readyMs = (double) inspector.evaluateJson ("return performance.timeOrigin + performance.getEntriesByType('navigation')[0].domInteractive;")
                         - openedAtEpochMs;
    std::cout << "editor construction to the page's \"ready\": " << juce::roundToInt (readyMs) << " ms; to the page's first applied \"state\": "
              << juce::roundToInt (linkedMs) << " ms" << std::endl;

    // Meters come back to the page while audio flows.
    const auto metersShown = [&] { return inspector.evaluate ("return metersShown;"); };
    ASSERT_TRUE (pumpUntil ([&] { return metersShown() == "\"-120,-120\""; }, 30000, 5)) << metersShown();
    juce::StringArray meterReadings;
    card.start();
    pumpUntil ([&]
               {
                   card.playDueBlocks();
                   meterReadings.addIfNotAlreadyThere (metersShown());
                   return meterReadings.size() >= 4;
               },
               30000,
               5);
    card.stop();
    EXPECT_GE (meterReadings.size(), 4) << meterReadings.joinIntoString (" | ");
    EXPECT_GT ((double) inspector.evaluateJson ("return METER.l;"), 0.01);

    // Before the drag: the synced eighth at 120 beats per minute.
    playSilence (card, 2.0);
    EXPECT_NEAR (firstEchoMs (card), 250.0, 2.0);
    playSilence (card, 2.0);

    // The drag: the display's pointer on the Time knob, pressed, then moved
    // down in steps of three small moves, each step seen by the page before
    // the next, and released. (GTK may merge the moves of one step.)
    ASSERT_EQ (inspector.evaluate (R"(window.e2e = { params: [], moves: 0, downs: 0 };
                                      const backend = window.__JUCE__.backend, emit = backend.emitEvent.bind(backend);
                                      backend.emitEvent = (id, payload) =>
                                      {
                                        if (id === "params")
                                          e2e.params.push({ frame: document.timeline.currentTime, time: payload.time });
                                        return emit(id, payload);
                                      };
                                      const k = document.getElementById("k-time");
                                      k.addEventListener("pointerdown", e => { e2e.downs++; e2e.downY = e2e.y = Math.round(e.clientY); }, true);
                                      k.addEventListener("pointermove", e => { e2e.moves++; e2e.y = Math.round(e.clientY); }, true);
                                      return true;)"),
               "true");
    PointerOnPage aim (inspector, pointer);
    ASSERT_TRUE (aim.findPage (editor->getScreenBounds().getCentre())) << "the page never saw the pointer";
    ASSERT_TRUE (aim.moveOnto ("k-time")) << "the pointer is not over the Time knob";
    const auto knob = aim.centreOf ("k-time");
    const auto x = knob.x, y = knob.y;
    host.clear();
    pointer.press();
    ASSERT_TRUE (waitUntil ([&] { return inspector.evaluate ("return e2e.downs;") == "1"; }, 30000));

    constexpr int steps = 12, movesPerStep = 3;
    double dragStartMs = 0.0;

    for (int step = 0; step < steps; ++step)
    {
        if (step == 0)
            dragStartMs = nowMs();

        for (int m = 1; m <= movesPerStep; ++m)
            pointer.moveTo (x, y + step * movesPerStep + m);

        if (step == 0)
            ASSERT_TRUE (pumpUntil ([&] { return host.count ("begin", time->getParameterIndex()) > 0; }, 30000))
                << "the host heard no gesture for Time";

        ASSERT_TRUE (pumpUntil ([&] { return inspector.evaluate ("return e2e.y - e2e.downY;").getIntValue() == (step + 1) * movesPerStep; }, 30000, 5));
    }

    pointer.release();
    const auto gestureMs = host.callsFor (time->getParameterIndex()).front().timeMs - dragStartMs;
    std::cout << "page drag to host gesture: " << juce::String (gestureMs, 1) << " ms" << std::endl;

    // Everything the page sent has reached the host.
    const auto sentByPage = [&] { return inspector.evaluateJson ("return e2e.params;"); };
    ASSERT_TRUE (inspector.waitForFrames());
    ASSERT_TRUE (pumpUntil ([&] { return inspector.evaluate ("return e2e.params.length;").getIntValue() == host.count ("end", time->getParameterIndex()); },
                            30000,
                            5));
    const auto params = sentByPage();
    ASSERT_GE (params.size(), 2) << "the drag reached the host in a single snapshot";
    EXPECT_LE (params.size(), inspector.evaluate ("return e2e.moves;").getIntValue());

    std::set<double> frames;
    for (const auto& p : *params.getArray())
        frames.insert ((double) p["frame"]);

    EXPECT_EQ ((int) frames.size(), params.size()) << "two \"params\" in one frame: " << juce::JSON::toString (params, true);
    std::cout << "the drag: " << inspector.evaluate ("return e2e.moves;") << " pointer moves on the page, " << params.size()
              << " \"params\" in " << frames.size() << " frames" << std::endl;

    // Each snapshot is one whole gesture for Time, and leaving the synced
    // division is one for Sync.
    juce::StringArray heard;
    for (const auto& call : host.callsFor (time->getParameterIndex()))
        heard.add (call.kind);

    juce::StringArray expected;
    for (int i = 0; i < params.size(); ++i)
        expected.addArray ({ "begin", "set", "end" });

    EXPECT_EQ (heard, expected);
    EXPECT_EQ (host.count ("end", sync->getParameterIndex()), 1);
    EXPECT_LT (sync->getValue(), 0.5f);

    // The page's time is the host's, and the next blocks glide the echo to it
    // from where it was.
    const auto pageTime = (double) params[params.size() - 1]["time"];
    const auto hostTime = (double) time->getText (time->getValue(), 100).getFloatValue();
    EXPECT_NEAR (hostTime, pageTime, 0.05);
    ASSERT_LT (pageTime, 150.0) << "the drag down did not shorten the time enough to see it";
    const auto gliding = firstEchoMs (card);
    EXPECT_GT (gliding, pageTime + 5.0) << "the echo jumped instead of gliding";
    EXPECT_LT (gliding, 250.0 - 0.5 * (250.0 - pageTime)) << "the echo hardly moved";
    playSilence (card, 2.0);
    const auto settled = firstEchoMs (card);
    EXPECT_NEAR (settled, pageTime, 2.0);
    std::cout << "echo after the drag to " << juce::String (pageTime, 1) << " ms: " << juce::String (gliding, 1) << " ms at once, "
              << juce::String (settled, 1) << " ms two seconds later (250 ms before)" << std::endl;

    // Host automation of Time moves the page's knob, and the page sends nothing back.
    const auto sentBefore = params.size();
    const auto automatedMs = nowMs();
    time->setValueNotifyingHost (time->getValueForText ("500"));
    ASSERT_TRUE (pumpUntil ([&] { return inspector.evaluateJson (kTimeShown)["text"].toString() == "500 ms"; }, 30000, 2))
        << juce::JSON::toString (inspector.evaluateJson (kTimeShown), true);
    std::cout << "host change to page: " << juce::String (nowMs() - automatedMs, 1) << " ms" << std::endl;
    ASSERT_TRUE (inspector.waitForFrames());
    EXPECT_EQ (sentByPage().size(), sentBefore);

    // The state the host saves brings back the sound and the page in a fresh instance and editor.
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    editor = nullptr;
    card.stop();
    instance->releaseResources();

    auto restored = PluginLoader::instantiate (sampleRate, blockSize);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());

    for (int i = 0; i < 18; ++i)
        EXPECT_NEAR (restored->getParameters()[i]->getValue(), instance->getParameters()[i]->getValue(), 1e-6)
            << restored->getParameters()[i]->getName (100);

    restored->prepareToPlay (sampleRate, blockSize);
    SoundCard restoredCard (*restored);
    EXPECT_NEAR (firstEchoMs (restoredCard), 500.0, 2.0);

    RemotePageSession reopened (RemotePageSession::exposePagesOfNewBrowsers());
    auto restoredEditor = openEditor (*restored);
    ASSERT_NE (restoredEditor, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return reopened.connect ("juce://"); }, pageShownDeadlineMs, 20));
    ASSERT_TRUE (pumpUntil ([&] { return reopened.evaluate ("return GOT_STATE;") == "true"; }, 30000, 5));
    const auto shown = reopened.evaluateJson (kTimeShown);
    EXPECT_EQ (shown["text"].toString(), "500 ms");
    EXPECT_NEAR ((double) shown["time"], 500.0, 0.05);
    EXPECT_EQ (shown["sync"], juce::var (false));

    restoredEditor = nullptr;
    restored->releaseResources();
}
