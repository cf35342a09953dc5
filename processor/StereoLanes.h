#pragma once

#include <emmintrin.h>

#include <cstring>
#include <limits>

// One stereo frame in the two low lanes of an SSE register, left in lane 0 and
// right in lane 1, so that the two channels' recurrences take one instruction
// per step instead of two. Each lane gets exactly the single-precision
// operation that the one-channel code does; what the upper lanes hold is
// never read.
struct Stereo
{
    __m128 v;

    static Stereo of (float left, float right) noexcept { return { _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right)) }; }
    static Stereo both (float x) noexcept { return { _mm_set1_ps (x) }; }
    static Stereo load (const float* left, const float* right) noexcept { return { _mm_unpacklo_ps (_mm_load_ss (left), _mm_load_ss (right)) }; }

    // Two neighbouring floats, such as one sample of a ramp stored twice:
    // one load and no shuffle.
    static Stereo loadPair (const float* pair) noexcept
    {
        double both;
        std::memcpy (&both, pair, sizeof both);
        return { _mm_castpd_ps (_mm_set_sd (both)) };
    }

    void storePair (float* pair) const noexcept
    {
        const auto both = _mm_cvtsd_f64 (_mm_castps_pd (v));
        std::memcpy (pair, &both, sizeof both);
    }

    void store (float* left, float* right) const noexcept
    {
        _mm_store_ss (left, v);
        _mm_store_ss (right, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    float left() const noexcept { return _mm_cvtss_f32 (v); }

    // Left and right exchanged.
    Stereo swapped() const noexcept { return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 2, 0, 1)) }; }

    // The left lane, with 0 in the right one.
    Stereo leftOnly() const noexcept { return { _mm_move_ss (_mm_setzero_ps(), v) }; }

    Stereo magnitude() const noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), v) }; }

    // The larger of the two lanes, in both.
    Stereo larger() const noexcept { return { _mm_max_ps (v, swapped().v) }; }

    friend Stereo operator+ (Stereo a, Stereo b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend Stereo operator- (Stereo a, Stereo b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend Stereo operator* (Stereo a, Stereo b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend Stereo operator/ (Stereo a, Stereo b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

    friend Stereo min (Stereo a, Stereo b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
    friend Stereo max (Stereo a, Stereo b) noexcept { return { _mm_max_ps (a.v, b.v) }; }

    // x below low gives low, else above high gives high.
    friend Stereo limit (Stereo x, Stereo low, Stereo high) noexcept { return max (min (x, high), low); }

    // Per lane: ifGreater where a > b, else otherwise. Without a branch, since
    // which way a level goes past an envelope cannot be predicted.
    friend Stereo whereGreater (Stereo a, Stereo b, Stereo ifGreater, Stereo otherwise) noexcept
    {
        const auto mask = _mm_cmpgt_ps (a.v, b.v);
        return { _mm_or_ps (_mm_and_ps (mask, ifGreater.v), _mm_andnot_ps (mask, otherwise.v)) };
    }

    // Per lane: x where it is finite, else 0.
    friend Stereo finiteOrSilence (Stereo x) noexcept
    {
        return { _mm_and_ps (_mm_cmple_ps (x.magnitude().v, _mm_set1_ps (std::numeric_limits<float>::max())), x.v) };
    }
};
