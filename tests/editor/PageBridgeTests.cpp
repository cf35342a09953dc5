/*
 * Drives the editor's page bridge directly through EditorProbe, without showing the editor.
 * Handler calls stand in for page events and tick() for the editor's timer, while the probe
 * records what would go to the page and GestureRecorder records what the host would see. Each test
 * follows the same order: "ready", then a tick that sends meters and the full state, then later
 * ticks that send only what changed. The tests cover that handshake, how "params" keys become
 * parameter values as whole gestures, that the page's own changes are not echoed back, and how
 * "ui" is stored without being sent.
 */
#include "EditorProbe.h"
#include "GestureRecorder.h"
#include "ScopedTestHome.h"

#include <processor/ParameterIds.h>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace
{
// A parse failure gives a void var, which the handlers must treat as "not an object".
juce::var json (const char* text)
{
    return juce::JSON::fromString (text);
}

// Returns property names in insertion order, so comparisons with it also check key order. A
// non-object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());

    return keys;
}

// Returns the first event with that id, or null. The pointer points into the vector passed in, so
// that vector must outlive its use.
const EditorProbe::Event* find (const std::vector<EditorProbe::Event>& events, const char* id)
{
    for (const auto& e : events)
        if (e.id == id)
            return &e;

    return nullptr;
}

// The calls of one whole gesture on a parameter, as GestureRecorder names them.
juce::StringArray wholeGesture (const juce::String& id)
{
    return { "begin " + id, "set " + id, "end " + id };
}

// The page's wire format: its keys are written out here and wherever a test
// reads or builds a payload.
const juce::StringArray stateKeys { "time", "fb", "hp", "lp", "res", "drive", "wob", "mix", "width", "duck", "mode",
                                    "sat", "satType", "agc", "dryKill", "bypass", "sync", "div", "bpm", "tint", "neg" };
} // namespace

// Members are built in declaration order: processor, then the editor on it, then the recorder. The
// recorder therefore sees nothing of the editor's construction.
class PageBridgeTest : public ::testing::Test
{
protected:
    float real (const char* id) const   { return readParameter (processor.apvts, id); }

    // Uses setValueNotifyingHost, the path host automation takes, with no gesture around it.
    void setFromHost (const char* id, float realValue)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    }

    // Puts every parameter back at its default. This notifies listeners, so callers clear the
    // recorder afterwards.
    void resetParameters()
    {
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());
    }

    // Ready, then the first tick, which sends the full state; returns that state.
    juce::var readyAndFirstState()
    {
        editor.ready();
        editor.tick();
        const auto events = editor.takeEvents();
        const auto* state = find (events, "state");
        // A missing "state" gives a void var, so callers can assert isObject on the result.
        return state != nullptr ? state->payload : juce::var();
    }

    ScopedTestHome home;
    TovoMirelAudioProcessor processor;
    EditorProbe editor { processor };
    GestureRecorder gestures { processor };
};

TEST_F (PageBridgeTest, NothingGoesToThePageBeforeReadyThenMetersAndFullState)
{
    // Ticks before "ready" send nothing, not even meters.
    for (int i = 0; i < 3; ++i)
        editor.tick();

    EXPECT_TRUE (editor.takeEvents().empty());

    editor.ready();
    // "ready" answers with the preset list only; meters and state wait for the next tick.
    EXPECT_EQ (editor.takeEventIds(), juce::StringArray ({ "presetList" }));

    processor.meterLeft = 0.13f;
    processor.meterRight = 0.5f;
    processor.gainReductionDb = -3.5f;
    processor.hostPlaying = true;
    processor.hostTimeSeconds = 12.25;

    editor.tick();
    const auto events = editor.takeEvents();
    // Within one tick, meters go before state.
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].id, "meters");
    EXPECT_EQ (events[1].id, "state");

    const auto& meters = events[0].payload;
    // The comparison is between ordered lists, so the keys must also come in this order.
    EXPECT_EQ (keysOf (meters), juce::StringArray ({ "l", "r", "gr", "playing", "time", "bpm" }));
    // The meter is a float widened to double, so it equals 0.13f widened, not the double 0.13.
    EXPECT_EQ ((double) meters["l"], (double) 0.13f);
    EXPECT_EQ ((double) meters["r"], 0.5);
    EXPECT_EQ ((double) meters["gr"], -3.5);
    EXPECT_TRUE (meters["playing"].isBool());
    EXPECT_TRUE ((bool) meters["playing"]);
    EXPECT_EQ ((double) meters["time"], 12.25);
    // Nothing in this test sets a tempo, so 120 is the processor's starting value.
    EXPECT_EQ ((double) meters["bpm"], 120.0);

    const auto& state = events[1].payload;
    EXPECT_EQ (keysOf (state), stateKeys);
    // Real units, the stored float widened.
    EXPECT_EQ ((double) state["time"], (double) real (ParameterIds::time));
    EXPECT_NEAR ((double) state["time"], 250.0, 1.0e-3);
    EXPECT_EQ ((double) state["fb"], (double) real (ParameterIds::fb));
    EXPECT_NEAR ((double) state["fb"], 0.13, 1.0e-6);
    // Choices go out as names: the default ping-pong on reads "pp", saturation "tape", and div
    // index 2 reads "1/8".
    EXPECT_EQ (state["mode"].toString(), "pp");
    EXPECT_TRUE (state["sat"].isBool());
    EXPECT_EQ (state["satType"].toString(), "tape");
    EXPECT_EQ (state["div"].toString(), "1/8");
    EXPECT_EQ ((double) state["bpm"], 120.0);
    EXPECT_TRUE (state["neg"].isBool());
    // These 19 values are remembered as sent. Later ticks compare against them to send only
    // changes.
    EXPECT_EQ (editor.getLastSentValues().size(), 19u);

    // Nothing changed: nothing to send.
    editor.tick();
    EXPECT_TRUE (editor.takeEvents().empty());
}

TEST_F (PageBridgeTest, MetersGoOutAgainWhenAnyOfTheirValuesChanges)
{
    readyAndFirstState();

    // [key, the change, the value the page then receives]
    const std::vector<std::tuple<const char*, std::function<void()>, juce::var>> changes {
        { "l", [this] { processor.meterLeft = 0.25f; }, 0.25 },
        { "r", [this] { processor.meterRight = 0.25f; }, 0.25 },
        { "gr", [this] { processor.gainReductionDb = -1.0f; }, -1.0 },
        { "playing", [this] { processor.hostPlaying = true; }, true },
        { "time", [this] { processor.hostTimeSeconds = 0.5; }, 0.5 },
        { "bpm", [this] { processor.hostBpm = 98.0f; }, 98.0 },
    };

    // Each change is followed by one tick that must send meters with the new value and a second
    // tick that must not. This shows each of the six keys is compared on its own.
    for (const auto& [key, change, received] : changes)
    {
        change();
        editor.tick();
        const auto events = editor.takeEvents();
        const auto* meters = find (events, "meters");
        ASSERT_NE (meters, nullptr) << key;
        // received is the value as the page reads it: floats widened to double, and playing as a
        // bool.
        EXPECT_EQ (meters->payload[key], received) << key;

        editor.tick();
        EXPECT_FALSE (editor.takeEventIds().contains ("meters")) << key << " sent again unchanged";
    }
}

TEST_F (PageBridgeTest, AnotherReadySendsTheFullStateAgain)
{
    readyAndFirstState();
    editor.tick();
    EXPECT_TRUE (editor.takeEvents().empty());

    editor.ready();
    // A second "ready" forgets what was sent, so the next tick resends everything even though
    // nothing changed.
    EXPECT_TRUE (editor.getLastSentValues().empty());
    editor.tick();
    // presetList comes straight from "ready"; meters and state come from the tick.
    EXPECT_EQ (editor.takeEventIds(), juce::StringArray ({ "presetList", "meters", "state" }));
}

TEST_F (PageBridgeTest, OnlyChangedKeysOfASnapshotBecomeGesturesAndNoneComeBack)
{
    // The state the page received, sent back whole: nothing moves.
    const auto state = readyAndFirstState();
    ASSERT_TRUE (state.isObject());
    gestures.take();

    // The received state sent back compares equal key for key, so no parameter moves and no
    // gesture starts.
    editor.params (state);
    EXPECT_TRUE (gestures.take().isEmpty());
    editor.tick();
    EXPECT_TRUE (editor.takeEvents().empty());

    // One key changed: one complete gesture for it, and no state back.
    auto snapshot = juce::JSON::fromString (juce::JSON::toString (state));
    // snapshot is a copy made through JSON text, so setting mix on it leaves state as it was
    // received.
    snapshot.getDynamicObject()->setProperty ("mix", 0.7);
    editor.params (snapshot);
    EXPECT_EQ (gestures.take(), wholeGesture (ParameterIds::mix));
    EXPECT_FLOAT_EQ (real (ParameterIds::mix), 0.7f);
    editor.tick();
    // No state follows the page's own change, because the editor counts the new value as already
    // exchanged.
    EXPECT_TRUE (editor.takeEvents().empty());
}

TEST_F (PageBridgeTest, HostChangesAndTempoReachThePageAsState)
{
    readyAndFirstState();

    setFromHost (ParameterIds::width, 0.25f);
    editor.tick();
    auto events = editor.takeEvents();
    ASSERT_NE (find (events, "state"), nullptr);
    EXPECT_EQ ((double) find (events, "state")->payload["width"], 0.25);

    // A tempo change alone sends both meters and state, in that order, each carrying bpm.
    processor.hostBpm = 121.0f;
    editor.tick();
    events = editor.takeEvents();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ ((double) events[0].payload["bpm"], 121.0);
    EXPECT_EQ ((double) events[1].payload["bpm"], 121.0);

    // Once both are sent at 121, the next tick finds nothing new.
    editor.tick();
    EXPECT_TRUE (editor.takeEvents().empty());
}

TEST_F (PageBridgeTest, StateNamesTheChoicesAndSwitches)
{
    // Set before "ready", so the first state carries them: satType 2 reads "fuzz", div 1 "1/8T",
    // and ping-pong off "normal".
    setFromHost (ParameterIds::satType, 2.0f);
    setFromHost (ParameterIds::div, 1.0f);
    setFromHost (ParameterIds::pingpong, 0.0f);
    setFromHost (ParameterIds::bypass, 1.0f);

    const auto state = readyAndFirstState();
    EXPECT_EQ (state["satType"].toString(), "fuzz");
    EXPECT_EQ (state["div"].toString(), "1/8T");
    EXPECT_EQ (state["mode"].toString(), "normal");
    EXPECT_TRUE ((bool) state["bypass"]);
    EXPECT_FALSE ((bool) state["dryKill"]);
}

TEST_F (PageBridgeTest, ParamsKeysFollowTheirConversionRules)
{
    // The optional before payload sets a starting value, then payload must leave parameter id at
    // expected. In the table, any mode other than exact "pp" turns ping-pong off, including "PP"
    // and true. satType ignores case, and an empty or unknown name gives index 0. div matches
    // exactly, so "1/8t" or "" leave index 2. Numbers are clamped (time 5000 to 2000, 1 to 20, fb
    // -3 to 0), numeric strings are read as numbers, and misspelt or unknown keys are ignored.
    struct Case
    {
        const char* before;
        const char* payload;
        const char* id;
        float expected;
    };

    // Defaults: pingpong on, satType Tape, div "1/8" (2), sync on, time 250.
    const Case cases[] {
        { nullptr,                 R"({"mode": "normal"})",           ParameterIds::pingpong, 0.0f },
        { R"({"mode": "normal"})", R"({"mode": "pp"})",               ParameterIds::pingpong, 1.0f },
        { nullptr,                 R"({"mode": "PP"})",               ParameterIds::pingpong, 0.0f },
        { nullptr,                 R"({"mode": true})",               ParameterIds::pingpong, 0.0f },
        { nullptr,                 R"({"satType": "TUBE"})",          ParameterIds::satType,  1.0f },
        { nullptr,                 R"({"satType": "fuzz"})",          ParameterIds::satType,  2.0f },
        { R"({"satType": "fuzz"})", R"({"satType": ""})",             ParameterIds::satType,  0.0f },
        { R"({"satType": "fuzz"})", R"({"satType": "sine"})",         ParameterIds::satType,  0.0f },
        { nullptr,                 R"({"div": "1/8T"})",              ParameterIds::div,      1.0f },
        { nullptr,                 R"({"div": "1/8t"})",              ParameterIds::div,      2.0f },
        { nullptr,                 R"({"div": ""})",                  ParameterIds::div,      2.0f },
        { nullptr,                 R"({"div": "", "sync": false})",   ParameterIds::sync,     0.0f },
        { nullptr,                 R"({"div": "", "sync": false})",   ParameterIds::div,      2.0f },
        { nullptr,                 R"({"time": 5000})",               ParameterIds::time,     2000.0f },
        { nullptr,                 R"({"time": "300"})",              ParameterIds::time,     300.0f },
        { nullptr,                 R"({"time": 1})",                  ParameterIds::time,     20.0f },
        { nullptr,                 R"({"fb": -3})",                   ParameterIds::fb,       0.0f },
        { nullptr,                 R"({"lp": 1234.5})",               ParameterIds::lp,       1234.5f },
        { nullptr,                 R"({"res": -2.5})",                ParameterIds::res,      -2.5f },
        { nullptr,                 R"({"dryKill": 1})",               ParameterIds::dryKill,  1.0f },
        { nullptr,                 R"({"bypass": "true"})",           ParameterIds::bypass,   1.0f },
        { nullptr,                 R"({"agc": false})",               ParameterIds::agc,      0.0f },
        { nullptr,                 R"({"Mix": 0.9, "tint": 1})",      ParameterIds::mix,      0.4f },
        { nullptr,                 R"({"mix": 0.1, "mix2": 0.9})",    ParameterIds::mix,      0.1f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.before != nullptr ? c.before : "") + " then " + c.payload + " -> " + c.id);
        // Every case starts from defaults, so a value left by one case cannot mask the next.
        resetParameters();

        if (c.before != nullptr)
            editor.params (json (c.before));

        // Drops the gestures from the reset and from the before payload, so only those of the
        // payload under test are checked.
        gestures.take();
        editor.params (json (c.payload));
        EXPECT_FLOAT_EQ (real (c.id), c.expected);

        // Every gesture is whole, one per parameter that moved.
        const auto calls = gestures.take();
        // Gestures come in threes; any other count means a begin, set or end went out on its own.
        ASSERT_EQ (calls.size() % 3, 0);

        for (int i = 0; i < calls.size(); i += 3)
        {
            const auto id = calls[i].fromFirstOccurrenceOf (" ", false, false);
            EXPECT_EQ (calls[i], "begin " + id);
            EXPECT_EQ (calls[i + 1], "set " + id);
            EXPECT_EQ (calls[i + 2], "end " + id);
        }
    }
}

TEST_F (PageBridgeTest, TimeOutOfRangeIsOneGestureToTheTop)
{
    editor.params (json (R"({"time": 5000})"));
    EXPECT_EQ (gestures.take(), wholeGesture (ParameterIds::time));
    // One whole gesture, and the stored normalised value is exactly 1, the top of the range.
    EXPECT_EQ (processor.apvts.getParameter (ParameterIds::time)->getValue(), 1.0f);
}

TEST_F (PageBridgeTest, ParamsThatAreNotAnObjectChangeNothing)
{
    const auto before = [this]
    {
        std::vector<float> values;

        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());

        return values;
    }();

    // An array, a number, a string and a bool: none is an object, so nothing is applied and
    // nothing is marked as exchanged.
    for (auto* text : { "[{\"mix\": 0.9}]", "5", "\"pp\"", "true" })
    {
        SCOPED_TRACE (text);
        editor.params (json (text));
        EXPECT_TRUE (gestures.take().isEmpty());
        EXPECT_TRUE (editor.getLastSentValues().empty());
    }

    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (processor.getParameters()[(int) i]->getValue(), before[i]);

    // An empty object still marks the current values as exchanged.
    editor.params (json ("{}"));
    // The same 19 values a full state tick records, even though no key was applied.
    EXPECT_EQ (editor.getLastSentValues().size(), 19u);
}

TEST_F (PageBridgeTest, ParamsBeforeReadyAreAppliedButNothingIsSent)
{
    // With no "ready" yet, the value still changes; only sending waits for the page.
    editor.params (json (R"({"mix": 0.9})"));
    EXPECT_FLOAT_EQ (real (ParameterIds::mix), 0.9f);
    editor.tick();
    EXPECT_TRUE (editor.takeEvents().empty());
}

TEST_F (PageBridgeTest, UiStoresTintAndNegWithoutState)
{
    struct Case
    {
        const char* payload;
        float tint;
        bool neg;
    };

    // tint is stored without a clamp, so 1.7 stays 1.7, and neg "yes" counts as true. An array
    // changes nothing. A non-numeric tint such as "nan" leaves tint reading 0, while neg in the
    // same payload still applies.
    const Case cases[] {
        { R"({"tint": 1.7})",              1.7f,  false },
        { R"({"neg": true})",              0.0f,  true },
        { R"({})",                         0.0f,  false },
        { R"({"tint": 0.25, "neg": true})", 0.25f, true },
        { R"({"neg": "yes"})",             0.0f,  true },
        { R"([{"tint": 0.5}])",            0.0f,  false },
        { R"({"tint": "nan", "neg": true})", 0.0f,  true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.payload);
        processor.uiTint = 0.0f;
        processor.uiNeg = false;
        editor.ui (json (c.payload));
        EXPECT_EQ (processor.uiTint.load(), c.tint);
        EXPECT_EQ (processor.uiNeg.load(), c.neg);
    }

    // "ui" never touches parameters, so no case records a gesture.
    EXPECT_TRUE (gestures.take().isEmpty());
}

TEST_F (PageBridgeTest, TintReachesThePageWithTheNextStateOnly)
{
    readyAndFirstState();

    editor.ui (json (R"({"tint": 1.7, "neg": true})"));
    editor.tick();
    // "ui" alone sends nothing; tint and neg wait for the next state that something else triggers.
    EXPECT_TRUE (editor.takeEvents().empty());

    // A host change to mix triggers a state, which then carries the stored tint and neg.
    setFromHost (ParameterIds::mix, 0.6f);
    editor.tick();
    const auto events = editor.takeEvents();
    ASSERT_NE (find (events, "state"), nullptr);
    // tint is a float widened to double, hence the comparison with 1.7f.
    EXPECT_EQ ((double) find (events, "state")->payload["tint"], (double) 1.7f);
    EXPECT_TRUE ((bool) find (events, "state")->payload["neg"]);
}
