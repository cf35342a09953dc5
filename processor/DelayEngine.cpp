#include "TovoMirelAudioProcessor.h"

#include "DelayLineRead.h"
#include "SaturationCurves.h"
#include "StereoLanes.h"

#include <cmath>

namespace
{
// A peak follower's coefficients: attack A and release R, with 1 - A and 1 - R.
struct Follower
{
    Follower (float attackCoefficient, float releaseCoefficient) noexcept
        : attack (Stereo::both (attackCoefficient)), release (Stereo::both (releaseCoefficient)),
          attackRest (Stereo::both (1.0f - attackCoefficient)), releaseRest (Stereo::both (1.0f - releaseCoefficient))
    {
    }

    Stereo attack, release, attackRest, releaseRest;
};

// One step of a peak follower: attack when the level is above the envelope,
// release otherwise.
Stereo followPeak (Stereo level, Stereo envelope, const Follower& c) noexcept
{
    const auto rising = c.attackRest * level + c.attack * envelope;
    const auto falling = c.releaseRest * level + c.release * envelope;
    return whereGreater (level, envelope, rising, falling);
}

// threshold / envelope above the threshold, else 1: there the division is
// threshold / threshold, exactly 1.
Stereo limiterGain (Stereo envelope, Stereo threshold) noexcept
{
    return threshold / max (envelope, threshold);
}

float limit (float x, float low, float high) noexcept
{
    return x < low ? low : (x > high ? high : x);
}

// What a line sample may hold: far above any signal, so never reached in use.
// It keeps absurdly large but finite host samples (up to 3.4e38) from
// overflowing the echo filters into infinities and then NaNs for good. A NaN or
// infinite host sample would stay in the lines, filters and envelopes for good
// just as well, so it enters as silence: the first read of every input sample
// goes through finiteOrSilence.
constexpr float lineLimit = 1.0e6f;

bool isOn (const std::atomic<float>* value) noexcept
{
    return value->load() > 0.5f;
}

// A new resonance or cutoff recomputes the filter's coefficients with a tan, so
// the unchanged ones are left alone.
template <typename Filter>
void setFilter (Filter& filter, float cutoff, float resonance)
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

void TovoMirelAudioProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = sampleRate;
    delayBufferSize = (int) (4.5 * sampleRate) + 8;
    delayLineLeft.assign ((size_t) delayBufferSize, 0.0f);
    delayLineRight.assign ((size_t) delayBufferSize, 0.0f);

    writePosition = 0;
    smoothedDelayLeft = smoothedDelayRight = (float) (0.25 * sampleRate);

    highPassFilter.prepare (sampleRate);
    lowPassFilter.prepare (sampleRate);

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
    lfoIncrement = { 0.61 / sampleRate, 0.53 / sampleRate, 3.7 / sampleRate, 4.1 / sampleRate };
    EngineKernels::fillTurns (oscillatorTurns, { lfoIncrement[0], lfoIncrement[1], lfoIncrement[2], lfoIncrement[3] });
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

void TovoMirelAudioProcessor::fillRamp (LinearSmoothed& smoother, Ramp& ramp, int first, int count) noexcept
{
    if (! smoother.isSmoothing())
    {
        const auto target = smoother.getTargetValue();

        if (! ramp.holdsTarget || ! juce::exactlyEqual (ramp.target, target))
        {
            std::fill (std::begin (ramp.pairs), std::end (ramp.pairs), target);
            ramp.holdsTarget = true;
            ramp.target = target;
        }

        return;
    }

    for (int j = first; j < first + count; ++j)
        ramp.pairs[2 * j] = ramp.pairs[2 * j + 1] = smoother.getNextValue();

    ramp.holdsTarget = false;
}
void TovoMirelAudioProcessor::processSamples (float* left, float* right, int numSamples, BlockSettings& b) noexcept
{
    auto& s = scratch;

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

    // Read distances: glide plus wobble, kept inside the line. The oscillators
    // are read at the piece's start and turned from there.
    if (! juce::exactlyEqual (b.slowDepth, 0.0f) || ! juce::exactlyEqual (b.fastDepth, 0.0f))
    {
        EngineKernels::Wobble wobble;
        wobble.slowDepth = b.slowDepth;
        wobble.fastDepth = b.fastDepth;

        for (size_t q = 0; q < 4; ++q)
        {
            const auto angle = juce::MathConstants<double>::twoPi * lfoPhase[q];
            wobble.sine[q] = std::sin (angle);
            wobble.cosine[q] = std::cos (angle);
        }

        EngineKernels::wobbledDistances (s.distanceLeft, wobble, oscillatorTurns, b.maxDistance,
                                         s.distanceLeft, s.distanceRight, numSamples);
    }
    else
    {
        for (int j = 0; j < numSamples; ++j)
        {
            s.distanceLeft[j] = limit (s.distanceLeft[j], 1.0f, b.maxDistance);
            s.distanceRight[j] = s.distanceLeft[j];
        }
    }

    for (size_t q = 0; q < 4; ++q)
    {
        lfoPhase[q] += numSamples * lfoIncrement[q];
        lfoPhase[q] -= std::floor (lfoPhase[q]);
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

    // The smoothers' values, each advanced once per sample.
    fillRamp (saturationMakeup, s.makeup, first, count);
    fillRamp (feedbackGain, s.feedback, first, count);
    fillRamp (widthDirect, s.direct, first, count);
    fillRamp (widthCross, s.cross, first, count);
    fillRamp (duckAmount, s.duck, first, count);
    fillRamp (dryGain, s.dry, first, count);
    fillRamp (wetGain, s.wet, first, count);

    EngineKernels::readTaps (delayLineLeft.data(), size, writePosition, s.distanceLeft + first, s.tapLeft + first, count);
    EngineKernels::readTaps (delayLineRight.data(), size, writePosition, s.distanceRight + first, s.tapRight + first, count);

    // The filters, the longest chain per sample. Beside it, the work that needs
    // only the input: its guard, the ducking envelope, the dry signal and what
    // the input feeds into the lines. Local copies keep the state in registers.
    {
        auto highPass = highPassFilter;
        auto lowPass = lowPassFilter;
        auto duckLevel = Stereo::both (duckEnvelope);
        const Follower duckFollower { duckAttack, duckRelease };
        const auto half = Stereo::both (0.5f), one = Stereo::both (1.0f), four = Stereo::both (4.0f);
        const auto pingPong = b.pingPong;

        for (int j = first; j < last; ++j)
        {
            const auto tap = Stereo::load (s.tapLeft + j, s.tapRight + j);
            lowPass.processSample (highPass.processSample (tap)).storePair (s.echo + 2 * j);

            const auto in = finiteOrSilence (Stereo::load (left + j, right + j));
            duckLevel = followPeak (in.magnitude().larger(), duckLevel, duckFollower);
            const auto duckGain = one - Stereo::loadPair (s.duck.pairs + 2 * j) * min (four * duckLevel, one);
            (Stereo::loadPair (s.wet.pairs + 2 * j) * duckGain).storePair (s.duckedWet + 2 * j);
            (Stereo::loadPair (s.dry.pairs + 2 * j) * in).storePair (s.dryInput + 2 * j);

            // Ping-pong: the left line takes the mixed input, the right none.
            (pingPong ? ((in + in.swapped()) * half).leftOnly() : in).storePair (s.fedInput + 2 * j);
        }

        highPassFilter = highPass;
        lowPassFilter = lowPass;
        duckEnvelope = duckLevel.left();
    }

    EngineKernels::saturate (s.echo + 2 * first, s.makeup.pairs + 2 * first, s.echo + 2 * first, 2 * count,
                             saturationOn, saturationType, driveGain, saturationNorm);

    // Echo limiter, line writes, width, mix and output limiter.
    auto* writeLeft = delayLineLeft.data();
    auto* writeRight = delayLineRight.data();
    auto echoLevel = Stereo::both (echoLimiterEnvelope);
    auto outputLevel = Stereo::both (outputLimiterEnvelope);
    auto lowestGain = Stereo::both (b.lowestEchoGain);
    auto peak = Stereo::of (b.peakLeft, b.peakRight);
    const auto autoGain = b.autoGain, pingPong = b.pingPong;
    const auto echoThreshold = Stereo::both (b.echoThreshold), outputCeiling = Stereo::both (b.outputCeiling);
    const Follower echoFollower { echoLimiterAttack, echoLimiterRelease };
    const Follower outputFollower { outputLimiterAttack, outputLimiterRelease };
    const auto one = Stereo::both (1.0f), minusOne = Stereo::both (-1.0f);
    const auto lineHigh = Stereo::both (lineLimit), lineLow = Stereo::both (-lineLimit);
    auto w = writePosition;

    for (int j = first; j < last; ++j)
    {
        auto wet = Stereo::loadPair (s.echo + 2 * j);

        if (autoGain)
        {
            echoLevel = followPeak (wet.magnitude().larger(), echoLevel, echoFollower);
            const auto g = limiterGain (echoLevel, echoThreshold);
            wet = g * wet;
            lowestGain = min (lowestGain, g);
        }

        // Ping-pong: the left line takes the right echo, the right line the left.
        const auto crossed = wet.swapped();
        const auto fed = Stereo::loadPair (s.fedInput + 2 * j) + Stereo::loadPair (s.feedback.pairs + 2 * j) * (pingPong ? crossed : wet);
        limit (fed, lineLow, lineHigh).store (writeLeft + w, writeRight + w);
        w = w + 1 == size ? 0 : w + 1;

        const auto echo = Stereo::loadPair (s.direct.pairs + 2 * j) * wet + Stereo::loadPair (s.cross.pairs + 2 * j) * crossed;
        const auto out = Stereo::loadPair (s.dryInput + 2 * j) + Stereo::loadPair (s.duckedWet + 2 * j) * echo;

        outputLevel = followPeak (out.magnitude().larger(), outputLevel, outputFollower);
        const auto y = limit (limiterGain (outputLevel, outputCeiling) * out, minusOne, one);
        y.store (left + j, right + j);
        peak = max (peak, y.magnitude());
    }

    writePosition = w;
    echoLimiterEnvelope = echoLevel.left();
    outputLimiterEnvelope = outputLevel.left();
    b.lowestEchoGain = lowestGain.left();
    b.peakLeft = peak.left();
    b.peakRight = peak.swapped().left();
}
