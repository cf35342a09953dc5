/*
 * Computes the delay engine's per-piece array stages as loops the compiler can vectorise: wobbled
 * read distances, delay-line taps, input guarding and stereo level, echo saturation, the dry and
 * echo mix, and the output limiter. Each kernel reads and writes plain arrays of numSamples values
 * and keeps no state of its own. The engine chains them by passing one stage's output arrays, such
 * as level, taps or the line inputs, to a later stage. fillTurns builds angle tables once for a
 * set of oscillator increments, and wobbledDistances combines them with each piece's starting
 * phases.
 */
#include "EngineKernels.h"

#include "DelayLineRead.h"
#include "SaturationCurves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// With -fopenmp-simd these declarations let the compiler call glibc's vector
// variants (libmvec) inside the simd loops below; the scalar functions are the
// same ones under other names.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__GLIBC__)
extern "C"
{
 #pragma omp declare simd notinbranch
    float tovomirelTanhf (float) noexcept __asm__ ("tanhf");
 #pragma omp declare simd notinbranch
    float tovomirelExpf (float) noexcept __asm__ ("expf");
}
 // One copy per instruction set, picked when the library loads. Not under
 // ThreadSanitizer: it instruments the picking function, which the loader
 // runs before the sanitizer's runtime has started.
 #if defined(__SANITIZE_THREAD__)
  #define TOVOMIREL_CLONES
 #else
  #define TOVOMIREL_CLONES __attribute__ ((target_clones ("avx512f", "avx2", "default")))
 #endif
#else
 #define TOVOMIREL_CLONES
// Without the vector declarations the same curves come from std::tanh and std::exp, so saturate
// computes the same values either way.
static inline float tovomirelTanhf (float x) noexcept { return std::tanh (x); }
static inline float tovomirelExpf (float x) noexcept { return std::exp (x); }
#endif

namespace
{
// Floats that are not negative order as their bit patterns do as integers,
// so their smallest and largest come from integer reductions, which
// vectorise, where a floating comparison would leave a branch.
std::int32_t bitsOf (float x) noexcept
{
    // Copying bytes reinterprets the float without breaking the aliasing rules, as a pointer cast
    // would.
    std::int32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

float floatOf (std::int32_t bits) noexcept
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}
} // namespace

namespace EngineKernels
{
// Each entry is computed from i times the increment directly rather than by repeated addition, so
// no rounding builds up along the table. For example, an increment of 0.001 cycles per sample
// gives a quarter turn at i = 250, with cosine 0 and sine 1.
void fillTurns (OscillatorTurns& turns, const double (&increments)[4]) noexcept
{
    constexpr auto twoPi = 6.283185307179586476925286766559;

    for (int q = 0; q < 4; ++q)
    {
        for (int i = 0; i < maxSamples; ++i)
        {
            const auto angle = twoPi * ((double) i * increments[q]);
            turns.cosine[q][i] = std::cos (angle);
            turns.sine[q][i] = std::sin (angle);
        }
    }
}

// The oscillators' start phases are rotated by the turn for each sample. The sums run in double,
// and only the resulting sines are cast to float before being scaled by depth. turns must hold the
// increments the Wobble's oscillators advance by. numSamples may not exceed maxSamples, the length
// of the tables.
TOVOMIREL_CLONES void wobbledDistances (const float* glidedLeft, const float* glidedRight, const Wobble& wobble,
                                        const OscillatorTurns& turns, float maxDistance,
                                        float* left, float* right, int numSamples) noexcept
{
    const auto slow = wobble.slowDepth, fast = wobble.fastDepth;
    const double s0 = wobble.sine[0], s1 = wobble.sine[1], s2 = wobble.sine[2], s3 = wobble.sine[3];
    const double c0 = wobble.cosine[0], c1 = wobble.cosine[1], c2 = wobble.cosine[2], c3 = wobble.cosine[3];

   #pragma omp simd
    for (int i = 0; i < numSamples; ++i)
    {
        // sin (a + b) = sin a cos b + cos a sin b
        const auto sine0 = s0 * turns.cosine[0][i] + c0 * turns.sine[0][i];
        const auto sine1 = s1 * turns.cosine[1][i] + c1 * turns.sine[1][i];
        const auto sine2 = s2 * turns.cosine[2][i] + c2 * turns.sine[2][i];
        const auto sine3 = s3 * turns.cosine[3][i] + c3 * turns.sine[3][i];
        const auto l = glidedLeft[i] + ((float) sine0 * slow + (float) sine2 * fast);
        const auto r = glidedRight[i] + ((float) sine3 * fast + (float) sine1 * slow);
        // The clamp is written as selects so that the loop stays branch-free. For example, glided
        // 2.0 with sine0 = -1, slow depth 1.5 and no fast swing gives 0.5, which is raised to 1.
        left[i] = l < 1.0f ? 1.0f : (l > maxDistance ? maxDistance : l);
        right[i] = r < 1.0f ? 1.0f : (r > maxDistance ? maxDistance : r);
    }
}

// With no samples the loop runs zero times and the result is the largest finite float, the
// starting value. For inputs that are not negative, 0.5 < 2.0 holds for their bit patterns as
// integers too.
TOVOMIREL_CLONES float smallest (const float* a, const float* b, int numSamples) noexcept
{
    auto m = bitsOf (std::numeric_limits<float>::max());

   #pragma omp simd reduction(min:m)
    for (int i = 0; i < numSamples; ++i)
        m = std::min (m, std::min (bitsOf (a[i]), bitsOf (b[i])));

    return floatOf (m);
}

// Works in groups of 16 samples. First, each sample's wrapped write index and circularPosition
// give an index and a fraction into the line. Then the group is tested for forming one contiguous
// run, which can be read with plain loads. Samples left over after the last whole group go through
// readDelayLine one at a time.
TOVOMIREL_CLONES void readTaps (const float* line, int size, int writeIndex, const float* distances, float* taps, int numSamples) noexcept
{
    // The elements read by neighbouring samples follow one another, unless the
    // distance crosses a whole sample or the reads meet the line's end: such
    // groups are read with plain loads instead of one gather per element.
    constexpr int group = 16;
    int i = 0;

    for (; i + group <= numSamples; i += group)
    {
        alignas (64) int index[group];
        alignas (64) float fraction[group];

       #pragma omp simd
        for (int k = 0; k < group; ++k)
        {
            // A single subtraction wraps the index while writeIndex lies in [0, size) and
            // numSamples <= size.
            const auto w = writeIndex + i + k >= size ? writeIndex + i + k - size : writeIndex + i + k;
            const auto at = circularPosition (size, w, distances[i + k]);
            index[k] = at.index;
            fraction[k] = at.fraction;
        }

        int apart = 0;

       #pragma omp simd reduction(|:apart)
        for (int k = 0; k < group; ++k)
            apart |= index[k] - k - index[0];

        // The last sample reads from[group], so index[0] + group must still lie inside the line
        // for this path to need no wrap.
        if (apart == 0 && index[0] + group < size)
        {
            const auto* from = line + index[0];

           #pragma omp simd
            for (int k = 0; k < group; ++k)
                taps[i + k] = from[k] + (from[k + 1] - from[k]) * fraction[k];
        }
        else
        {
           #pragma omp simd
            for (int k = 0; k < group; ++k)
            {
                // The neighbour of the line's last element is element 0.
                const auto next = index[k] + 1 >= size ? index[k] + 1 - size : index[k] + 1;
                taps[i + k] = line[index[k]] + (line[next] - line[index[k]]) * fraction[k];
            }
        }
    }

   #pragma omp simd
    // These are the samples past the last whole group. With 100 samples, six groups cover 96 and
    // this loop reads the last 4.
    for (int j = i; j < numSamples; ++j)
    {
        const auto w = writeIndex + j >= size ? writeIndex + j - size : writeIndex + j;
        taps[j] = readDelayLine (line, size, w, distances[j]);
    }
}

// abs(x) <= largest is false for infinities, and also for NaN, because every comparison with NaN
// is false. Both therefore become 0, while every finite value passes unchanged.
TOVOMIREL_CLONES void guardInput (float* left, float* right, float* level, int numSamples) noexcept
{
    constexpr auto largest = std::numeric_limits<float>::max();

   #pragma omp simd
    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = std::abs (left[i]) <= largest ? left[i] : 0.0f;
        const auto r = std::abs (right[i]) <= largest ? right[i] : 0.0f;
        left[i] = l;
        right[i] = r;
        level[i] = std::max (std::abs (l), std::abs (r));
    }
}

TOVOMIREL_CLONES void stereoLevel (const float* left, const float* right, float* level, int numSamples) noexcept
{
   #pragma omp simd
    for (int i = 0; i < numSamples; ++i)
        level[i] = std::max (std::abs (left[i]), std::abs (right[i]));
}

// Calls and selects in one loop keep GCC from vectorising it, so the curve is
// evaluated in passes: clamp and argument, the library function, the rest.
TOVOMIREL_CLONES void saturate (const float* in, const float* makeup, float* out, int numSamples,
                                bool on, int type, float k, float norm) noexcept
{
    // Both scratch arrays hold maxSamples floats on the stack, which is why numSamples may not
    // exceed maxSamples.
    alignas (64) float xc[maxSamples];
    alignas (64) float t[maxSamples];

   #pragma omp simd
    for (int i = 0; i < numSamples; ++i)
        xc[i] = SaturationCurves::clampUnit (in[i]);

    // With saturation off, the clamped input is only scaled by makeup and not divided by norm, as
    // in applySaturation's off branch.
    if (! on)
    {
       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            out[i] = xc[i] * makeup[i];
    }
    else if (type == SaturationCurves::tape)
    {
       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            t[i] = tovomirelTanhf (k * xc[i]);

       #pragma omp simd
        // The curve's value is divided by norm and then multiplied by makeup, in that order.
        for (int i = 0; i < numSamples; ++i)
            out[i] = t[i] / norm * makeup[i];
    }
    else if (type == SaturationCurves::tube)
    {
       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            t[i] = SaturationCurves::tubeArgument (xc[i], k);

       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            t[i] = tovomirelTanhf (t[i]);

       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            out[i] = SaturationCurves::tubeShape (xc[i], t[i], k) / norm * makeup[i];
    }
    else
    {
       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            t[i] = SaturationCurves::fuzzArgument (xc[i], k);

       #pragma omp simd
        // fuzzArgument is never positive, so t lies in [0, 1].
        for (int i = 0; i < numSamples; ++i)
            t[i] = tovomirelExpf (t[i]);

       #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
            out[i] = SaturationCurves::fuzzShape (xc[i], t[i]) / norm * makeup[i];
    }
}

namespace
{
// For example, 3e7 becomes 1e6, and -2e6 becomes -1e6.
float limitLine (float x) noexcept
{
    return x < -lineLimit ? -lineLimit : (x > lineLimit ? lineLimit : x);
}

// The mix for one feedback mode: each loop holds no branch, so that it vectorises.
template <bool pingPong>
TOVOMIREL_CLONES void mixSamples (const MixSources& m, int numSamples, float* left, float* right, float* level,
                                  float* lineLeft, float* lineRight) noexcept
{
    const auto theta = m.echoThreshold;

   #pragma omp simd
    for (int i = 0; i < numSamples; ++i)
    {
        const auto envelope = m.echoEnvelope[i];
        // g is 1 while the envelope is at or below theta; above that, g scales the echo down to
        // the threshold. For example, theta 0.5 with envelope 2 gives 0.25.
        const auto g = theta / (envelope > theta ? envelope : theta);
        const auto wetL = m.echoLeft[i] * g, wetR = m.echoRight[i] * g;
        const auto inL = left[i], inR = right[i], f = m.feedback[i];

        if constexpr (pingPong)
        {
            // The left line takes the mono input plus the right echo, and the right line takes
            // only the left echo, so each echo crosses to the other side.
            lineLeft[i] = limitLine ((inL + inR) * 0.5f + f * wetR);
            lineRight[i] = f * wetL;
        }
        else
        {
            // Each side's line takes its own input plus its own echo.
            lineLeft[i] = limitLine (inL + f * wetL);
            lineRight[i] = limitLine (inR + f * wetR);
        }

        // cross feeds each echo into the opposite channel, and direct keeps it on its own side.
        const auto echoL = m.direct[i] * wetL + m.cross[i] * wetR;
        const auto echoR = m.direct[i] * wetR + m.cross[i] * wetL;
        // k reaches 1 once the duck envelope is 0.25. For example, duck 0.6 with an envelope of
        // 0.1 gives k = 0.4, and the wet level is scaled by 0.76.
        const auto k = std::min (4.0f * m.duckEnvelope[i], 1.0f);
        const auto wet = m.wet[i] * (1.0f - m.duck[i] * k);
        const auto outL = m.dry[i] * inL + wet * echoL;
        const auto outR = m.dry[i] * inR + wet * echoR;
        left[i] = outL;
        right[i] = outR;
        level[i] = std::max (std::abs (outL), std::abs (outR));
    }
}
} // namespace

// Copies the sources and advances every per-sample pointer by first, so that mixSamples indexes
// from 0. left, right and level are offset by first in the same way, but the line buffers are not,
// because they start at their first element to write. pingPong picks a template instance once per
// call, which keeps that branch out of the loop.
TOVOMIREL_CLONES void mix (const MixSources& sources, int first, int numSamples, float* left, float* right, float* level,
                           float* lineLeft, float* lineRight) noexcept
{
    auto m = sources;

    for (auto* p : { &m.echoLeft, &m.echoRight, &m.echoEnvelope, &m.duckEnvelope, &m.feedback, &m.direct, &m.cross, &m.duck, &m.dry, &m.wet })
        *p += first;

    if (m.pingPong)
        mixSamples<true> (m, numSamples, left + first, right + first, level + first, lineLeft, lineRight);
    else
        mixSamples<false> (m, numSamples, left + first, right + first, level + first, lineLeft, lineRight);
}

// The gain brings samples whose envelope exceeds the ceiling down to it, and the clip catches
// anything left over. For example, ceiling 0.9, envelope 1.8 and sample 1.6 give g = 0.5 and an
// output of 0.8. Peaks are carried as bit patterns, seeded from the incoming values, so the
// running maximum is an integer reduction.
TOVOMIREL_CLONES void limitOutput (float* left, float* right, const float* envelope, float ceiling,
                                   float& peakLeft, float& peakRight, int numSamples) noexcept
{
    auto peakL = bitsOf (peakLeft), peakR = bitsOf (peakRight);

   #pragma omp simd reduction(max:peakL, peakR)
    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = ceiling / (envelope[i] > ceiling ? envelope[i] : ceiling);
        const auto yL = g * left[i], yR = g * right[i];
        left[i] = yL < -1.0f ? -1.0f : (yL > 1.0f ? 1.0f : yL);
        right[i] = yR < -1.0f ? -1.0f : (yR > 1.0f ? 1.0f : yR);
        peakL = std::max (peakL, bitsOf (std::abs (left[i])));
        peakR = std::max (peakR, bitsOf (std::abs (right[i])));
    }

    peakLeft = floatOf (peakL);
    peakRight = floatOf (peakR);
}
} // namespace EngineKernels
