/*
 * Pins the binary state block the processor hands to hosts, and how it restores one. A block is a
 * 4-byte marker, a 4-byte little-endian text length, the XML text and a terminating zero byte, so
 * its size is the text's byte count plus 9. The XML root carries the three interface atomics as
 * attributes and one PARAM child per parameter, in id order. Helpers frame hand-made XML into
 * blocks and snapshot every parameter and interface value. Tests can then tell an accepted block
 * from a refused one, which must change nothing.
 */
#include <gtest/gtest.h>

#include "processor/ParameterIds.h"
#include "processor/TovoMirelAudioProcessor.h"

#include <optional>

namespace
{
// The XML declaration followed by one space, as saved text begins; callers of frame prepend it to
// build blocks that look like saved ones.
const char* const kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// What a processor that nobody touched saves; hosts keep exactly these bytes.
const char* const kFreshText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> "
    "<TovoMirelDelay uiTint=\"0.0\" uiScale=\"0.0\" uiNeg=\"0\">"
    "<PARAM id=\"agc\" value=\"1.0\"/>"
    "<PARAM id=\"bypass\" value=\"0.0\"/>"
    "<PARAM id=\"div\" value=\"2.0\"/>"
    "<PARAM id=\"drive\" value=\"0.0\"/>"
    "<PARAM id=\"dryKill\" value=\"0.0\"/>"
    "<PARAM id=\"duck\" value=\"0.0\"/>"
    "<PARAM id=\"fb\" value=\"0.1299999952316284\"/>"
    "<PARAM id=\"hp\" value=\"120.0000228881836\"/>"
    "<PARAM id=\"lp\" value=\"6000.0\"/>"
    "<PARAM id=\"mix\" value=\"0.4000000059604645\"/>"
    "<PARAM id=\"pingpong\" value=\"1.0\"/>"
    "<PARAM id=\"res\" value=\"0.0\"/>"
    "<PARAM id=\"sat\" value=\"1.0\"/>"
    "<PARAM id=\"satType\" value=\"0.0\"/>"
    "<PARAM id=\"sync\" value=\"1.0\"/>"
    "<PARAM id=\"time\" value=\"249.9999847412109\"/>"
    "<PARAM id=\"width\" value=\"1.0\"/>"
    "<PARAM id=\"wob\" value=\"0.2000000029802322\"/>"
    "</TovoMirelDelay>";

// The text after applyChanges. Each value is the stored float printed as a double, hence
// 0.1299999952316284 for 0.13 and 1.799999952316284 for uiScale 1.8. Time's 400 returns as
// 400.0000305175781 after passing through the normalised scale.
const char* const kChangedText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> "
    "<TovoMirelDelay uiTint=\"0.25\" uiScale=\"1.799999952316284\" uiNeg=\"1\">"
    "<PARAM id=\"agc\" value=\"1.0\"/>"
    "<PARAM id=\"bypass\" value=\"0.0\"/>"
    "<PARAM id=\"div\" value=\"5.0\"/>"
    "<PARAM id=\"drive\" value=\"0.0\"/>"
    "<PARAM id=\"dryKill\" value=\"1.0\"/>"
    "<PARAM id=\"duck\" value=\"0.0\"/>"
    "<PARAM id=\"fb\" value=\"0.5\"/>"
    "<PARAM id=\"hp\" value=\"120.0000228881836\"/>"
    "<PARAM id=\"lp\" value=\"18000.0\"/>"
    "<PARAM id=\"mix\" value=\"0.4000000059604645\"/>"
    "<PARAM id=\"pingpong\" value=\"0.0\"/>"
    "<PARAM id=\"res\" value=\"-6.0\"/>"
    "<PARAM id=\"sat\" value=\"1.0\"/>"
    "<PARAM id=\"satType\" value=\"2.0\"/>"
    "<PARAM id=\"sync\" value=\"1.0\"/>"
    "<PARAM id=\"time\" value=\"400.0000305175781\"/>"
    "<PARAM id=\"width\" value=\"1.0\"/>"
    "<PARAM id=\"wob\" value=\"0.2000000029802322\"/>"
    "</TovoMirelDelay>";

// Goes through the normalised value and setValueNotifyingHost, as a host does, so plain values may
// come back with small float error.
void setParameter (TovoMirelAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Moves eight parameters and all three interface values away from their defaults, so any restore
// that touches them is visible.
void applyChanges (TovoMirelAudioProcessor& processor)
{
    setParameter (processor, ParameterIds::time, 400.0f);
    setParameter (processor, ParameterIds::fb, 0.5f);
    setParameter (processor, ParameterIds::lp, 18000.0f);
    setParameter (processor, ParameterIds::res, -6.0f);
    setParameter (processor, ParameterIds::pingpong, 0.0f);
    setParameter (processor, ParameterIds::satType, 2.0f);
    setParameter (processor, ParameterIds::dryKill, 1.0f);
    setParameter (processor, ParameterIds::div, 5.0f);
    processor.uiTint = 0.25f;
    processor.uiScale = 1.8f;
    processor.uiNeg = true;
}

juce::MemoryBlock save (TovoMirelAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (TovoMirelAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Reads bytes 4 to 7 as a little-endian length.
uint32_t lengthWord (const juce::MemoryBlock& block)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
}

// Takes the text between the 8-byte head and the final terminator byte.
juce::String textOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// Frames XML text as the state block does; the length word and the bytes
// after the text can be forced to build damaged blocks.
juce::MemoryBlock frame (const std::string& text,
                         std::optional<uint32_t> length = {},
                         const std::string& after = std::string (1, '\0'))
{
    // writeInt writes little-endian, so the marker lands as bytes 0x56 0x43 0x32 0x21, as the
    // first save test expects.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // A forced length replaces the real one. The default after is a single zero byte, the
    // terminator a saved block ends with.
    out.writeInt ((int) length.value_or ((uint32_t) text.size()));
    out.write (text.data(), text.size());
    out.write (after.data(), after.size());
    return out.getMemoryBlock();
}

// Everything a restore may change: the 18 raw values and the interface values.
struct Snapshot
{
    std::vector<float> parameters;
    float tint;
    float scale;
    bool neg;

    // Exact float comparison: a restore must give back the same values, not merely close ones.
    bool operator== (const Snapshot& other) const
    {
        return parameters == other.parameters && tint == other.tint && scale == other.scale && neg == other.neg;
    }
};

// Reads the parameters in getParameters order, so two snapshots line up index by index.
Snapshot snapshotOf (TovoMirelAudioProcessor& processor)
{
    Snapshot s { {}, processor.uiTint.load(), processor.uiScale.load(), processor.uiNeg.load() };

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            s.parameters.push_back (readParameter (processor.apvts, ranged->paramID));

    return s;
}

// Checks the frame byte by byte: the marker in this order, a length word equal to size - 9, the
// text, and then a zero as the last byte.
TEST (StateBlock, FreshProcessorSavesTheDefaultsByteForByte)
{
    TovoMirelAudioProcessor processor;
    const auto block = save (processor);

    const auto text = juce::String (kFreshText);
    ASSERT_EQ (block.getSize(), (size_t) text.getNumBytesAsUTF8() + 9);

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (lengthWord (block), block.getSize() - 9);
    EXPECT_EQ (textOf (block), text);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
}

TEST (StateBlock, ChangedValuesAreSavedInTheirTextForms)
{
    TovoMirelAudioProcessor processor;
    applyChanges (processor);
    const auto block = save (processor);

    EXPECT_EQ (textOf (block), kChangedText);
    EXPECT_EQ (lengthWord (block), block.getSize() - 9);
}

// A block that already holds 5000 bytes is replaced, not appended to. The interface values go only
// into the saved copy; the live apvts.state gains no properties from saving.
TEST (StateBlock, SavingReplacesTheBlockAndLeavesTheLiveTreeWithoutInterfaceValues)
{
    TovoMirelAudioProcessor processor;
    juce::MemoryBlock block (5000, true);
    processor.getStateInformation (block);

    EXPECT_EQ (textOf (block), kFreshText);
    EXPECT_EQ (processor.apvts.state.getNumProperties(), 0);
}

// mix at 0.123456 and uiScale at 0.97 have no short decimal form. An identical second save
// therefore shows that the text holds enough digits to restore each float exactly.
TEST (StateBlock, RoundTripGivesIdenticalBytesAndExactValues)
{
    TovoMirelAudioProcessor original;
    applyChanges (original);
    setParameter (original, ParameterIds::mix, 0.123456f);
    original.uiScale = 0.97f;
    const auto first = save (original);

    TovoMirelAudioProcessor restored;
    restore (restored, first);

    EXPECT_EQ (save (restored), first);
    EXPECT_TRUE (snapshotOf (restored) == snapshotOf (original));
    EXPECT_EQ (restored.uiTint.load(), 0.25f);
    EXPECT_EQ (restored.uiScale.load(), 0.97f);
    EXPECT_TRUE (restored.uiNeg.load());
    EXPECT_EQ (readParameter (restored.apvts, ParameterIds::satType), 2.0f);
    EXPECT_TRUE (textOf (first).contains ("uiScale=\"0.9700000286102295\""));
}

// Restoring a fresh block resets every value that was changed beforehand, uiScale back to 0 among
// them.
TEST (StateBlock, FreshBlockRestoresAsNotSet)
{
    TovoMirelAudioProcessor source;
    TovoMirelAudioProcessor target;
    applyChanges (target);
    restore (target, save (source));

    EXPECT_TRUE (snapshotOf (target) == snapshotOf (source));
    EXPECT_EQ (target.uiScale.load(), 0.0f);
}

// Attributes the root lacks reset their atomics to 0 or false rather than keeping the earlier
// values.
TEST (StateBlock, MissingInterfaceAttributesRestoreTheirDefaults)
{
    TovoMirelAudioProcessor processor;
    applyChanges (processor);

    restore (processor, frame (std::string (kHeader)
                               + "<TovoMirelDelay><PARAM id=\"fb\" value=\"0.75\"/></TovoMirelDelay>"));

    EXPECT_EQ (processor.uiTint.load(), 0.0f);
    EXPECT_EQ (processor.uiScale.load(), 0.0f);
    EXPECT_FALSE (processor.uiNeg.load());
    EXPECT_EQ (readParameter (processor.apvts, ParameterIds::fb), 0.75f);
    // A parameter the block does not name returns to its default, so a
    // project sounds the same whatever the instance held before.
    EXPECT_EQ (readParameter (processor.apvts, ParameterIds::satType), 0.0f);
    EXPECT_EQ (readParameter (processor.apvts, ParameterIds::res), 0.0f);
    EXPECT_EQ (readParameter (processor.apvts, ParameterIds::time),
               readParameter (TovoMirelAudioProcessor().apvts, ParameterIds::time));
}

// The listener records uiTint at the moment fb changes. Seeing 0.5 first shows that the atomics
// are set before any parameter is updated.
TEST (StateBlock, InterfaceValuesAreInPlaceBeforeTheParametersChange)
{
    struct TintAtChange : juce::AudioProcessorValueTreeState::Listener
    {
        explicit TintAtChange (TovoMirelAudioProcessor& p) : processor (p) {}
        void parameterChanged (const juce::String&, float) override { seen.push_back (processor.uiTint.load()); }

        TovoMirelAudioProcessor& processor;
        std::vector<float> seen;
    };

    TovoMirelAudioProcessor processor;
    TintAtChange listener (processor);
    processor.apvts.addParameterListener (ParameterIds::fb, &listener);

    restore (processor, frame (std::string (kHeader) + "<TovoMirelDelay uiTint=\"0.5\"><PARAM id=\"fb\" value=\"0.75\"/></TovoMirelDelay>"));

    processor.apvts.removeParameterListener (ParameterIds::fb, &listener);
    ASSERT_FALSE (listener.seen.empty());
    EXPECT_EQ (listener.seen.front(), 0.5f);
}

//==============================================================================
// A block the processor accepts sets fb 0.75 and tint 0.5; a refused one changes nothing.
const char* const kAcceptable = "<TovoMirelDelay uiTint=\"0.5\"><PARAM id=\"fb\" value=\"0.75\"/></TovoMirelDelay>";

// block is the complete byte sequence handed to setStateInformation; accepted means the fb and
// tint from kAcceptable take effect.
struct BlockCase
{
    const char* name;
    juce::MemoryBlock block;
    bool accepted;
};

// Builds a block from literal bytes, for framings that frame cannot express.
juce::MemoryBlock bytes (std::initializer_list<uint8_t> values)
{
    return { std::data (values), values.size() };
}

std::string repeat (const std::string& part, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += part;
    return result;
}

// Takes the block by value, so each case alters its own copy.
juce::MemoryBlock withByte (juce::MemoryBlock block, size_t index, uint8_t value)
{
    static_cast<uint8_t*> (block.getData())[index] = value;
    return block;
}

// good is the reference block, and each other case changes one thing about it.
std::vector<BlockCase> blockCases()
{
    const auto text = std::string (kHeader) + kAcceptable;
    const auto textBytes = (uint32_t) text.size();
    const auto good = frame (text);
    const auto root = [] (const std::string& element) { return frame (std::string (kHeader) + element); };
    const auto unterminated = [] (juce::MemoryBlock b) { b.setSize (b.getSize() - 1); return b; };

    // The cases fix these rules: the marker must match in this byte order; the length must be
    // nonzero, and one with its top bit set is refused. A length beyond the data is cut to what is
    // there, even with no terminator, and bytes after the counted text are ignored. A zero byte
    // inside the text, or a length that truncates the root, refuses the block. The root name
    // matches ignoring case but not with a suffix. The text must be well-formed UTF-8 XML without
    // repeated attributes. Nesting 100000 deep is refused, while 100 levels pass.
    return {
        { "well formed", good, true },
        { "empty", {}, false },
        { "marker and length only", juce::MemoryBlock (good.getData(), 8), false },
        { "nine bytes, text empty", frame ("", 1u), false },
        { "wrong marker", withByte (good, 0, 0x57), false },
        { "marker of the other byte order", withByte (withByte (good, 0, 0x21), 3, 0x56), false },
        { "length zero", frame (text, 0u), false },
        { "length with top bit set", frame (text, 0x80000000u | textBytes), false },
        { "length all ones", frame (text, 0xffffffffu), false },
        { "length beyond the data", frame (text, textBytes + 1000), true },
        { "length beyond the data, no terminator", unterminated (frame (text, textBytes + 1000)), true },
        { "length cuts the root element", frame (text, textBytes - 20), false },
        { "garbage after the terminator", frame (text, {}, std::string ("\0<garbage", 9)), true },
        { "garbage after the counted text", frame (text + "<garbage", textBytes), true },
        { "zero byte inside the text", frame (text.substr (0, 60) + '\0' + text.substr (60)), false },
        { "another root name", root ("<OtherDelay uiTint=\"0.5\"><PARAM id=\"fb\" value=\"0.75\"/></OtherDelay>"), false },
        { "root name in other letter case", root ("<TOVOMIRELdelay uiTint=\"0.5\"><PARAM id=\"fb\" value=\"0.75\"/></TOVOMIRELdelay>"), true },
        { "root name with a suffix", root ("<TovoMirelDelayX uiTint=\"0.5\"/>"), false },
        { "no header", frame (std::string (kAcceptable)), true },
        { "text that is not XML", frame ("uiTint=0.5 fb=0.75"), false },
        { "repeated attribute", root ("<TovoMirelDelay uiTint=\"0.5\"><PARAM id=\"fb\" value=\"0.75\" value=\"0.2\"/></TovoMirelDelay>"), false },
        { "repeated attribute in unknown content",
          root ("<TovoMirelDelay uiTint=\"0.5\"><PARAM id=\"fb\" value=\"0.75\"/><X><Y a=\"1\" a=\"2\"/></X></TovoMirelDelay>"), false },
        { "unclosed root element", root ("<TovoMirelDelay uiTint=\"0.5\"><PARAM id=\"fb\" value=\"0.75\"/>"), false },
        { "invalid UTF-8", bytes ({ 0x56, 0x43, 0x32, 0x21, 4, 0, 0, 0, 0xff, 0xfe, 0xc3, 0x28, 0 }), false },
        { "cut after a UTF-8 lead byte", bytes ({ 0x56, 0x43, 0x32, 0x21, 9, 0, 0, 0, '<', 'a', 0xf0 }), false },
        { "UTF-8 lead byte before the terminator", root ("<TovoMirelDelay uiTint=\"0.5\" x=\"\xf0"), false },
        { "UTF-8 sequence broken by a quote", root ("<TovoMirelDelay uiTint=\"0.5\" x=\"\xe2\x82\"/>"), false },
        { "whole UTF-8 characters", root ("<TovoMirelDelay uiTint=\"0.5\" name=\"Gr\xc3\xb6\xc3\x9f\xe2\x82\xac \xf0\x9f\x8e\xb5\"><PARAM id=\"fb\" value=\"0.75\"/></TovoMirelDelay>"), true },
        { "document type with an entity that names itself",
          root ("<!DOCTYPE TovoMirelDelay [<!ENTITY a \"x&a;\">]><TovoMirelDelay uiTint=\"&a;\"/>"), false },
        { "processing instruction before text in an element",
          root ("<TovoMirelDelay uiTint=\"0.5\"><PARAM id=\"fb\" value=\"0.75\"/><?x?>text</TovoMirelDelay>"), false },
        { "text ending inside a character reference", root ("<TovoMirelDelay uiTint=\"0.5\" x=\"&#x4"), false },
        { "entity that begins with a tag",
          root ("<TovoMirelDelay uiTint=\"0.5\">&<X a=\"&#x41;\"/></TovoMirelDelay>"), false },
        { "character references", root ("<TovoMirelDelay uiTint=\"&#x30;.5\" x=\"&#65;&amp;&lt;\"><PARAM id=\"fb\" value=\"0.75\"/></TovoMirelDelay>"), true },
        { "elements nested 100000 deep", root ("<TovoMirelDelay uiTint=\"0.5\">" + repeat ("<a>", 100000) + repeat ("</a>", 100000) + "</TovoMirelDelay>"), false },
        { "unknown elements nested 100 deep",
          root ("<TovoMirelDelay uiTint=\"0.5\"><PARAM id=\"fb\" value=\"0.75\"/>" + repeat ("<a>", 100) + repeat ("</a>", 100) + "</TovoMirelDelay>"), true },
    };
}

// Each case starts from changed values, so a refused block visibly leaves them. An accepted one
// must set fb to 0.75 and tint to 0.5, and reset uiScale and uiNeg, which kAcceptable omits.
TEST (StateBlock, AcceptsOrIgnoresBlocksByTheirFraming)
{
    for (const auto& c : blockCases())
    {
        SCOPED_TRACE (c.name);
        TovoMirelAudioProcessor processor;
        applyChanges (processor);
        const auto before = snapshotOf (processor);

        restore (processor, c.block);

        if (c.accepted)
        {
            EXPECT_EQ (processor.uiTint.load(), 0.5f);
            EXPECT_EQ (processor.uiScale.load(), 0.0f);
            EXPECT_FALSE (processor.uiNeg.load());
            EXPECT_EQ (readParameter (processor.apvts, ParameterIds::fb), 0.75f);
        }
        else
        {
            EXPECT_TRUE (snapshotOf (processor) == before);
        }
    }
}

// uiNeg is on for any nonzero integer and for true or yes in any letter case, with blanks around
// allowed. It is off for 0, false, empty text and other words such as on.
TEST (StateBlock, NegativeDisplayTexts)
{
    const std::pair<const char*, bool> cases[] {
        { "1", true }, { "true", true }, { "TRUE", true }, { "True", true }, { "yes", true }, { "yEs", true },
        { " true ", true }, { "2", true }, { "-1", true },
        { "0", false }, { "false", false }, { "FALSE", false }, { "", false }, { "no", false }, { "on", false },
    };

    for (const auto& [text, on] : cases)
    {
        SCOPED_TRACE (std::string ("uiNeg=\"") + text + "\"");
        TovoMirelAudioProcessor processor;
        processor.uiNeg = ! on;
        restore (processor, frame (std::string (kHeader) + "<TovoMirelDelay uiNeg=\"" + text + "\"/>"));
        EXPECT_EQ (processor.uiNeg.load(), on);
    }
}

// A number is read from its leading numeric part, so 1.25xyz gives 1.25 and abc gives 0. NaN, the
// infinities and 1e300, which overflows a float, fall back to 0.
TEST (StateBlock, InterfaceNumberTexts)
{
    const std::pair<const char*, float> cases[] {
        { "0.25", 0.25f }, { "1.799999952316284", 1.8f }, { "2", 2.0f }, { " 1.5", 1.5f },
        { "abc", 0.0f }, { "", 0.0f }, { "1.25xyz", 1.25f },
        { "nan", 0.0f }, { "inf", 0.0f }, { "-inf", 0.0f }, { "1e300", 0.0f }, { "-0.5", -0.5f },
    };

    for (const auto& [text, value] : cases)
    {
        SCOPED_TRACE (text);
        TovoMirelAudioProcessor processor;
        processor.uiTint = 0.9f;
        processor.uiScale = 0.9f;
        restore (processor, frame (std::string (kHeader) + "<TovoMirelDelay uiTint=\"" + text + "\" uiScale=\"" + text + "\"/>"));
        EXPECT_EQ (processor.uiTint.load(), value);
        EXPECT_EQ (processor.uiScale.load(), value);
    }
}

// Out-of-range numbers clamp to the range ends. Text that reads as no number gives 0 before
// clamping, so time ends at 20. NaN instead yields the parameter's default: time 249.99998, fb
// 0.13, sync on. Choice and bool values round to the nearest step, so satType 1.4 gives 1 and
// bypass 0.9 gives on.
TEST (StateBlock, RestoredValuesStayInsideTheParameterRanges)
{
    struct ValueCase
    {
        const char* id;
        const char* text;
        float expected;
    };
    const ValueCase cases[] {
        { ParameterIds::time, "5000", 2000.0f },
        { ParameterIds::time, "1", 20.0f },
        { ParameterIds::time, "not a number", 20.0f },
        { ParameterIds::fb, "1.1", 1.1f },
        { ParameterIds::fb, "-3", 0.0f },
        { ParameterIds::res, "99", 14.0f },
        { ParameterIds::lp, "1e30", 18000.0f },
        { ParameterIds::hp, "-1e30", 20.0f },
        { ParameterIds::time, "nan", 249.99998f },
        { ParameterIds::fb, "-nan", 0.13f },
        { ParameterIds::mix, "inf", 1.0f },
        { ParameterIds::res, "-inf", -6.0f },
        { ParameterIds::sync, "nan", 1.0f },
        { ParameterIds::satType, "nan", 0.0f },
        { ParameterIds::satType, "7", 2.0f },
        { ParameterIds::satType, "1.4", 1.0f },
        { ParameterIds::div, "-2", 0.0f },
        { ParameterIds::div, "100", 7.0f },
        { ParameterIds::sync, "0.2", 0.0f },
        { ParameterIds::bypass, "0.9", 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + "=" + c.text);
        TovoMirelAudioProcessor processor;
        restore (processor, frame (std::string (kHeader) + "<TovoMirelDelay><PARAM id=\"" + c.id + "\" value=\"" + c.text + "\"/></TovoMirelDelay>"));
        EXPECT_FLOAT_EQ (readParameter (processor.apvts, c.id), c.expected);
    }
}

// A restored tree is kept whole. Unknown attributes, extra elements and PARAMs for retired ids
// survive the next save in their original order, and the root name keeps its letter case.
TEST (StateBlock, RestoredTreeKeepsWhatItDoesNotUseAndItsAttributeOrder)
{
    const auto text = juce::String (kHeader)
        + "<tovomireldelay uiNeg=\"yes\" future=\"kept\" uiScale=\"1.25\" uiTint=\"0.5\">"
          "<PARAM id=\"fb\" value=\"0.75\" note=\"mine\"/>"
          "<EXTRA a=\"1\"><INNER b=\"2\"/></EXTRA>"
          "<PARAM id=\"retired\" value=\"3\"/>"
          "</tovomireldelay>";

    TovoMirelAudioProcessor processor;
    restore (processor, frame (text.toStdString()));
    ASSERT_EQ (processor.uiScale.load(), 1.25f);
    ASSERT_TRUE (processor.uiNeg.load());

    // The next save writes the atomics as they are then, in the block's order.
    processor.uiTint = 0.125f;
    const auto saved = textOf (save (processor));

    EXPECT_TRUE (saved.startsWith (juce::String (kHeader)
                                   + "<tovomireldelay uiNeg=\"1\" future=\"kept\" uiScale=\"1.25\" uiTint=\"0.125\">"
                                     "<PARAM id=\"fb\" value=\"0.75\" note=\"mine\"/>"
                                     "<EXTRA a=\"1\"><INNER b=\"2\"/></EXTRA>"
                                     "<PARAM id=\"retired\" value=\"3\"/>"))
        << saved;
    // Parameters the block lacked are added after what it had.
    EXPECT_TRUE (saved.contains ("<PARAM id=\"time\"")) << saved;
    EXPECT_TRUE (saved.endsWith ("</tovomireldelay>"));

    // A second processor restored from that save must match the first exactly and still carry the
    // unknown content, so that content survives repeated round trips.
    TovoMirelAudioProcessor again;
    setParameter (again, ParameterIds::time, 400.0f);
    restore (again, frame (saved.toStdString()));
    EXPECT_TRUE (snapshotOf (again) == snapshotOf (processor));
    EXPECT_TRUE (textOf (save (again)).contains ("future=\"kept\"")) << saved;
    EXPECT_TRUE (textOf (save (again)).contains ("<EXTRA a=\"1\"><INNER b=\"2\"/></EXTRA>")) << saved;
}
} // namespace
