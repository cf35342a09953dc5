#include "TovoMirelAudioProcessor.h"

#include "FollowerTimes.h"
#include "ParameterIds.h"
#include "SaturationCurves.h"
#include "StereoLanes.h"

#include <cmath>

// The processor's delay engine: prepareToPlay, processBlock and the stages
// that processBlock works a block through.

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

float limit (float x, float low, float high) noexcept
{
    return x < low ? low : (x > high ? high : x);
}

bool isOn (const std::atomic<float>* value) noexcept
{
    return value->load() > 0.5f;
}

// One side's glide over a piece: delay moves toward target by the coefficient
// each sample, its values go to glided. Once a step no longer moves it, it
// stays put for the rest of the piece.
void glide (float& delay, float target, float coefficient, float* glided, int numSamples) noexcept
{
    auto d = delay;
    int moving = 0;

    for (; moving < numSamples; ++moving)
    {
        const auto next = d + (target - d) * coefficient;

        if (juce::exactlyEqual (next, d))
            break;

        d = next;
        glided[moving] = d;
    }

    std::fill (glided + moving, glided + numSamples, d);
    delay = d;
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
    : time (s.getRawParameterValue (ParameterIds::time)),
      feedback (s.getRawParameterValue (ParameterIds::fb)),
      lowCut (s.getRawParameterValue (ParameterIds::hp)),
      highCut (s.getRawParameterValue (ParameterIds::lp)),
      resonance (s.getRawParameterValue (ParameterIds::res)),
      heat (s.getRawParameterValue (ParameterIds::drive)),
      wobble (s.getRawParameterValue (ParameterIds::wob)),
      mix (s.getRawParameterValue (ParameterIds::mix)),
      width (s.getRawParameterValue (ParameterIds::width)),
      ducking (s.getRawParameterValue (ParameterIds::duck)),
      pingPong (s.getRawParameterValue (ParameterIds::pingpong)),
      saturation (s.getRawParameterValue (ParameterIds::sat)),
      saturationTypeIndex (s.getRawParameterValue (ParameterIds::satType)),
      autoGain (s.getRawParameterValue (ParameterIds::agc)),
      killDry (s.getRawParameterValue (ParameterIds::dryKill)),
      bypass (s.getRawParameterValue (ParameterIds::bypass)),
      sync (s.getRawParameterValue (ParameterIds::sync)),
      division (s.getRawParameterValue (ParameterIds::div))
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

    std::tie (echoLimiterAttack, echoLimiterRelease, outputLimiterAttack, outputLimiterRelease, duckAttack, duckRelease)
        = FollowerTimes::coefficientsAt (sampleRate);
    echoLimiterEnvelope = outputLimiterEnvelope = duckEnvelope = 0.0f;

    for (auto* smoother : { &dryGain, &wetGain, &feedbackGain, &widthDirect, &widthCross, &saturationMakeup, &duckAmount })
        smoother->reset (sampleRate, FollowerTimes::gainSmoothing);

    lfoPhase = {};
    lfoIncrement = { 0.61 / sampleRate, 0.53 / sampleRate, 3.7 / sampleRate, 4.1 / sampleRate };
    EngineKernels::fillTurns (oscillatorTurns, { lfoIncrement[0], lfoIncrement[1], lfoIncrement[2], lfoIncrement[3] });
}

float TovoMirelAudioProcessor::applySaturation (float x) const
{
    const auto y = SaturationCurves::curve (x, saturationOn, saturationType, driveGain);
    return saturationOn ? y / saturationNorm : y;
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

    driveGain = SaturationCurves::driveGain (drive);
    auto& scan = lastNormScan;

    if (! scan.valid || scan.on != saturationOn || scan.type != saturationType || ! juce::exactlyEqual (scan.driveGain, driveGain))
    {
        saturationNorm = 1.0f;
        saturationNorm = SaturationCurves::peakMagnitude ([this] (float x) { return applySaturation (x); });
        scan = { true, saturationOn, saturationType, driveGain };
    }

    const auto fbEff = (! sat && ! agc) ? std::min (fb, 0.97f) : fb;

    setFilter (highPassFilter, hp, std::max (0.70710677f * std::pow (10.0f, 0.6f * res / 20.0f), 0.1f));
    setFilter (lowPassFilter, lpEff, std::max (0.70710677f * std::pow (10.0f, res / 20.0f), 0.1f));

    dryGain.setTargetValue (bypass ? 1.0f : (dryKill ? 0.0f : std::cos (mix * 1.5707964f)));
    wetGain.setTargetValue (bypass ? 0.0f : std::sin (mix * 1.5707964f));
    feedbackGain.setTargetValue (fbEff);
    widthDirect.setTargetValue ((1.0f + width) * 0.5f);
    widthCross.setTargetValue ((1.0f - width) * 0.5f);
    saturationMakeup.setTargetValue (sat ? SaturationCurves::makeupGain (drive) : 1.0f);

    BlockSettings settings;
    settings.targetDelay = (float) ((double) ms * 0.001 * rate);
    settings.glide = 1.0f - FollowerTimes::coefficient (FollowerTimes::delayGlide, rate);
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
            std::fill (std::begin (ramp.values), std::end (ramp.values), target);
            ramp.holdsTarget = true;
            ramp.target = target;
        }

        return;
    }

    for (int j = first; j < first + count; ++j)
        ramp.values[j] = smoother.getNextValue();

    ramp.holdsTarget = false;
}

void TovoMirelAudioProcessor::processSamples (float* left, float* right, int numSamples, BlockSettings& b) noexcept
{
    auto& s = scratch;

    // The glides. Both sides share target and coefficient, so they stay equal.
    glide (smoothedDelayLeft, b.targetDelay, b.glide, s.distanceLeft, numSamples);
    glide (smoothedDelayRight, b.targetDelay, b.glide, s.distanceRight, numSamples);

    // Read distances: glide plus wobble, kept inside the line. The oscillators
    // are read at the piece's start and turned from there.
    float shortest;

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

        EngineKernels::wobbledDistances (s.distanceLeft, s.distanceRight, wobble, oscillatorTurns, b.maxDistance,
                                         s.distanceLeft, s.distanceRight, numSamples);
        shortest = EngineKernels::smallest (s.distanceLeft, s.distanceRight, numSamples);
    }
    else
    {
        for (int j = 0; j < numSamples; ++j)
        {
            s.distanceLeft[j] = limit (s.distanceLeft[j], 1.0f, b.maxDistance);
            s.distanceRight[j] = limit (s.distanceRight[j], 1.0f, b.maxDistance);
        }

        // A glide moves one way, so its shortest distance is at an end.
        shortest = std::min (std::min (s.distanceLeft[0], s.distanceLeft[numSamples - 1]),
                             std::min (s.distanceRight[0], s.distanceRight[numSamples - 1]));
    }

    // The phases move on by the whole piece at once.
    for (size_t q = 0; q < 4; ++q)
    {
        lfoPhase[q] += numSamples * lfoIncrement[q];
        lfoPhase[q] -= std::floor (lfoPhase[q]);
    }

    // No read lands on a sample written in the same run as long as the run is
    // shorter than the shortest distance in it, so each run reads first and
    // writes afterwards. Two samples of margin cover the interpolation.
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

    EngineKernels::guardInput (left + first, right + first, s.inputLevel + first, count);
    EngineKernels::readTaps (delayLineLeft.data(), size, writePosition, s.distanceLeft + first, s.echoLeft + first, count);
    EngineKernels::readTaps (delayLineRight.data(), size, writePosition, s.distanceRight + first, s.echoRight + first, count);

    // The recurrences: the filters, the longest chain per sample, and the three
    // peak followers. Each follower depends only on its own envelope and on
    // levels that the array stages work out beforehand, so the loop below runs
    // them together, each on its own stretch of samples: the filters and the
    // ducking envelope on one chunk, the echo limiter's envelope on the chunk
    // before it, the output limiter's on the chunk before that. The array
    // stages between (saturation, mix, output gain) follow each chunk. Local
    // copies keep the state in registers.
    auto highPass = highPassFilter;
    auto lowPass = lowPassFilter;
    auto duckLevel = Stereo::both (duckEnvelope);
    auto echoLevel = Stereo::both (echoLimiterEnvelope);
    auto outputLevel = Stereo::both (outputLimiterEnvelope);
    const Follower duckFollower { duckAttack, duckRelease };
    const Follower echoFollower { echoLimiterAttack, echoLimiterRelease };
    const Follower outputFollower { outputLimiterAttack, outputLimiterRelease };
    const auto autoGain = b.autoGain;

    const auto filterAt = [&] (int j)
    {
        lowPass.processSample (highPass.processSample (Stereo::load (s.echoLeft + j, s.echoRight + j)))
            .store (s.echoLeft + j, s.echoRight + j);

        duckLevel = followPeak (Stereo::load (s.inputLevel + j), duckLevel, duckFollower);
        duckLevel.storeLeft (s.duckEnvelope + j);
    };

    // The lowest echo gain of the block comes with the highest envelope.
    auto highestEcho = Stereo::both (0.0f);

    const auto echoAt = [&] (int j)
    {
        echoLevel = followPeak (Stereo::load (s.echoLevel + j), echoLevel, echoFollower);
        echoLevel.storeLeft (s.echoEnvelope + j);
        highestEcho = max (highestEcho, echoLevel);
    };

    const auto outputAt = [&] (int j)
    {
        outputLevel = followPeak (Stereo::load (s.outputLevel + j), outputLevel, outputFollower);
        outputLevel.storeLeft (s.outputEnvelope + j);
    };

    EngineKernels::MixSources sources;
    sources.echoLeft = s.echoLeft;
    sources.echoRight = s.echoRight;
    sources.echoEnvelope = autoGain ? s.echoEnvelope : s.silence;
    sources.duckEnvelope = s.duckEnvelope;
    sources.feedback = s.feedback.values;
    sources.direct = s.direct.values;
    sources.cross = s.cross.values;
    sources.duck = s.duck.values;
    sources.dry = s.dry.values;
    sources.wet = s.wet.values;
    sources.echoThreshold = b.echoThreshold;
    sources.pingPong = b.pingPong;

    auto w = writePosition;

    // Mixes samples j to j + n; the lines' writes wrap at their end.
    const auto mixFrom = [&] (int j, int n)
    {
        for (int done = 0; done < n;)
        {
            const auto part = std::min (n - done, size - w);
            EngineKernels::mix (sources, j + done, part, left, right, s.outputLevel,
                                delayLineLeft.data() + w, delayLineRight.data() + w);
            w = w + part == size ? 0 : w + part;
            done += part;
        }
    };

    constexpr int chunk = 32;

    for (int start = first; start - 2 * chunk < last; start += chunk)
    {
        const auto filterCount = std::max (0, std::min (chunk, last - start));
        const auto echoStart = start - chunk, outputStart = start - 2 * chunk;
        const auto echoCount = echoStart >= first ? std::max (0, std::min (chunk, last - echoStart)) : 0;
        const auto outputCount = outputStart >= first ? std::max (0, std::min (chunk, last - outputStart)) : 0;

        for (int i = 0; i < std::max (filterCount, std::max (echoCount, outputCount)); ++i)
        {
            if (i < filterCount)
                filterAt (start + i);

            if (autoGain && i < echoCount)
                echoAt (echoStart + i);

            if (i < outputCount)
                outputAt (outputStart + i);
        }

        if (filterCount > 0)
        {
            EngineKernels::saturate (s.echoLeft + start, s.makeup.values + start, s.echoLeft + start, filterCount,
                                     saturationOn, saturationType, driveGain, saturationNorm);
            EngineKernels::saturate (s.echoRight + start, s.makeup.values + start, s.echoRight + start, filterCount,
                                     saturationOn, saturationType, driveGain, saturationNorm);
            EngineKernels::stereoLevel (s.echoLeft + start, s.echoRight + start, s.echoLevel + start, filterCount);
        }

        if (echoCount > 0)
            mixFrom (echoStart, echoCount);

        if (outputCount > 0)
            EngineKernels::limitOutput (left + outputStart, right + outputStart, s.outputEnvelope + outputStart,
                                        b.outputCeiling, b.peakLeft, b.peakRight, outputCount);
    }

    const auto threshold = Stereo::both (b.echoThreshold);
    b.lowestEchoGain = std::min (b.lowestEchoGain, (threshold / max (highestEcho, threshold)).left());

    highPassFilter = highPass;
    lowPassFilter = lowPass;
    duckEnvelope = duckLevel.left();
    echoLimiterEnvelope = echoLevel.left();
    outputLimiterEnvelope = outputLevel.left();
    writePosition = w;
}
