#pragma once

#include <xmmintrin.h>

// One stereo frame in the two low lanes of an SSE register, left in lane 0 and
// right in lane 1, so that the two channels' recurrences take one instruction
// per step instead of two; or one value in lane 0. Each lane gets exactly the
// single-precision operation that the one-channel code does; what the other
// lanes hold is never read.
struct Stereo
{
    __m128 v;

    static Stereo both (float x) noexcept { return { _mm_set1_ps (x) }; }

    static Stereo load (const float* left, const float* right) noexcept
    {
        return { _mm_unpacklo_ps (_mm_load_ss (left), _mm_load_ss (right)) };
    }

    void store (float* left, float* right) const noexcept
    {
        _mm_store_ss (left, v);
        _mm_store_ss (right, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    static Stereo load (const float* value) noexcept { return { _mm_load_ss (value) }; }
    void storeLeft (float* value) const noexcept { _mm_store_ss (value, v); }
    float left() const noexcept { return _mm_cvtss_f32 (v); }

    friend Stereo operator+ (Stereo a, Stereo b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend Stereo operator- (Stereo a, Stereo b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend Stereo operator* (Stereo a, Stereo b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend Stereo operator/ (Stereo a, Stereo b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
    friend Stereo max (Stereo a, Stereo b) noexcept { return { _mm_max_ps (a.v, b.v) }; }

    // Per lane: ifGreater where a > b, else otherwise. Without a branch, since
    // which way a level goes past an envelope cannot be predicted.
    friend Stereo whereGreater (Stereo a, Stereo b, Stereo ifGreater, Stereo otherwise) noexcept
    {
        const auto mask = _mm_cmpgt_ps (a.v, b.v);
        return { _mm_or_ps (_mm_and_ps (mask, ifGreater.v), _mm_andnot_ps (mask, otherwise.v)) };
    }
};
