/*
 * Pins the parameter layout as a host sees it: the order, ids, names, units, ranges, defaults and
 * kinds of the 18 parameters, the skewed mappings of time, hp and lp, the choice lists, and the
 * division-to-beats table. Each test builds a TovoMirelAudioProcessor and goes through its apvts,
 * so the checks see the layout the processor actually registers. kRows is indexed in
 * getParameters() order, so adding or moving a parameter means editing the row in the same place.
 */
#include <gtest/gtest.h>

#include "processor/ParameterIds.h"
#include "processor/TovoMirelAudioProcessor.h"
#include "../support/CaseName.h"

#include <sstream>

namespace
{
// Looks a parameter up by id and records a failure naming the id when it is absent.
juce::RangedAudioParameter& param (TovoMirelAudioProcessor& p, const char* id)
{
    auto* parameter = p.apvts.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}

// normalisedDefault is where the plain defaultValue falls on the 0..1 scale. For linear ranges it
// is (default - start) / (end - start), for example fb at 0.13 / 1.1 and div at 2 / 7. Time, hp
// and lp sit on skewed ranges instead.
struct ParameterRow
{
    const char* id;
    const char* name;
    const char* label;
    float start;
    float end;
    float defaultValue;
    float normalisedDefault;
};

// Host order, with the normalised position of each default. The ids are
// written out: hosts save them, so the constants must keep this text.
const ParameterRow kRows[] {
    { "time",     "Time",            "ms", 20.0f,  2000.0f,  250.0f,  0.5f },
    { "fb",       "Feedback",        "",   0.0f,   1.1f,     0.13f,   0.13f / 1.1f },
    { "hp",       "Low Cut",         "Hz", 20.0f,  2000.0f,  120.0f,  0.42187f },
    { "lp",       "High Cut",        "Hz", 400.0f, 18000.0f, 6000.0f, 0.67702f },
    { "res",      "Resonance",       "dB", -6.0f,  14.0f,    0.0f,    0.3f },
    { "drive",    "Heat",            "",   0.0f,   1.0f,     0.0f,    0.0f },
    { "wob",      "Wobble",          "",   0.0f,   1.0f,     0.2f,    0.2f },
    { "mix",      "Mix",             "",   0.0f,   1.0f,     0.4f,    0.4f },
    { "width",    "Width",           "",   0.0f,   1.0f,     1.0f,    1.0f },
    { "duck",     "Ducking",         "",   0.0f,   1.0f,     0.0f,    0.0f },
    { "pingpong", "Ping-Pong",       "",   0.0f,   1.0f,     1.0f,    1.0f },
    { "sat",      "Saturation On",   "",   0.0f,   1.0f,     1.0f,    1.0f },
    { "satType",  "Saturation Type", "",   0.0f,   2.0f,     0.0f,    0.0f },
    { "agc",      "Auto Gain",       "",   0.0f,   1.0f,     1.0f,    1.0f },
    { "dryKill",  "Kill Dry",        "",   0.0f,   1.0f,     0.0f,    0.0f },
    { "bypass",   "Bypass",          "",   0.0f,   1.0f,     0.0f,    0.0f },
    { "sync",     "Sync",            "",   0.0f,   1.0f,     1.0f,    1.0f },
    { "div",      "Division",        "",   0.0f,   7.0f,     2.0f,    2.0f / 7.0f },
};

// The ten float parameters. The six on/off ids and the two choice ids are checked by kind
// separately.
const char* const kContinuousIds[] { ParameterIds::time, ParameterIds::fb, ParameterIds::hp, ParameterIds::lp,
                                     ParameterIds::res, ParameterIds::drive, ParameterIds::wob, ParameterIds::mix,
                                     ParameterIds::width, ParameterIds::duck };

// Each default is checked twice: getDefaultValue gives the normalised position and readParameter
// the plain value. A range change that keeps the plain default still fails here.
TEST (ParameterLayout, EighteenParametersInHostOrderWithTheirDefaults)
{
    TovoMirelAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 18);

    for (int i = 0; i < 18; ++i)
    {
        const auto& row = kRows[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (row.id);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_NEAR (p->getNormalisableRange().start, row.start, 1e-6);
        EXPECT_NEAR (p->getNormalisableRange().end, row.end, 1e-6);
        EXPECT_NEAR (p->getDefaultValue(), row.normalisedDefault, 1e-5);
        EXPECT_FLOAT_EQ (readParameter (processor.apvts, row.id), row.defaultValue);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

// Each id must have the JUCE class its kind needs, and the two choice parameters must use exactly
// the lists the free functions return.
TEST (ParameterLayout, ParameterTypes)
{
    TovoMirelAudioProcessor processor;
    for (auto* id : kContinuousIds)
        EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (&param (processor, id)), nullptr) << id;
    for (auto* id : { ParameterIds::pingpong, ParameterIds::sat, ParameterIds::agc, ParameterIds::dryKill,
                      ParameterIds::bypass, ParameterIds::sync })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&param (processor, id)), nullptr) << id;

    auto* satType = dynamic_cast<juce::AudioParameterChoice*> (&param (processor, ParameterIds::satType));
    auto* div = dynamic_cast<juce::AudioParameterChoice*> (&param (processor, ParameterIds::div));
    ASSERT_NE (satType, nullptr);
    ASSERT_NE (div, nullptr);
    EXPECT_EQ (satType->choices, getSaturationTypeChoices());
    EXPECT_EQ (div->choices, getDivisionChoices());
}

struct MappingCase
{
    const char* id;
    float normalised;
    float expected;
    float tolerance;
};

std::string label (const MappingCase& c)
{
    std::ostringstream text;
    text << c.id << " at " << c.normalised;
    return text.str();
}

void PrintTo (const MappingCase& c, std::ostream* os) { *os << label (c); }

class NormalisedMapping : public ::testing::TestWithParam<MappingCase> {};

// Both directions are checked: the plain value from the normalised one within the case's
// tolerance, then back to normalised within 1e-4.
TEST_P (NormalisedMapping, CentreSkewsPlaceTheirCentreAtHalfway)
{
    const auto& c = GetParam();
    TovoMirelAudioProcessor processor;
    const auto& range = param (processor, c.id).getNormalisableRange();
    EXPECT_NEAR (range.convertFrom0to1 (c.normalised), c.expected, c.tolerance) << c.id;
    EXPECT_NEAR (range.convertTo0to1 (c.expected), c.normalised, 1e-4) << c.id;
}

INSTANTIATE_TEST_SUITE_P (Ranges, NormalisedMapping, ::testing::Values (
    MappingCase { ParameterIds::time, 0.5f, 250.0f, 1e-2f },
    MappingCase { ParameterIds::time, 0.25f, 46.72f, 1e-2f },
    MappingCase { ParameterIds::time, 0.75f, 830.27f, 1e-2f },
    MappingCase { ParameterIds::hp, 0.5f, 200.0f, 1e-2f },
    MappingCase { ParameterIds::hp, 0.25f, 36.36f, 1e-2f },
    MappingCase { ParameterIds::hp, 0.75f, 751.89f, 1e-2f },
    MappingCase { ParameterIds::lp, 0.5f, 2700.0f, 0.1f },
    MappingCase { ParameterIds::lp, 0.25f, 700.57f, 1e-2f },
    MappingCase { ParameterIds::lp, 0.75f, 7963.26f, 0.05f },
    MappingCase { ParameterIds::res, 0.5f, 4.0f, 1e-5f },
    MappingCase { ParameterIds::res, 0.0f, -6.0f, 1e-6f },
    MappingCase { ParameterIds::res, 1.0f, 14.0f, 1e-6f },
    MappingCase { ParameterIds::fb, 1.0f, 1.1f, 1e-6f }),
    NamedByLabel());

// Each skew follows from its centre: skew = ln 0.5 / ln((centre - start) / (end - start)), so hp
// with centre 200 gives ln 0.5 / ln(180 / 1980) = 0.28906. A zero interval keeps values such as
// 123.456 ms unrounded, and fb's top end is 1.1, not 1.
TEST (ParameterLayout, SkewsAndContinuity)
{
    TovoMirelAudioProcessor processor;
    EXPECT_NEAR (param (processor, ParameterIds::time).getNormalisableRange().skew, 0.32198f, 1e-4);
    EXPECT_NEAR (param (processor, ParameterIds::hp).getNormalisableRange().skew, 0.28906f, 1e-4);
    EXPECT_NEAR (param (processor, ParameterIds::lp).getNormalisableRange().skew, 0.34061f, 1e-4);

    for (auto* id : kContinuousIds)
    {
        const auto& range = param (processor, id).getNormalisableRange();
        EXPECT_EQ (range.interval, 0.0f) << id;
        EXPECT_FALSE (range.symmetricSkew) << id;
    }

    auto& time = param (processor, ParameterIds::time);
    time.setValueNotifyingHost (time.convertTo0to1 (123.456f));
    EXPECT_NEAR (readParameter (processor.apvts, ParameterIds::time), 123.456f, 1e-3);

    auto& fb = param (processor, ParameterIds::fb);
    fb.setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (readParameter (processor.apvts, ParameterIds::fb), 1.1f);
}

// Indices outside 0..7 clamp to the ends of the table, including the int extremes. So -1 gives the
// same 0.25 as index 0 (1/16), and 100 gives the same 2.0 as index 7 (1/2).
TEST (ParameterLayout, DivisionLengthsAreLimitedToTheTable)
{
    const std::pair<int, float> cases[] {
        { -1, 0.25f }, { 0, 0.25f }, { 1, 1.0f / 3.0f }, { 2, 0.5f }, { 3, 2.0f / 3.0f },
        { 4, 0.75f }, { 5, 1.0f }, { 6, 1.5f }, { 7, 2.0f }, { 8, 2.0f }, { 100, 2.0f },
        { std::numeric_limits<int>::min(), 0.25f }, { std::numeric_limits<int>::max(), 2.0f },
    };
    for (auto [index, beats] : cases)
        EXPECT_EQ (divisionToBeats (index), beats) << index;
}

// Choice names are matched exactly, so indexOf ("tape") finds nothing in a list that holds Tape.
TEST (ParameterLayout, ChoiceListsAreCaseSensitiveNamesInIndexOrder)
{
    EXPECT_EQ (getSaturationTypeChoices(), juce::StringArray ({ "Tape", "Tube", "Fuzz" }));
    EXPECT_EQ (getDivisionChoices(),
               juce::StringArray ({ "1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2" }));
    EXPECT_EQ (getDivisionChoices()[2], "1/8");
    EXPECT_EQ (getSaturationTypeChoices().indexOf ("tape"), -1);
}
} // namespace
