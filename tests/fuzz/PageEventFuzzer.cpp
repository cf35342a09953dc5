// libFuzzer target: arbitrary payloads for the page's events, handed to the
// listeners that a real editor registers on its browser view, never crash or
// hang, never leave a parameter outside its range or send the page a number
// it cannot read, and never write a file outside the presets folder (deleted
// presets go to the trash, the window scale to the settings file).
//
// An input is one event per line, as the bridge carries them: the first byte
// picks the event (its value modulo the number of events, the ids in name
// order, so "0" is the first), the rest of the line is the payload's JSON text.

#include "FuzzChecks.h"
#include "ScratchHome.h"
#include "WriteGuard.h"

#include "editor/FreedesktopTrash.h"
#include "editor/PresetStore.h"
#include "tests/editor/EditorProbe.h"
#include "tests/editor/MessagePump.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <random>
#include <unistd.h>

namespace
{
using Listener = juce::WebBrowserComponent::NativeEventListener;

struct Fuzzing
{
    ScratchHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    TovoMirelAudioProcessor processor;
    EditorProbe editor { processor };
    std::vector<std::pair<juce::String, Listener>> listeners;
    juce::MemoryBlock freshBlock;
    std::atomic<int> writes { 0 };

    Listener& listenerFor (const char* id)
    {
        for (auto& [name, listener] : listeners)
            if (name == id)
                return listener;

        require (false, "an event the page sends has no listener");
        std::abort();
    }
};

std::unique_ptr<Fuzzing> fuzzing;

// The guard sees JUCE's writes, or the checks would pass for nothing.
void requireGuardSeesWrites (const juce::File& outside)
{
    const auto probe = outside.getChildFile ("probe");
    std::vector<std::string> seen;
    WriteGuard::setJudge ([&] (const std::string& path, const char*) { seen.push_back (path); });
    WriteGuard::arm();
    probe.replaceWithText ("written");
    probe.deleteFile();
    WriteGuard::disarm();

    require (std::find (seen.begin(), seen.end(), probe.getFullPathName().toStdString()) != seen.end(),
             "the write guard misses JUCE's writes");
}

// The bridge carries the page's text as valid UTF-8, in which JSON writes a
// zero as "\u0000". JUCE's own check lets a lead byte pass with a following
// lead byte in place of a continuation byte.
bool isPageText (const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
    {
        const auto byte = (uint8_t) text[i];
        const auto following = byte < 0x80 ? 0 : byte < 0xc0 ? -1 : byte < 0xe0 ? 1 : byte < 0xf0 ? 2 : 3;

        if (byte == 0 || following < 0 || i + (size_t) following >= size)
            return false;

        for (int n = 1; n <= following; ++n)
            if (((uint8_t) text[i + (size_t) n] & 0xc0) != 0x80)
                return false;

        i += (size_t) following;
    }

    return juce::CharPointer_UTF8::isValidString (text, (int) size);
}

// What the page's JSON reader can take: no NaN or infinity.
bool hasOnlyFiniteNumbers (const juce::var& value)
{
    if (value.isDouble())
        return std::isfinite ((double) value);

    if (auto* object = value.getDynamicObject())
        return std::all_of (object->getProperties().begin(), object->getProperties().end(),
                            [] (const auto& property) { return hasOnlyFiniteNumbers (property.value); });

    if (auto* array = value.getArray())
        return std::all_of (array->begin(), array->end(), hasOnlyFiniteNumbers);

    return true;
}

void requireSaneState (Fuzzing& f)
{
    requireParametersInRange (f.processor);
    require (std::isfinite (f.processor.uiTint.load()), "a tint that is no finite number");

    const auto scale = f.processor.uiScale.load();
    require (scale >= 0.6f && scale <= 1.8f, "a window scale outside its range");

    // The preset data in a list is the page's own, as it sent it or a file holds it.
    for (const auto& event : f.editor.takeEvents())
        if (event.id == "state" || event.id == "meters")
            require (hasOnlyFiniteNumbers (event.payload), "a number the page cannot read");
}

// Every input starts from the same processor, window and folders.
void reset (Fuzzing& f)
{
    if (f.writes.exchange (0) > 0)
        f.home.empty();

    f.processor.setStateInformation (f.freshBlock.getData(), (int) f.freshBlock.getSize());
    f.listenerFor ("fit") (juce::JSON::fromString (R"({"h":811})"));
    f.listenerFor ("resize") (juce::JSON::fromString (R"({"s":0.97})"));
    pumpUntilIdle();
    f.editor.takeEvents();
}

// The keys the page's events carry and the values worth trying in them: the
// kinds the page sends, the extremes, and the texts that name other files.
const char* const mutationKeys[] { "time", "fb", "hp", "lp", "res", "drive", "wob", "mix", "width", "duck", "mode",
                                   "sat", "satType", "agc", "dryKill", "bypass", "sync", "div", "tint", "neg",
                                   "h", "s", "name", "data" };
const char* const mutationValues[] { "0", "-0", "1", "-1", "0.5", "1e308", "-1e308", "1e400", "-1e400", "4.9e-324",
                                     "100000000000000000000", "\"nan\"", "\"inf\"", "\"-inf\"", "\"300\"", "\"\"",
                                     "\"pp\"", "\"PP\"", "\"TUBE\"", "\"1/8T\"", "\"..\"", "\"../../x\"",
                                     "\"/tmp/x\"", "\" \"", "\"a/b\"", "\".\"", "true", "false", "null", "[]",
                                     "[1,2]", "{}", "{\"a\":1}" };

template <typename Item, size_t count>
const Item& pick (const Item (&items)[count], std::minstd_rand& random)
{
    return items[random() % count];
}

// One value of one line's payload (or of its preset data) set to a value from
// the table above, or the line's own value replaced: what byte mutations
// rarely reach while keeping the JSON whole. Empty when the input has no
// object to work on.
juce::String withOneValueReplaced (const juce::String& input, std::minstd_rand& random)
{
    auto lines = juce::StringArray::fromLines (input);
    auto& line = lines.getReference ((int) (random() % (unsigned) juce::jmax (1, lines.size())));
    auto payload = juce::JSON::fromString (line.substring (1));
    auto target = payload["data"].getDynamicObject() != nullptr && random() % 2 == 0 ? payload["data"] : payload;
    auto* object = target.getDynamicObject();

    if (object == nullptr)
        return {};

    const juce::String marker ("\x01value\x01");
    object->setProperty (pick (mutationKeys, random), marker);
    line = line.substring (0, 1) + juce::JSON::toString (payload, true).replace (juce::JSON::toString (marker), pick (mutationValues, random));
    return lines.joinIntoString ("\n");
}
} // namespace

// fontconfig loses 288 bytes while it parses its configuration files, once per
// process, under JUCE's font list (FcInitLoadConfigAndFonts from FTTypefaceList,
// as fast_unwind_on_malloc=0 shows). That is the system library's, not the editor's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // The browser view shows its page from a child process, which is this
    // program started again with this flag. The handlers need no page: the
    // child ends at once and the view stays empty.
    if (*argc >= 2 && std::strcmp ((*argv)[1], "--juce-gtkwebkitfork-child") == 0)
        _exit (0);

    // Lets JUCE treat this program like the standalone one, which starts the
    // child as above and ignores X errors (common on a display without a
    // window manager, as when the chooser opens) instead of ending the program.
    juce::JUCEApplicationBase::createInstance = [] { return static_cast<juce::JUCEApplicationBase*> (nullptr); };

    // The view's child may be gone: a write to its pipe must fail, not end the run.
    std::signal (SIGPIPE, SIG_IGN);

    fuzzing = std::make_unique<Fuzzing>();
    std::atexit ([] { fuzzing.reset(); });
    auto& f = *fuzzing;
    f.processor.getStateInformation (f.freshBlock);

    for (const auto& [id, listener] : f.editor.pageEventListeners())
        f.listeners.emplace_back (id.toString(), listener);

    std::sort (f.listeners.begin(), f.listeners.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    // The first chooser loads the fonts and asks the desktop for its settings,
    // whose libraries may keep caches in the home: before the home is noted.
    f.listenerFor ("presetLoad") (juce::JSON::fromString ("{}"));
    f.editor.closeFileChooser();
    pumpUntilIdle();

    f.home.settle (PresetStore::presetsFolderWithin (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)),
                   FreedesktopTrash::trashFolder(),
                   TovoMirelAudioProcessorEditor::getSettingsFile().getParentDirectory());

    requireGuardSeesWrites (f.home.getOutside());
    WriteGuard::setJudge ([] (const std::string& path, const char* call)
    {
        ++fuzzing->writes;
        fuzzing->home.judgeWrite (path, call);
    });
    return 0;
}

extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

// Half the mutations are libFuzzer's own on the bytes, half replace a value.
extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random (seed);
    const auto* text = reinterpret_cast<const char*> (data);

    if (random() % 2 == 0 || size == 0 || ! isPageText (text, size))
        return LLVMFuzzerMutate (data, size, maxSize);

    const auto mutated = withOneValueReplaced (juce::String::fromUTF8 (text, (int) size), random);
    const auto bytes = mutated.getNumBytesAsUTF8();

    if (mutated.isEmpty() || bytes > maxSize)
        return LLVMFuzzerMutate (data, size, maxSize);

    std::memcpy (data, mutated.toRawUTF8(), bytes);
    return bytes;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    if (size > 65536 || ! isPageText (text, size))
        return 0;

    auto& f = *fuzzing;
    reset (f);
    WriteGuard::arm();

    for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (text, (int) size)))
    {
        if (line.isEmpty())
            continue;

        auto& listener = f.listeners[(size_t) (uint8_t) line.toRawUTF8()[0] % f.listeners.size()].second;
        listener (juce::JSON::fromString (line.substring (1)));

        // A chooser closed before its first painting costs a tenth of one painted.
        f.editor.closeFileChooser();
        f.editor.tick();
        pumpUntilIdle();
        requireSaneState (f);
    }

    WriteGuard::disarm();
    f.home.requireNothingElseWritten();
    return 0;
}
