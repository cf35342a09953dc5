/*
 * A plain per-sample model of the delay, built from the same parameter state as the processor.
 * prepare must run first: it sizes two circular delay lines to 4.5 s plus a margin, sets up the
 * filters, follower coefficients and gain smoothers, and clears the LFO phases. Each process call
 * reads every parameter once and derives block targets. Then, for each sample, it glides the delay
 * time, adds LFO wobble, reads both lines, filters, saturates, optionally limits the echo and
 * writes input plus feedback back into the lines. It finishes the sample with a width mix,
 * ducking, a dry/wet mix, an output limiter and a hard clamp. After the block it updates the
 * meters and the gain-reduction reading.
 */
#include "ReferenceEngine.h"

#include "processor/DelayLineRead.h"
#include "processor/FollowerTimes.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterLayout.h"
#include "processor/SaturationCurves.h"

#include <cmath>

namespace
{
// One step of a peak follower; returns the new envelope.
float follow (float level, float envelope, float attack, float release)
{
    // A one-pole step whose coefficient is chosen by direction: attack while the level is above
    // the envelope, release otherwise. For example, with attack 0.9, level 1 and envelope 0, the
    // result is 0.1.
    const auto c = level > envelope ? attack : release;
    return (1.0f - c) * level + c * envelope;
}

// The gain that brings the envelope down to the threshold; an envelope of 2 against a threshold of
// 0.5 gives 0.25.
float limiterGain (float envelope, float threshold)
{
    return envelope > threshold ? threshold / envelope : 1.0f;
}

float limit (float x, float low, float high)
{
    return x < low ? low : (x > high ? high : x);
}
} // namespace

// Keeps a reference, so the parameter state must outlive the engine.
ReferenceEngine::ReferenceEngine (const juce::AudioProcessorValueTreeState& p) : parameters (p) {}

// The id must name a parameter of the state; the value comes back in the parameter's own
// (denormalised) units.
float ReferenceEngine::read (const char* id) const
{
    return parameters.getRawParameterValue (id)->load();
}

void ReferenceEngine::prepare (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    // At 48 kHz this gives 216008 samples per line; maxDistance later keeps reads 4 samples short
    // of that length.
    delayBufferSize = (int) (4.5 * sampleRate) + 8;
    delayLineLeft.assign ((size_t) delayBufferSize, 0.0f);
    delayLineRight.assign ((size_t) delayBufferSize, 0.0f);
    writePosition = 0;
    // The glide starts from 250 ms, so the first blocks slide from there towards the set time.
    smoothedDelayLeft = smoothedDelayRight = (float) (0.25 * sampleRate);

    // The max keeps a block size of zero from reaching the filters.
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) std::max (samplesPerBlock, 1), 2 };
    highPassFilter.prepare (spec);
    lowPassFilter.prepare (spec);
    highPassFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lowPassFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    highPassFilter.reset();
    lowPassFilter.reset();

    // Unpacks the six follower coefficients in exactly this order.
    std::tie (echoLimiterAttack, echoLimiterRelease, outputLimiterAttack, outputLimiterRelease, duckAttack, duckRelease)
        = FollowerTimes::coefficientsAt (sampleRate);
    echoLimiterEnvelope = outputLimiterEnvelope = duckEnvelope = 0.0f;

    // Resetting also snaps each smoother's current value to its target, so no ramp is pending
    // after prepare.
    for (auto* s : { &dryGain, &wetGain, &feedbackGain, &widthDirect, &widthCross, &saturationMakeup, &duckAmount })
        s->reset (sampleRate, FollowerTimes::gainSmoothing);

    lfoPhase = {};
}

// Divides by saturationNorm only when saturation is on; the peak scan at block start calls this
// function too.
float ReferenceEngine::applySaturation (float x) const
{
    const auto y = SaturationCurves::curve (x, saturationOn, saturationType, driveGain);
    return saturationOn ? y / saturationNorm : y;
}

void ReferenceEngine::process (juce::AudioBuffer<float>& buffer, int numInputChannels,
                               const std::optional<juce::AudioPlayHead::PositionInfo>& position)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    // Needs two output channels, at least one sample and a prior prepare; otherwise the buffer is
    // left untouched.
    if (buffer.getNumChannels() < 2 || numSamples == 0 || delayBufferSize == 0)
        return;

    // With a mono input, left is copied to right so both lines and the ducker see the signal.
    if (numInputChannels == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    // Only the fields the host supplies are updated; the rest keep their previous values, starting
    // at 120 BPM and stopped.
    if (position.has_value())
    {
        if (auto bpm = position->getBpm())
            hostBpm = (float) *bpm;

        hostPlaying = position->getIsPlaying();

        if (auto seconds = position->getTimeInSeconds())
            hostTimeSeconds = *seconds;
    }

    const auto time = read (ParameterIds::time), fb = read (ParameterIds::fb);
    const auto hp = read (ParameterIds::hp), lp = read (ParameterIds::lp), res = read (ParameterIds::res);
    const auto drive = read (ParameterIds::drive), wob = read (ParameterIds::wob), mix = read (ParameterIds::mix);
    const auto width = read (ParameterIds::width), duck = read (ParameterIds::duck);
    const auto pingPong = read (ParameterIds::pingpong) > 0.5f, sat = read (ParameterIds::sat) > 0.5f;
    const auto agc = read (ParameterIds::agc) > 0.5f, dryKill = read (ParameterIds::dryKill) > 0.5f;
    const auto bypass = read (ParameterIds::bypass) > 0.5f, sync = read (ParameterIds::sync) > 0.5f;
    const auto satType = (int) read (ParameterIds::satType), division = (int) read (ParameterIds::div);

    saturationOn = sat;
    saturationType = satType;
    duckAmount.setTargetValue (duck);

    const auto rate = currentSampleRate;
    // Caps the low-pass cutoff at 0.45 of the rate, for example 19845 Hz at 44.1 kHz.
    const auto lpEff = std::min (lp, (float) (0.45 * rate));

    float ms;

    if (sync)
    {
        // Tempo is floored at 20 BPM; one beat at 120 BPM is 500 ms, so a division of b beats
        // gives 500·b ms. A negative division uses 0.25 beat, one above 7 uses entry 7, and the
        // result is clamped to 20 to 2000 ms.
        const auto bpm = hostBpm >= 20.0f ? hostBpm : 20.0f;
        ms = 60000.0f / bpm * (division < 0 ? 0.25f : kDivisionBeats[std::min (division, 7)]);
        ms = ms < 20.0f ? 20.0f : (ms > 2000.0f ? 2000.0f : ms);
    }
    else
    {
        ms = time;
    }

    driveGain = SaturationCurves::driveGain (drive);
    // The norm is set to 1 first, so that the scan through applySaturation measures the
    // unnormalised curve.
    saturationNorm = 1.0f;
    saturationNorm = SaturationCurves::peakMagnitude ([this] (float x) { return applySaturation (x); });

    // Feedback is capped at 0.97 only when neither saturation nor the echo limiter is on.
    const auto fbEff = (! sat && ! agc) ? std::min (fb, 0.97f) : fb;

    highPassFilter.setCutoffFrequency (hp);
    lowPassFilter.setCutoffFrequency (lpEff);
    // Q is 1/√2 raised by res decibels, with the high-pass getting 0.6 of them and both floored at
    // 0.1; res 6 gives about 1.41 for the low-pass and 1.07 for the high-pass.
    highPassFilter.setResonance (std::max (0.70710677f * std::pow (10.0f, 0.6f * res / 20.0f), 0.1f));
    lowPassFilter.setResonance (std::max (0.70710677f * std::pow (10.0f, res / 20.0f), 0.1f));

    // An equal-power crossfade over mix·π/2, where mix 0.5 gives about 0.707 each. Bypass forces
    // dry 1 and wet 0, and dryKill silences only the dry path.
    dryGain.setTargetValue (bypass ? 1.0f : (dryKill ? 0.0f : std::cos (mix * 1.5707964f)));
    wetGain.setTargetValue (bypass ? 0.0f : std::sin (mix * 1.5707964f));
    feedbackGain.setTargetValue (fbEff);
    // Width 1 gives direct 1 and cross 0; width 0 gives 0.5 each, which sums the channels to mono.
    widthDirect.setTargetValue ((1.0f + width) * 0.5f);
    widthCross.setTargetValue ((1.0f - width) * 0.5f);
    saturationMakeup.setTargetValue (sat ? SaturationCurves::makeupGain (drive) : 1.0f);

    // The delay in samples; for example, 450 ms at 48 kHz is 21600.
    const auto target = (float) ((double) ms * 0.001 * rate);
    // Each sample the smoothed delay moves this fraction of the way to the target.
    const auto glide = 1.0f - FollowerTimes::coefficient (FollowerTimes::delayGlide, rate);
    // Wobble depth per unit of wob is 3.5 ms slow and 0.25 ms fast; at 48 kHz and wob 1 this is
    // 168 and 12 samples.
    const auto slowDepth = (float) rate * (wob * 0.0035f);
    const auto fastDepth = (float) rate * (wob * 0.00025f);
    // Phase steps for LFOs at 0.61, 0.53, 3.7 and 4.1 Hz; left uses the first and third and right
    // the fourth and second, so the two sides drift apart.
    const double increments[4] { 0.61 / rate, 0.53 / rate, 3.7 / rate, 4.1 / rate };
    // About 0.1995 (−14 dB) for the echo limiter, and 0.891 (−1 dB) for the output ceiling.
    const auto threshold = std::pow (10.0f, -0.7f);
    const auto ceiling = std::pow (10.0f, -0.05f);
    const auto maxDistance = (float) (delayBufferSize - 4);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    auto peakLeft = 0.0f, peakRight = 0.0f, lowestGain = 1.0f;
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int j = 0; j < numSamples; ++j)
    {
        // The processor takes a NaN or infinite input sample as silence.
        const auto inL = std::isfinite (left[j]) ? left[j] : 0.0f;
        const auto inR = std::isfinite (right[j]) ? right[j] : 0.0f;

        smoothedDelayLeft = smoothedDelayLeft + (target - smoothedDelayLeft) * glide;
        smoothedDelayRight = smoothedDelayRight + (target - smoothedDelayRight) * glide;

        const auto mL = (float) std::sin (twoPi * lfoPhase[0]) * slowDepth + (float) std::sin (twoPi * lfoPhase[2]) * fastDepth;
        const auto mR = (float) std::sin (twoPi * lfoPhase[3]) * fastDepth + (float) std::sin (twoPi * lfoPhase[1]) * slowDepth;

        // Every increment is far below 1, so a single subtraction keeps each phase in [0, 1).
        for (int q = 0; q < 4; ++q)
        {
            lfoPhase[(size_t) q] += increments[q];

            if (lfoPhase[(size_t) q] >= 1.0)
                lfoPhase[(size_t) q] -= 1.0;
        }

        // The tap distance stays between 1 sample and maxDistance, whatever the wobble adds.
        const auto dL = limit (smoothedDelayLeft + mL, 1.0f, maxDistance);
        const auto dR = limit (smoothedDelayRight + mR, 1.0f, maxDistance);
        const auto tapL = readDelayLine (delayLineLeft.data(), delayBufferSize, writePosition, dL);
        const auto tapR = readDelayLine (delayLineRight.data(), delayBufferSize, writePosition, dR);

        // High-pass first, then low-pass, using channel 0 for left and 1 for right.
        const auto fL = lowPassFilter.processSample (0, highPassFilter.processSample (0, tapL));
        const auto fR = lowPassFilter.processSample (1, highPassFilter.processSample (1, tapR));

        // One makeup value per sample, shared by both channels.
        const auto m = saturationMakeup.getNextValue();
        auto wetL = applySaturation (fL) * m;
        auto wetR = applySaturation (fR) * m;

        // The limiter acts before the feedback write, so it also bounds what circulates in the
        // lines; lowestGain keeps the deepest reduction of the block for the meter.
        if (agc)
        {
            echoLimiterEnvelope = follow (std::max (std::abs (wetL), std::abs (wetR)), echoLimiterEnvelope,
                                          echoLimiterAttack, echoLimiterRelease);
            const auto g = limiterGain (echoLimiterEnvelope, threshold);
            wetL *= g;
            wetR *= g;
            lowestGain = std::min (lowestGain, g);
        }

        const auto f = feedbackGain.getNextValue();

        // The processor keeps line samples within +-1e6 against absurd host input.
        if (pingPong)
        {
            delayLineLeft[(size_t) writePosition] = limit ((inL + inR) * 0.5f + f * wetR, -1.0e6f, 1.0e6f);
            delayLineRight[(size_t) writePosition] = f * wetL;
        }
        else
        {
            delayLineLeft[(size_t) writePosition] = limit (inL + f * wetL, -1.0e6f, 1.0e6f);
            delayLineRight[(size_t) writePosition] = limit (inR + f * wetR, -1.0e6f, 1.0e6f);
        }

        // Both lines share one write position, which wraps to 0 at the buffer size.
        if (++writePosition == delayBufferSize)
            writePosition = 0;

        const auto dw = widthDirect.getNextValue();
        const auto cw = widthCross.getNextValue();
        const auto echoL = dw * wetL + cw * wetR;
        const auto echoR = dw * wetR + cw * wetL;

        // The ducker follows the input, not the echo; from an envelope of 0.25 up, k is 1, so duck
        // 0.6 scales the wet signal by 0.4.
        duckEnvelope = follow (std::max (std::abs (inL), std::abs (inR)), duckEnvelope, duckAttack, duckRelease);
        const auto k = std::min (4.0f * duckEnvelope, 1.0f);
        const auto duckGain = 1.0f - duckAmount.getNextValue() * k;

        const auto dry = dryGain.getNextValue();
        const auto wet = wetGain.getNextValue() * duckGain;
        const auto outL = dry * inL + wet * echoL;
        const auto outR = dry * inR + wet * echoR;

        outputLimiterEnvelope = follow (std::max (std::abs (outL), std::abs (outR)), outputLimiterEnvelope,
                                        outputLimiterAttack, outputLimiterRelease);
        // The output limiter aims at the ceiling, and the clamp still guarantees ±1 while its
        // envelope is catching up.
        const auto g = limiterGain (outputLimiterEnvelope, ceiling);
        left[j] = limit (g * outL, -1.0f, 1.0f);
        right[j] = limit (g * outR, -1.0f, 1.0f);

        peakLeft = std::max (peakLeft, std::abs (left[j]));
        peakRight = std::max (peakRight, std::abs (right[j]));
    }

    // Each meter decays by a factor of 0.8 per block, unless the block's peak is higher.
    meterLeft = std::max (meterLeft * 0.8f, peakLeft);
    meterRight = std::max (meterRight * 0.8f, peakRight);

    // In decibels with a floor of −60; for example, a lowest gain of 0.5 reads −6.02 dB, and 0
    // reads −60.
    if (! agc)
        gainReductionDb = 0.0f;
    else
        gainReductionDb = lowestGain > 0.0f ? std::max (20.0f * std::log10 (lowestGain), -60.0f) : -60.0f;
}
