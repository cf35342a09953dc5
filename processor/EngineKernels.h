#pragma once

// Array stages of the delay engine that have no sample-to-sample dependency,
// written so that the compiler vectorises them, with the sines and curves
// taken from glibc's vector maths library where it is available.
namespace EngineKernels
{
// The engine works through a host block in pieces of at most this many samples.
constexpr int maxSamples = 256;

// sines[i] = sin (2 pi phases[i]); phases in cycles.
void sinesOfPhases (const double* phases, double* sines, int numSamples) noexcept;

// out[i] = makeup[i] * (normalised curve of in[i]), as the processor's
// applySaturation evaluates it for one sample.
void saturate (const float* in, const float* makeup, float* out, int numSamples,
               bool on, int type, float driveGain, float norm) noexcept;
} // namespace EngineKernels
