#pragma once

#include <juce_core/juce_core.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A sound card for the standalone program on a machine without one: an ALSA
// device, defined in the test home's .asoundrc, whose capture reads from one
// named pipe and whose playback writes to another (ALSA's file plugin over its
// null device, behind a plug that fixes the format to stereo floats at 48 kHz).
// The null device keeps no time, so this side keeps the card's clock: a thread
// writes the input as the periods fall due (an impulse each second), the
// program's audio thread waits on it as on a card, and all that comes out is
// kept. It must run until the program has ended, which stops its audio thread
// in the middle of a read.
//
// The input stays whole: while the program does not read, the card's clock
// waits with it, so a program held up by a busy machine hears its input late
// rather than with a piece missing, and the impulses stay a second apart in
// what comes out.
class PipeSoundCard : private juce::Thread
{
public:
    static constexpr int rate = 48000, period = 512;
    static constexpr const char* name = "Tovo Test Pipe Card";

    explicit PipeSoundCard (const juce::File& home)
        : juce::Thread ("pipe sound card"),
          input (home.getChildFile ("card-in.pipe")),
          output (home.getChildFile ("card-out.pipe"))
    {
        mkfifo (input.getFullPathName().toRawUTF8(), 0600);
        mkfifo (output.getFullPathName().toRawUTF8(), 0600);

        // Held open both ways, so that neither the program's opens nor this
        // side's writes and reads ever wait for the other end.
        inputFd = open (input.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);
        outputFd = open (output.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);

        const auto plugOver = [] (const juce::String& file)
        {
            return "type plug slave { pcm { type file slave.pcm \"null\" " + file + " format \"raw\" } format FLOAT_LE rate "
                   + juce::String (rate) + " channels 2 }";
        };

        home.getChildFile (".asoundrc")
            .replaceWithText ("pcm.tovomirel_pipes {\n"
                              "    type asym\n"
                              "    playback.pcm { " + plugOver ("file \"" + output.getFullPathName() + "\"") + " }\n"
                              "    capture.pcm { " + plugOver ("file \"/dev/null\" infile \"" + input.getFullPathName() + "\"") + " }\n"
                              "    hint { show on description \"" + name + "\" }\n"
                              "}\n");
        startThread();
    }

    ~PipeSoundCard() override
    {
        stopThread (5000);
        close (inputFd);
        close (outputFd);
    }

    bool isOpen() const  { return inputFd >= 0 && outputFd >= 0; }

    // The standalone program's settings that choose this card, with the input
    // let through (JUCE's standalone mutes it unless told otherwise).
    static std::unique_ptr<juce::XmlElement> standaloneSettings()
    {
        return juce::parseXML ("<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\""
                               + juce::String (name) + "\" audioInputDeviceName=\"" + name + "\" audioDeviceRate=\"" + juce::String (rate)
                               + "\" audioDeviceBufferSize=\"" + juce::String (period)
                               + "\"/></VALUE><VALUE name=\"shouldMuteInput\" val=\"0\"/></PROPERTIES>");
    }

    // Forgets what came out so far, but for a frame that a read ended inside
    // of, so that what follows stays in step.
    void clearOutput()
    {
        std::scoped_lock lock (mutex);
        received.erase (received.begin(), received.end() - (long) (received.size() % frameBytes));
    }

    bool impulseCameOut() const
    {
        std::scoped_lock lock (mutex);
        return impulseFrom (0) < framesReceived();
    }

    // The delay, in ms, from the first impulse that came out to the loudest
    // sound that followed it before the next impulse, once that has come out.
    std::optional<double> echoAfterFirstImpulseMs() const
    {
        std::scoped_lock lock (mutex);
        const auto impulse = impulseFrom (0);
        const auto afterIt = impulse + rate / 100;
        const auto next = impulseFrom (afterIt);

        if (next >= framesReceived())
            return std::nullopt;

        int loudest = afterIt;

        for (int f = afterIt; f < next; ++f)
            if (level (f) > level (loudest))
                loudest = f;

        return (loudest - impulse) * 1000.0 / rate;
    }

private:
    static constexpr int frameBytes = 2 * (int) sizeof (float);
    static_assert (period * frameBytes <= PIPE_BUF, "a period must go into the pipe whole or not at all");

    // Callers hold the mutex.
    int framesReceived() const  { return (int) (received.size() / frameBytes); }

    float level (int frame) const
    {
        float sample[2];
        std::memcpy (sample, received.data() + (size_t) frame * frameBytes, sizeof (sample));
        return std::abs (sample[0]) + std::abs (sample[1]);
    }

    // The first frame from the given one on that is loud enough to be an
    // impulse (its echoes are quieter); none came out when it is not below
    // framesReceived().
    int impulseFrom (int frame) const
    {
        while (frame < framesReceived() && level (frame) < 0.3f)
            ++frame;

        return frame;
    }

    void run() override
    {
        auto clockStart = juce::Time::getMillisecondCounterHiRes();
        long written = 0;
        std::vector<float> block ((size_t) period * 2);
        char incoming[65536];

        while (! threadShouldExit())
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto due = (long) ((now - clockStart) * 0.001 * rate);

            // One period per write: the program reads whole periods. A full
            // pipe means the program is not listening, and the clock waits.
            for (; written + period <= due; written += period)
            {
                for (int i = 0; i < period; ++i)
                    block[(size_t) i * 2] = block[(size_t) i * 2 + 1] = (written + i) % rate == 100 ? 0.5f : 0.0f;

                if (write (inputFd, block.data(), block.size() * sizeof (float)) < 0)
                {
                    clockStart = now - (double) written * 1000.0 / rate;
                    break;
                }
            }

            for (;;)
            {
                const auto got = read (outputFd, incoming, sizeof (incoming));

                if (got <= 0)
                    break;

                std::scoped_lock lock (mutex);
                received.insert (received.end(), incoming, incoming + got);
            }

            wait (5);
        }
    }

    const juce::File input, output;
    int inputFd = -1, outputFd = -1;
    mutable std::mutex mutex;
    std::vector<char> received; // stereo floats, as bytes: a read may end inside one
};
