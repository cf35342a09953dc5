/*
 * Tests that processBlock neither allocates nor locks, by replacing the global operator new and
 * delete, the C allocator entry points and four pthread lock calls with versions that bump shared
 * atomic counters. Counting is switched per thread through a thread_local flag, so only the thread
 * that opened a CountingScope is measured. The first test checks that the counters really see a
 * new, a malloc, a std::mutex lock and a juce::CriticalSection lock. The second drives
 * processBlock through every on/off pattern of six switches, many block sizes, and both stereo and
 * mono-in layouts, and asserts zero of each.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

// processBlock must neither allocate nor lock. This program replaces the global
// operator new and delete, interposes the C allocator and the pthread lock
// calls, and counts what the audio-processing thread asks for while counting
// is on.
namespace
{
// thread_local, so allocations made by any other thread while a test runs are never counted.
thread_local bool counting = false;
// Shared by all threads and zeroed only by CountingScope, so a count read after a scope covers
// just that scope.
std::atomic<int> allocations { 0 }, locks { 0 };

void noteAllocation() noexcept
{
    if (counting)
        allocations.fetch_add (1);
}

void noteLock() noexcept
{
    if (counting)
        locks.fetch_add (1);
}

// dlsym with RTLD_NEXT finds the next definition in the search order, which is the library's own
// function behind the override in this program.
template <typename Function>
Function realFunction (const char* name) noexcept
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

// Zeroes both counters before turning counting on, so the scope starts from nothing; the
// destructor turns counting off when the scope ends.
struct CountingScope
{
    CountingScope()
    {
        allocations = 0;
        locks = 0;
        counting = true;
    }

    ~CountingScope() { counting = false; }
};
} // namespace

extern "C"
{
// glibc's internal allocator entry points; calling them directly lets the overrides reach the real
// allocator without calling themselves again.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

// Each allocator override counts one request and then forwards it unchanged.
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

// Served through memalign, so it is counted once, like the others.
void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

// Reports ENOMEM when the aligned request returns null, and 0 otherwise.
int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}

// Releasing memory is forwarded but not counted; only requests are counted.
void free (void* p)
{
    __libc_free (p);
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteLock();
    // The real function is looked up once, on the first call, and the pointer is kept in a
    // function-local static.
    static const auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    return real (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    noteLock();
    static const auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
    return real (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    noteLock();
    static const auto real = realFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    return real (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    noteLock();
    static const auto real = realFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    return real (l);
}
}

// Counts one allocation and asks for at least one byte, because a zero-size new must still return
// a distinct non-null pointer; throws bad_alloc when the allocator returns null.
void* operator new (std::size_t size)
{
    noteAllocation();

    if (auto* p = __libc_malloc (size > 0 ? size : 1))
        return p;

    throw std::bad_alloc();
}

// Routes through the scalar operator new, so an array request is counted exactly once.
void* operator new[] (std::size_t size) { return operator new (size); }
// Every delete form frees through __libc_free, matching the __libc_malloc used by operator new.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }

namespace
{
using namespace EngineTest;

// Returns whatever position the test stored; an empty Optional means the host reports no position.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

// The scope closes before delete and free run, so only the four operations inside it can be
// counted.
TEST (RealTimeSafety, TheCountersSeeAllocationsAndLocks)
{
    std::mutex mutex;
    int* p = nullptr;
    void* q = nullptr;

    {
        CountingScope scope;
        p = new int (3);
        q = std::malloc (16);
        const std::lock_guard<std::mutex> lock (mutex);
        const juce::CriticalSection section;
        const juce::ScopedLock sectionLock (section);
    }

    delete p;
    std::free (q);
    // Two allocations (new int and malloc) and two locks (lock_guard and ScopedLock) are expected.
    EXPECT_EQ (allocations.load(), 2);
    EXPECT_EQ (locks.load(), 2);
}

TEST (RealTimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    // Sizes from 1 up to the buffer's 4096, including odd ones and ones on both sides of 256 and
    // of the 512 given to prepareToPlay.
    const int blockSizes[] { 1, 2, 3, 17, 255, 256, 257, 480, 512, 1000, 2048, 4096 };
    // Six switches, so the 64 values of combination enumerate every on/off pattern bit by bit; for
    // example, 5 (binary 000101) turns on pingpong and agc and turns off the rest.
    const char* switches[] { ParameterIds::pingpong, ParameterIds::sat, ParameterIds::agc,
                             ParameterIds::dryKill, ParameterIds::bypass, ParameterIds::sync };

    FakePlayHead head;
    head.position.emplace();
    head.position->setBpm (133.0);
    head.position->setIsPlaying (true);
    head.position->setTimeInSeconds (1.5);

    std::mt19937 random (3);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 4096);

    // The stereo pass has a play head at 133 BPM and runs at 44.1 kHz; the mono pass has a
    // mono-in, stereo-out layout, no play head and runs at 96 kHz.
    for (auto mono : { false, true })
    {
        TovoMirelAudioProcessor processor;

        if (mono)
        {
            ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } }));
        }

        processor.setPlayHead (mono ? nullptr : &head);
        processor.prepareToPlay (mono ? 96000.0 : 44100.0, 512);

        for (int combination = 0; combination < 64; ++combination)
        {
            for (int s = 0; s < 6; ++s)
                setParameter (processor, switches[s], (combination >> s) & 1 ? 1.0f : 0.0f);

            // Settings vary with combination: satType cycles 0 to 2, drive steps by quarters from
            // 0 to 1, time alternates between 20 and 2000 ms, and div cycles 0 to 7.
            applySettings (processor, { { ParameterIds::satType, (float) (combination % 3) },
                                        { ParameterIds::drive, (float) (combination % 5) * 0.25f },
                                        { ParameterIds::wob, (combination & 8) ? 1.0f : 0.0f },
                                        { ParameterIds::duck, 0.6f },
                                        { ParameterIds::time, combination % 2 == 0 ? 20.0f : 2000.0f },
                                        { ParameterIds::div, (float) (combination % 8) },
                                        { ParameterIds::fb, 1.1f }, { ParameterIds::res, 14.0f } });

            for (auto n : blockSizes)
            {
                fillNoise (buffer, random, 1.0f);
                // The block refers to the buffer's own channel data for n samples, and it is built
                // before counting starts, so its setup is not measured.
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);

                CountingScope scope;
                processor.processBlock (block, midi);
                // Counting stops before the assertions, so nothing they do while building a
                // failure message is counted.
                counting = false;
                ASSERT_EQ (allocations.load(), 0) << "block of " << n << ", switches " << combination << (mono ? ", mono" : "");
                ASSERT_EQ (locks.load(), 0) << "block of " << n << ", switches " << combination << (mono ? ", mono" : "");
            }
        }
    }
}
} // namespace
