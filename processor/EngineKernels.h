#pragma once

// Array stages of the delay engine that have no sample-to-sample dependency,
// written so that the compiler vectorises them, with the sines and curves
// taken from glibc's vector maths library where it is available.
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

// The read distances of a piece: the glided distance plus the left (0 and 2)
// or right (3 and 1) oscillators' swing, limited to [1, maxDistance].
void wobbledDistances (const float* glided, const Wobble& wobble, const OscillatorTurns& turns, float maxDistance,
                       float* left, float* right, int numSamples) noexcept;

// taps[i] = readCircular (line, size, w, distances[i]) for the write index w
// of sample i, writeIndex + i wrapped to the line; numSamples <= size.
void readTaps (const float* line, int size, int writeIndex, const float* distances, float* taps, int numSamples) noexcept;

// out[i] = makeup[i] * (normalised curve of in[i]), as the processor's
// applySaturation evaluates it for one sample; up to both channels of a
// piece, numSamples <= 2 * maxSamples.
void saturate (const float* in, const float* makeup, float* out, int numSamples,
               bool on, int type, float driveGain, float norm) noexcept;
} // namespace EngineKernels
