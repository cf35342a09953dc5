#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <optional>
#include <vector>

// The engine written out plainly, one sample at a time, exactly as the delay's
// behaviour is defined. It reads the same parameters as the processor, so the
// processor's fast path can be compared with it sample by sample, and the
// benchmark uses it as the baseline. The line read and the saturation curves
// are the processor's own, tested on their own.
class ReferenceEngine
{
public:
    explicit ReferenceEngine (const juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int samplesPerBlock);
    void process (juce::AudioBuffer<float>& buffer,
                  int numInputChannels = 2,
                  const std::optional<juce::AudioPlayHead::PositionInfo>& position = std::nullopt);

    float meterLeft = 0.0f, meterRight = 0.0f, gainReductionDb = 0.0f, hostBpm = 120.0f;
    bool hostPlaying = false;
    double hostTimeSeconds = 0.0;

private:
    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    float read (const char* id) const;
    float applySaturation (float x) const;

    const juce::AudioProcessorValueTreeState& parameters;

    std::vector<float> delayLineLeft, delayLineRight;
    int writePosition = 0, delayBufferSize = 0;
    double currentSampleRate = 44100.0;
    float smoothedDelayLeft = 0.0f, smoothedDelayRight = 0.0f;
    std::array<double, 4> lfoPhase {};
    juce::dsp::StateVariableTPTFilter<float> highPassFilter, lowPassFilter;
    float echoLimiterEnvelope = 0.0f, echoLimiterAttack = 0.0f, echoLimiterRelease = 0.0f;
    float outputLimiterEnvelope = 0.0f, outputLimiterAttack = 0.0f, outputLimiterRelease = 0.0f;
    Smoothed dryGain, wetGain, feedbackGain, widthDirect, widthCross, saturationMakeup, duckAmount;
    float duckEnvelope = 0.0f, duckAttack = 0.0f, duckRelease = 0.0f;
    int saturationType = 0;
    bool saturationOn = true;
    float driveGain = 1.0f, saturationNorm = 1.0f;
};
