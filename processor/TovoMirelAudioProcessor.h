#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

#include "EngineKernels.h"
#include "ParameterLayout.h"
#include "StereoStateVariableFilter.h"

// The effect object: parameters, delay engine, state block and the values it
// publishes for the editor. Only the public members cross to the editor.
class TovoMirelAudioProcessor : public juce::AudioProcessor
{
public:
    TovoMirelAudioProcessor();
    ~TovoMirelAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;

    // Published for the editor; written by the audio thread.
    std::atomic<float> meterLeft { 0.0f };
    std::atomic<float> meterRight { 0.0f };
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> hostBpm { 120.0f };
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostTimeSeconds { 0.0 };

    // Kept for the editor and saved with the state.
    std::atomic<float> uiTint { 0.0f };
    std::atomic<float> uiScale { 0.0f }; // 0: not set
    std::atomic<bool> uiNeg { false };

private:
    using LinearSmoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    float applySaturation (float x) const;

    std::vector<float> delayLineLeft;
    std::vector<float> delayLineRight;
    int writePosition = 0;
    int delayBufferSize = 0;
    double currentSampleRate = 44100.0;
    float smoothedDelayLeft = 0.0f;
    float smoothedDelayRight = 0.0f;
    std::array<double, 4> lfoPhase {};
    std::array<double, 4> lfoIncrement {};

    // Both channels at once; channel 0 is the left lane, channel 1 the right.
    StereoStateVariableFilter<StereoFilterType::highpass> highPassFilter;
    StereoStateVariableFilter<StereoFilterType::lowpass> lowPassFilter;

    float echoLimiterEnvelope = 0.0f;
    float echoLimiterAttack = 0.0f;
    float echoLimiterRelease = 0.0f;
    float outputLimiterEnvelope = 0.0f;
    float outputLimiterAttack = 0.0f;
    float outputLimiterRelease = 0.0f;

    LinearSmoothed dryGain;
    LinearSmoothed wetGain;
    LinearSmoothed feedbackGain;
    LinearSmoothed widthDirect;
    LinearSmoothed widthCross;
    LinearSmoothed saturationMakeup;
    LinearSmoothed duckAmount;

    float duckEnvelope = 0.0f;
    float duckAttack = 0.0f;
    float duckRelease = 0.0f;

    int saturationType = 0;
    bool saturationOn = true;
    float driveGain = 1.0f;
    float saturationNorm = 1.0f;

    //==============================================================================
    // Support for the audio thread's speed, beyond the engine state above.

    // The parameters' atomics, looked up by id once instead of on every block.
    struct ParameterValues
    {
        explicit ParameterValues (juce::AudioProcessorValueTreeState&);
        std::atomic<float>* time, * feedback, * lowCut, * highCut, * resonance, * heat, * wobble, * mix,
            * width, * ducking, * pingPong, * saturation, * saturationTypeIndex, * autoGain, * killDry,
            * bypass, * sync, * division;
    };

    // What one block's set-up hands to the per-sample work.
    struct BlockSettings
    {
        float targetDelay, glide, slowDepth, fastDepth, maxDistance, echoThreshold, outputCeiling;
        bool pingPong, autoGain;
        float peakLeft, peakRight, lowestEchoGain;
    };

    // A piece of a block of at most EngineKernels::maxSamples samples, worked
    // through stage by stage: the sequential recurrences in tight loops, the
    // rest over whole arrays. processEchoes does samples first to first + count
    // of the piece, a run in which no read meets a write of the same run.
    void processSamples (float* left, float* right, int numSamples, BlockSettings&) noexcept;
    void processEchoes (float* left, float* right, int first, int count, BlockSettings&) noexcept;

    ParameterValues parameterValues { apvts };

    // The curve's peak depends on these three only, so the scan reruns when one
    // changes; saturationNorm keeps its result in between.
    struct NormScan
    {
        bool valid = false, on = false;
        int type = 0;
        float driveGain = 0.0f;
    };
    NormScan lastNormScan;

    // The wobble oscillators' turns for the current sample rate.
    EngineKernels::OscillatorTurns oscillatorTurns;

    // One smoother's values over a piece. A settled smoother fills its array
    // with its target once and leaves it alone while the target stays.
    struct Ramp
    {
        alignas (64) float values[EngineKernels::maxSamples];
        bool holdsTarget = false;
        float target = 0.0f;
    };

    static void fillRamp (LinearSmoothed&, Ramp&, int first, int count) noexcept;

    // The arrays that carry a piece from one stage to the next.
    struct Scratch
    {
        static constexpr int n = EngineKernels::maxSamples;
        alignas (64) float distanceLeft[n], distanceRight[n];
        alignas (64) float echoLeft[n], echoRight[n];
        alignas (64) float inputLevel[n], duckEnvelope[n];
        alignas (64) float echoLevel[n], echoEnvelope[n];
        alignas (64) float outputLevel[n], outputEnvelope[n];
        alignas (64) float silence[n]; // the echo envelope without Auto Gain: gain 1
        Ramp makeup, feedback, direct, cross, duck, dry, wet;
    };
    Scratch scratch {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovoMirelAudioProcessor)
};
