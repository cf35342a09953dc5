// The editor's browser view: its options, the page it serves, and the one way
// out to the page.

#include "TovoMirelAudioProcessorEditor.h"

#include <TovoMirelWebData.h>

juce::WebBrowserComponent::Options TovoMirelAudioProcessorEditor::makeWebViewOptions()
{
    using Options = juce::WebBrowserComponent::Options;

    // The browser view's data, the page's local storage among it, lives in one
    // folder for every editor. Windows keeps its temporary folder; Linux empties
    // it at boot, so there the folder sits with the user's application data
    // (our WebKit back end reads it from these options too).
   #if JUCE_LINUX
    const auto dataParent = juce::File::userApplicationDataDirectory;
   #else
    const auto dataParent = juce::File::tempDirectory;
   #endif

    // The other WebView2 settings only matter on Windows.
    const auto webView2 = Options::WinWebView2()
                              .withUserDataFolder (juce::File::getSpecialLocation (dataParent)
                                                       .getChildFile ("TovoMirelDelayWebView"))
                              .withBackgroundColour (juce::Colour (backgroundArgb))
                              .withStatusBarDisabled();

    return Options()
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (webView2)
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden();
}

std::optional<juce::WebBrowserComponent::Resource> TovoMirelAudioProcessorEditor::serveResource (const juce::String& path)
{
    const auto rest = path.fromFirstOccurrenceOf ("/", false, false);

    if (rest.isNotEmpty() && rest != "index.html")
        return std::nullopt;

    const auto* bytes = reinterpret_cast<const std::byte*> (TovoMirelWebData::index_html);
    return juce::WebBrowserComponent::Resource { { bytes, bytes + TovoMirelWebData::index_htmlSize }, "text/html" };
}

std::optional<juce::WebBrowserComponent::Resource> TovoMirelAudioProcessorEditor::onResourceRequest (const juce::String& path)
{
    auto resource = serveResource (path);

   #if JUCE_LINUX
    // WebKitGTK ignores the Content-Type that JUCE's back end puts in the response
    // headers and takes the page for application/octet-stream in windows-1252,
    // which garbles every non-ASCII character. A byte-order mark is the charset
    // signal it always honours.
    if (resource.has_value())
    {
        const std::byte bom[] { std::byte { 0xef }, std::byte { 0xbb }, std::byte { 0xbf } };
        resource->data.insert (resource->data.begin(), std::begin (bom), std::end (bom));
    }
   #endif

    return resource;
}

void TovoMirelAudioProcessorEditor::emitToPage (const juce::Identifier& eventId, const juce::var& payload)
{
    webView.emitEventIfBrowserIsVisible (eventId, payload);
}
