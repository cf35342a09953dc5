#include "EngineKernels.h"

#include <algorithm>
#include <cmath>

// With -fopenmp-simd these declarations let the compiler call glibc's vector
// variants (libmvec) inside the simd loops below; the scalar functions are the
// same ones under other names.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__GLIBC__)
 #define TOVOMIREL_VECTOR_MATHS 1
extern "C"
{
 #pragma omp declare simd notinbranch
    double tovomirelSin (double) noexcept __asm__ ("sin");
 #pragma omp declare simd notinbranch
    float tovomirelTanhf (float) noexcept __asm__ ("tanhf");
 #pragma omp declare simd notinbranch
    float tovomirelExpf (float) noexcept __asm__ ("expf");
}
 // One copy per instruction set, picked when the library loads.
 #define TOVOMIREL_CLONES __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#else
 #define TOVOMIREL_VECTOR_MATHS 0
 #define TOVOMIREL_CLONES
static inline double tovomirelSin (double x) noexcept { return std::sin (x); }
static inline float tovomirelTanhf (float x) noexcept { return std::tanh (x); }
static inline float tovomirelExpf (float x) noexcept { return std::exp (x); }
#endif

namespace EngineKernels
{
TOVOMIREL_CLONES void sinesOfPhases (const double* phases, double* sines, int numSamples) noexcept
{
    constexpr auto twoPi = 6.283185307179586476925286766559;

   #pragma omp simd
    for (int i = 0; i < numSamples; ++i)
        sines[i] = tovomirelSin (twoPi * phases[i]);
}

// Calls and selects in one loop keep GCC from vectorising it, so the curve is
// evaluated in passes: clamp and argument, the library function, the rest.
TOVOMIREL_CLONES void saturate (const float* in, const float* makeup, float* out, int numSamples,
                                bool on, int type, float k, float norm) noexcept
{
    alignas (64) float xc[maxSamples];
    alignas (64) float t[maxSamples];

   #pragma omp simd
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = in[i];
        xc[i] = x < -1.0f ? -1.0f : (1.0f < x ? 1.0f : x);
    }

    if (! on)
    {
       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            out[i] = xc[i] * makeup[i];
    }
    else if (type == 0)
    {
       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            t[i] = tovomirelTanhf (k * xc[i]);

       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            out[i] = t[i] / norm * makeup[i];
    }
    else if (type == 1)
    {
        const auto negativeDrive = k * 0.55f;
        const auto evenTerm = (k - 1.0f) * 0.02f / 14.0f;

       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            t[i] = (xc[i] >= 0.0f ? k : negativeDrive) * xc[i];

       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            t[i] = tovomirelTanhf (t[i]);

       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
        {
            const auto y = xc[i] >= 0.0f ? t[i] : t[i] * 0.85f + evenTerm * xc[i] * xc[i];
            out[i] = y / norm * makeup[i];
        }
    }
    else
    {
        const auto fuzzDrive = k * 1.6f;

       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            t[i] = -std::abs (fuzzDrive * xc[i]);

       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            t[i] = tovomirelExpf (t[i]);

       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
        {
            const auto s = xc[i] < 0.0f ? -1.0f : 1.0f;
            const auto y = s * (1.0f - t[i]);
            out[i] = (y < -0.8f ? -0.8f : (0.8f < y ? 0.8f : y)) / 0.8f / norm * makeup[i];
        }
    }
}
} // namespace EngineKernels
