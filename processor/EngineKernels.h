#pragma once

// Array stages of the delay engine that have no sample-to-sample dependency,
// written so that the compiler vectorises them, with the sines and curves
// taken from glibc's vector maths library where it is available. Each does
// per element what the one-sample-at-a-time engine does, operation for
// operation.
namespace EngineKernels
{
// The engine works through a host block in pieces of at most this many samples.
constexpr int maxSamples = 256;

// Cosine and sine of the angle that each of the four wobble oscillators turns
// through in i samples, for i below maxSamples: the oscillators' sines over a
// piece follow from their sine and cosine at its start by angle addition.
struct OscillatorTurns
{
    alignas (64) double cosine[4][maxSamples];
    alignas (64) double sine[4][maxSamples];
};

// increments: each oscillator's phase step in cycles per sample.
void fillTurns (OscillatorTurns& turns, const double (&increments)[4]) noexcept;

// The wobble at the start of a piece: the oscillators' sine and cosine there,
// and the depths in samples of the slow pair (0 and 1) and the fast pair (2 and 3).
struct Wobble
{
    double sine[4], cosine[4];
    float slowDepth, fastDepth;
};

// The read distances of a piece: each side's glided distance plus the left
// (0 and 2) or right (3 and 1) oscillators' swing, limited to [1, maxDistance].
void wobbledDistances (const float* glidedLeft, const float* glidedRight, const Wobble& wobble,
                       const OscillatorTurns& turns, float maxDistance,
                       float* left, float* right, int numSamples) noexcept;

// The smallest value of two arrays of numbers that are not negative.
float smallest (const float* a, const float* b, int numSamples) noexcept;

// What a line sample may hold: far above any signal, so never reached in use.
// It keeps absurdly large but finite host samples (up to 3.4e38) from
// overflowing the echo filters into infinities and then NaNs for good.
constexpr float lineLimit = 1.0e6f;

// A NaN or infinite host sample would stay in the lines, the filters and the
// envelopes for good just as well, so it enters as silence: before anything
// reads the input, a sample that is not finite becomes 0, in place. Also
// gives level[i] = max (|left[i]|, |right[i]|) for the ducking envelope.
void guardInput (float* left, float* right, float* level, int numSamples) noexcept;

// level[i] = max (|left[i]|, |right[i]|)
void stereoLevel (const float* left, const float* right, float* level, int numSamples) noexcept;

// taps[i] = readDelayLine (line, size, w, distances[i]) for the write index w
// of sample i, writeIndex + i wrapped to the line; numSamples <= size.
void readTaps (const float* line, int size, int writeIndex, const float* distances, float* taps, int numSamples) noexcept;

// out[i] = makeup[i] * (normalised curve of in[i]), as the processor's
// applySaturation evaluates it for one sample; numSamples <= maxSamples.
void saturate (const float* in, const float* makeup, float* out, int numSamples,
               bool on, int type, float driveGain, float norm) noexcept;

// What the mix of a stretch of samples reads besides the input: the saturated
// echoes, the envelopes of the echo limiter (all 0 without Auto Gain, which
// makes the gain 1) and of the ducking, and the smoothers' values, one per
// sample each.
struct MixSources
{
    const float* echoLeft, * echoRight, * echoEnvelope, * duckEnvelope;
    const float* feedback, * direct, * cross, * duck, * dry, * wet;
    float echoThreshold;
    bool pingPong;
};

// For samples first to first + numSamples: the echo limiter's gain, the
// lines' input, width, ducking and the mix of dry and echoes, which replaces
// the input in left and right; level is the mix's max (|left|, |right|) for
// the output limiter. The sources, left, right and level are indexed by
// sample, the lines from their first element to write.
void mix (const MixSources& sources, int first, int numSamples, float* left, float* right, float* level,
          float* lineLeft, float* lineRight) noexcept;

// The output limiter's gain for each envelope value and the clip to [-1, 1],
// in place; peakLeft and peakRight (not negative) grow to the largest
// magnitudes.
void limitOutput (float* left, float* right, const float* envelope, float ceiling,
                  float& peakLeft, float& peakRight, int numSamples) noexcept;
} // namespace EngineKernels
