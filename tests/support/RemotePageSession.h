#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads and drives a page shown by WebKit in another process, through WebKit's
// remote inspector: for tests that cannot reach the view's own script call,
// such as a host's tests of a plug-in's editor or tests of the standalone
// program. Browser processes started while WEBKIT_INSPECTOR_HTTP_SERVER is
// set serve their pages on that address.
class RemotePageSession
{
public:
    // Picks a free local port and exposes the pages of browser processes
    // started from now on (by this process or the ones it starts) on it.
    static int exposePagesOfNewBrowsers();

    explicit RemotePageSession (int port);
    ~RemotePageSession();

    // Opens a session with the page loaded from the given address, if the
    // server lists one yet (it starts with the browser, and lists the page
    // once it has loaded).
    bool connect (const juce::String& urlPrefix);

    // Runs a script (a function body that returns a value) in the page and
    // gives back the value as JSON text, "error: ..." when it threw, or
    // "timeout".
    juce::String evaluate (const juce::String& script, int timeoutMs = 10000);

    juce::var evaluateJson (const juce::String& script)  { return juce::JSON::fromString (evaluate (script)); }

    // Waits until the page has drawn two more frames: what it had left for
    // its next frame is done.
    bool waitForFrames (int timeoutMs = 10000);

private:
    bool openSession (const juce::String& socketPath);
    bool sendText (const juce::String& text);
    bool receiveMessage (juce::String& message, juce::uint32 deadline);
    bool readExactly (void* destination, int bytes, juce::uint32 deadline);
    void followTargets (const juce::var& message);

    const int port;
    std::unique_ptr<juce::StreamingSocket> socket;
    juce::String pageTarget;
    int nextId = 1;
};
