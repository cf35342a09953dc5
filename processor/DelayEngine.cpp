#include "TovoMirelAudioProcessor.h"

#include "DelayLineRead.h"
#include "SaturationCurves.h"

#include <cmath>
#include <limits>

namespace
{
// One step of a peak follower: attack when the level is above the envelope,
// release otherwise. Both candidates are computed before the choice, which
// keeps the comparison off the envelope's dependency chain; same arithmetic.
float followPeak (float level, float envelope, float attack, float release) noexcept
{
    const auto rising = (1.0f - attack) * level + attack * envelope;
    const auto falling = (1.0f - release) * level + release * envelope;
    return level > envelope ? rising : falling;
}

float limiterGain (float envelope, float threshold) noexcept
{
    return envelope > threshold ? threshold / envelope : 1.0f;
}

float limit (float x, float low, float high) noexcept
{
    return x < low ? low : (x > high ? high : x);
}

// What a line sample may hold: far above any signal, so never reached in use.
// It keeps absurdly large but finite host samples (up to 3.4e38) from
// overflowing the echo filters into infinities and then NaNs for good.
constexpr float lineLimit = 1.0e6f;

// A NaN or infinite host sample would stay in the lines, the filters and the
// envelopes for good, so it enters the engine as silence instead.
float finiteOrSilence (float x) noexcept
{
    return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}

bool isOn (const std::atomic<float>* value) noexcept
{
    return value->load() > 0.5f;
}

void nextValues (juce::SmoothedValue<float>& smoother, float* values, int numValues) noexcept
{
    if (! smoother.isSmoothing())
    {
        std::fill (values, values + numValues, smoother.getTargetValue());
        return;
    }

    for (int i = 0; i < numValues; ++i)
        values[i] = smoother.getNextValue();
}

// A new resonance or cutoff recomputes the filter's coefficients with a tan, so
// the unchanged ones are left alone.
void setFilter (juce::dsp::StateVariableTPTFilter<float>& filter, float cutoff, float resonance)
{
    if (! juce::exactlyEqual (cutoff, filter.getCutoffFrequency()))
        filter.setCutoffFrequency (cutoff);

    if (! juce::exactlyEqual (resonance, filter.getResonance()))
        filter.setResonance (resonance);
}
} // namespace

TovoMirelAudioProcessor::ParameterValues::ParameterValues (juce::AudioProcessorValueTreeState& s)
    : time (s.getRawParameterValue ("time")),
      feedback (s.getRawParameterValue ("fb")),
      lowCut (s.getRawParameterValue ("hp")),
      highCut (s.getRawParameterValue ("lp")),
      resonance (s.getRawParameterValue ("res")),
      heat (s.getRawParameterValue ("drive")),
      wobble (s.getRawParameterValue ("wob")),
      mix (s.getRawParameterValue ("mix")),
      width (s.getRawParameterValue ("width")),
      ducking (s.getRawParameterValue ("duck")),
      pingPong (s.getRawParameterValue ("pingpong")),
      saturation (s.getRawParameterValue ("sat")),
      saturationTypeIndex (s.getRawParameterValue ("satType")),
      autoGain (s.getRawParameterValue ("agc")),
      killDry (s.getRawParameterValue ("dryKill")),
      bypass (s.getRawParameterValue ("bypass")),
      sync (s.getRawParameterValue ("sync")),
      division (s.getRawParameterValue ("div"))
{
}

void TovoMirelAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    delayBufferSize = (int) (4.5 * sampleRate) + 8;
    delayLineLeft.assign ((size_t) delayBufferSize, 0.0f);
    delayLineRight.assign ((size_t) delayBufferSize, 0.0f);

    writePosition = 0;
    smoothedDelayLeft = smoothedDelayRight = (float) (0.25 * sampleRate);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) std::max (samplesPerBlock, 1), 2 };
    highPassFilter.prepare (spec);
    lowPassFilter.prepare (spec);
    highPassFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lowPassFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    highPassFilter.reset();
    lowPassFilter.reset();

    const auto coefficient = [sampleRate] (double seconds) { return std::exp (-1.0f / (float) (seconds * sampleRate)); };
    echoLimiterAttack = coefficient (0.002);
    echoLimiterRelease = coefficient (0.180);
    outputLimiterAttack = coefficient (0.001);
    outputLimiterRelease = coefficient (0.100);
    duckAttack = coefficient (0.005);
    duckRelease = coefficient (0.25);
    echoLimiterEnvelope = outputLimiterEnvelope = duckEnvelope = 0.0f;

    for (auto* smoother : { &dryGain, &wetGain, &feedbackGain, &widthDirect, &widthCross, &saturationMakeup, &duckAmount })
        smoother->reset (sampleRate, 0.03);

    lfoPhase = {};
}

float TovoMirelAudioProcessor::readDelayLine (const std::vector<float>& line, float distance) const
{
    return readCircular (line.data(), delayBufferSize, writePosition, distance);
}

void TovoMirelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    if (getTotalNumOutputChannels() < 2 || buffer.getNumChannels() < 2 || numSamples == 0 || delayBufferSize == 0)
        return;

    if (getTotalNumInputChannels() == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto bpm = position->getBpm())
                hostBpm = (float) *bpm;

            hostPlaying = position->getIsPlaying();

            if (const auto seconds = position->getTimeInSeconds())
                hostTimeSeconds = *seconds;
        }
    }

    const auto& p = parameterValues;
    const auto time = p.time->load(), fb = p.feedback->load(), hp = p.lowCut->load(), lp = p.highCut->load();
    const auto res = p.resonance->load(), drive = p.heat->load(), wob = p.wobble->load(), mix = p.mix->load();
    const auto width = p.width->load(), duck = p.ducking->load();
    const auto pingPong = isOn (p.pingPong), sat = isOn (p.saturation), agc = isOn (p.autoGain);
    const auto dryKill = isOn (p.killDry), bypass = isOn (p.bypass), sync = isOn (p.sync);
    const auto satType = (int) p.saturationTypeIndex->load(), division = (int) p.division->load();

    saturationOn = sat;
    saturationType = satType;
    duckAmount.setTargetValue (duck);

    const auto rate = currentSampleRate;
    const auto lpEff = std::min (lp, (float) (0.45 * rate));

    auto ms = time;

    if (sync)
    {
        const auto reported = hostBpm.load();
        const auto bpm = reported >= 20.0f ? reported : 20.0f; // also when not a number
        ms = limit (60000.0f / bpm * divisionToBeats (division), 20.0f, 2000.0f);
    }

    driveGain = 1.0f + 14.0f * drive;
    auto& scan = lastNormScan;

    if (! scan.valid || scan.on != saturationOn || scan.type != saturationType || ! juce::exactlyEqual (scan.driveGain, driveGain))
        scan = { true, saturationOn, saturationType, driveGain, SaturationCurves::peakMagnitude (saturationOn, saturationType, driveGain) };

    saturationNorm = scan.norm;

    const auto fbEff = (! sat && ! agc) ? std::min (fb, 0.97f) : fb;

    setFilter (highPassFilter, hp, std::max (0.70710677f * std::pow (10.0f, 0.6f * res / 20.0f), 0.1f));
    setFilter (lowPassFilter, lpEff, std::max (0.70710677f * std::pow (10.0f, res / 20.0f), 0.1f));

    dryGain.setTargetValue (bypass ? 1.0f : (dryKill ? 0.0f : std::cos (mix * 1.5707964f)));
    wetGain.setTargetValue (bypass ? 0.0f : std::sin (mix * 1.5707964f));
    feedbackGain.setTargetValue (fbEff);
    widthDirect.setTargetValue ((1.0f + width) * 0.5f);
    widthCross.setTargetValue ((1.0f - width) * 0.5f);
    saturationMakeup.setTargetValue (sat ? 1.0f / (1.0f + 0.35f * drive) : 1.0f);

    BlockSettings settings;
    settings.targetDelay = (float) ((double) ms * 0.001 * rate);
    settings.glide = 1.0f - std::exp (-1.0f / (float) (0.08 * rate));
    settings.slowDepth = (float) rate * (wob * 0.0035f);
    settings.fastDepth = (float) rate * (wob * 0.00025f);
    settings.increments[0] = 0.61 / rate;
    settings.increments[1] = 0.53 / rate;
    settings.increments[2] = 3.7 / rate;
    settings.increments[3] = 4.1 / rate;
    settings.maxDistance = (float) (delayBufferSize - 4);
    settings.echoThreshold = std::pow (10.0f, -0.7f);
    settings.outputCeiling = std::pow (10.0f, -0.05f);
    settings.pingPong = pingPong;
    settings.autoGain = agc;
    settings.peakLeft = settings.peakRight = 0.0f;
    settings.lowestEchoGain = 1.0f;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int start = 0; start < numSamples; start += EngineKernels::maxSamples)
        processSamples (left + start, right + start, std::min (EngineKernels::maxSamples, numSamples - start), settings);

    meterLeft = std::max (meterLeft.load() * 0.8f, settings.peakLeft);
    meterRight = std::max (meterRight.load() * 0.8f, settings.peakRight);

    const auto g = settings.lowestEchoGain;
    gainReductionDb = ! agc ? 0.0f : (g > 0.0f ? std::max (20.0f * std::log10 (g), -60.0f) : -60.0f);
}

void TovoMirelAudioProcessor::processSamples (float* left, float* right, int numSamples, BlockSettings& b) noexcept
{
    auto& s = scratch;

    // Before anything reads the input: dry path, ducking and lines alike.
    for (int j = 0; j < numSamples; ++j)
    {
        left[j] = finiteOrSilence (left[j]);
        right[j] = finiteOrSilence (right[j]);
    }

    // The glide. The two share target and coefficient, so they stay equal; once
    // a step no longer moves the value it stays put for the rest of the block.
    auto delay = smoothedDelayLeft;
    int moving = 0;

    for (; moving < numSamples; ++moving)
    {
        const auto next = delay + (b.targetDelay - delay) * b.glide;

        if (juce::exactlyEqual (next, delay))
            break;

        delay = next;
        s.distanceLeft[moving] = delay;
    }

    std::fill (s.distanceLeft + moving, s.distanceLeft + numSamples, delay);
    smoothedDelayLeft = smoothedDelayRight = delay;

    // Oscillator phases before each advance; the sines follow in one pass.
    auto phase0 = lfoPhase[0], phase1 = lfoPhase[1], phase2 = lfoPhase[2], phase3 = lfoPhase[3];

    for (int j = 0; j < numSamples; ++j)
    {
        s.phases[0][j] = phase0;
        s.phases[1][j] = phase1;
        s.phases[2][j] = phase2;
        s.phases[3][j] = phase3;
        phase0 += b.increments[0];
        phase1 += b.increments[1];
        phase2 += b.increments[2];
        phase3 += b.increments[3];
        phase0 = phase0 >= 1.0 ? phase0 - 1.0 : phase0;
        phase1 = phase1 >= 1.0 ? phase1 - 1.0 : phase1;
        phase2 = phase2 >= 1.0 ? phase2 - 1.0 : phase2;
        phase3 = phase3 >= 1.0 ? phase3 - 1.0 : phase3;
    }

    lfoPhase = { phase0, phase1, phase2, phase3 };

    // Read distances: glide plus wobble, kept inside the line.
    if (! juce::exactlyEqual (b.slowDepth, 0.0f) || ! juce::exactlyEqual (b.fastDepth, 0.0f))
    {
        for (auto* phases : s.phases)
            EngineKernels::sinesOfPhases (phases, phases, numSamples);

        for (int j = 0; j < numSamples; ++j)
        {
            const auto glided = s.distanceLeft[j];
            const auto mL = (float) s.phases[0][j] * b.slowDepth + (float) s.phases[2][j] * b.fastDepth;
            const auto mR = (float) s.phases[3][j] * b.fastDepth + (float) s.phases[1][j] * b.slowDepth;
            s.distanceLeft[j] = limit (glided + mL, 1.0f, b.maxDistance);
            s.distanceRight[j] = limit (glided + mR, 1.0f, b.maxDistance);
        }
    }
    else
    {
        for (int j = 0; j < numSamples; ++j)
        {
            s.distanceLeft[j] = limit (s.distanceLeft[j], 1.0f, b.maxDistance);
            s.distanceRight[j] = s.distanceLeft[j];
        }
    }

    // No read lands on a sample written in the same run as long as the run is
    // shorter than the shortest distance in it, so each run reads first and
    // writes afterwards. Two samples of margin cover the interpolation.
    auto shortest = b.maxDistance;

    for (int j = 0; j < numSamples; ++j)
        shortest = std::min (shortest, std::min (s.distanceLeft[j], s.distanceRight[j]));

    const auto runLength = std::max (1, (int) shortest - 2);

    for (int first = 0; first < numSamples; first += runLength)
        processEchoes (left, right, first, std::min (runLength, numSamples - first), b);
}

void TovoMirelAudioProcessor::processEchoes (float* left, float* right, int first, int count, BlockSettings& b) noexcept
{
    auto& s = scratch;
    const auto last = first + count;
    const auto size = delayBufferSize;
    const auto* lineLeft = delayLineLeft.data();
    const auto* lineRight = delayLineRight.data();

    // Taps, the same arithmetic as readDelayLine with the write index of each sample.
    auto w = writePosition;

    for (int j = first; j < last; ++j)
    {
        s.echoLeft[j] = readCircular (lineLeft, size, w, s.distanceLeft[j]);
        s.echoRight[j] = readCircular (lineRight, size, w, s.distanceRight[j]);
        w = w + 1 == size ? 0 : w + 1;
    }

    // The smoothers' values, each advanced once per sample; a settled one gives
    // its target every time.
    nextValues (saturationMakeup, s.makeup + first, count);
    nextValues (feedbackGain, s.feedback + first, count);
    nextValues (widthDirect, s.direct + first, count);
    nextValues (widthCross, s.cross + first, count);
    nextValues (duckAmount, s.duck + first, count);
    nextValues (dryGain, s.dry + first, count);

    // The filters' recurrences are the longest chain per sample; the ducking
    // envelope, which depends only on the input, runs beside them. Local copies
    // stay in registers across the filter calls.
    auto wet = wetGain;
    auto duckLevel = duckEnvelope;
    const auto attack = duckAttack, release = duckRelease;

    for (int j = first; j < last; ++j)
    {
        s.echoLeft[j] = lowPassFilter.processSample (0, highPassFilter.processSample (0, s.echoLeft[j]));
        s.echoRight[j] = lowPassFilter.processSample (1, highPassFilter.processSample (1, s.echoRight[j]));

        duckLevel = followPeak (std::max (std::abs (left[j]), std::abs (right[j])), duckLevel, attack, release);
        const auto duckGain = 1.0f - s.duck[j] * std::min (4.0f * duckLevel, 1.0f);
        s.wet[j] = wet.getNextValue() * duckGain;
    }

    wetGain = wet;
    duckEnvelope = duckLevel;

    EngineKernels::saturate (s.echoLeft + first, s.makeup + first, s.echoLeft + first, count,
                             saturationOn, saturationType, driveGain, saturationNorm);
    EngineKernels::saturate (s.echoRight + first, s.makeup + first, s.echoRight + first, count,
                             saturationOn, saturationType, driveGain, saturationNorm);

    auto* writeLeft = delayLineLeft.data();
    auto* writeRight = delayLineRight.data();
    auto echoLevel = echoLimiterEnvelope;
    auto outputLevel = outputLimiterEnvelope;
    auto lowestGain = b.lowestEchoGain;
    auto peakLeft = b.peakLeft, peakRight = b.peakRight;
    const auto autoGain = b.autoGain, pingPong = b.pingPong;
    const auto echoThreshold = b.echoThreshold, outputCeiling = b.outputCeiling;
    const auto echoAttack = echoLimiterAttack, echoRelease = echoLimiterRelease;
    const auto outputAttack = outputLimiterAttack, outputRelease = outputLimiterRelease;
    w = writePosition;

    for (int j = first; j < last; ++j)
    {
        auto wetL = s.echoLeft[j], wetR = s.echoRight[j];
        const auto inL = left[j], inR = right[j];

        if (autoGain)
        {
            echoLevel = followPeak (std::max (std::abs (wetL), std::abs (wetR)), echoLevel, echoAttack, echoRelease);
            const auto g = limiterGain (echoLevel, echoThreshold);
            wetL *= g;
            wetR *= g;
            lowestGain = std::min (lowestGain, g);
        }

        const auto f = s.feedback[j];

        if (pingPong)
        {
            writeLeft[w] = limit ((inL + inR) * 0.5f + f * wetR, -lineLimit, lineLimit);
            writeRight[w] = f * wetL;
        }
        else
        {
            writeLeft[w] = limit (inL + f * wetL, -lineLimit, lineLimit);
            writeRight[w] = limit (inR + f * wetR, -lineLimit, lineLimit);
        }

        w = w + 1 == size ? 0 : w + 1;

        const auto echoL = s.direct[j] * wetL + s.cross[j] * wetR;
        const auto echoR = s.direct[j] * wetR + s.cross[j] * wetL;
        const auto outL = s.dry[j] * inL + s.wet[j] * echoL;
        const auto outR = s.dry[j] * inR + s.wet[j] * echoR;

        outputLevel = followPeak (std::max (std::abs (outL), std::abs (outR)), outputLevel, outputAttack, outputRelease);
        const auto g = limiterGain (outputLevel, outputCeiling);
        const auto yL = limit (g * outL, -1.0f, 1.0f);
        const auto yR = limit (g * outR, -1.0f, 1.0f);
        left[j] = yL;
        right[j] = yR;
        peakLeft = std::max (peakLeft, std::abs (yL));
        peakRight = std::max (peakRight, std::abs (yR));
    }

    writePosition = w;
    echoLimiterEnvelope = echoLevel;
    outputLimiterEnvelope = outputLevel;
    b.lowestEchoGain = lowestGain;
    b.peakLeft = peakLeft;
    b.peakRight = peakRight;
}
