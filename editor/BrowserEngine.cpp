#include "BrowserEngine.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

void keepBrowserEngineLoaded()
{
   #if JUCE_LINUX
    // JUCE loads WebKitGTK into this process for its symbols and unloads it when
    // JUCE shuts down. JavaScriptCore starts a thread as it loads that outlives
    // the unload and then runs unmapped code: the standalone program or the host
    // would crash some time after the last editor and instance are gone. Marking
    // the libraries as never unloaded (the same names JUCE opens) prevents it.
    for (auto* name : { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so",
                        "libwebkit2gtk-4.0.so", "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so" })
        dlopen (name, RTLD_LAZY | RTLD_NODELETE);
   #endif
}
