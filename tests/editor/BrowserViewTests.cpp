/*
 * Checks two parts of the editor that need no window. The first is which request paths
 * serveResource answers with the embedded page, comparing each served body byte for byte with the
 * compiled-in index_html data. The second is the options makeWebViewOptions builds: native
 * integration, keeping the page loaded while hidden, the WebView2 backend, and that backend's data
 * folder, background colour and status bar.
 */
#include <editor/TovoMirelAudioProcessorEditor.h>

#include <TovoMirelWebData.h>

#include <gtest/gtest.h>

TEST (BrowserView, OnlyTheRootAndIndexPathsServeThePage)
{
    // Each path is paired with whether it must serve the page. Matching is exact and
    // case-sensitive: only the root, the empty path and index.html with or without one leading
    // slash get the page. Other case, another extension, a subfolder, a doubled slash or a dot
    // segment gets nothing.
    const std::pair<const char*, bool> cases[] {
        { "/", true },
        { "/index.html", true },
        { "", true },
        { "index.html", true },
        { "/INDEX.HTML", false },
        { "/Index.html", false },
        { "/index.htm", false },
        { "/app.js", false },
        { "/sub/index.html", false },
        { "//index.html", false },
        { "/../index.html", false },
    };

    const auto* page = reinterpret_cast<const std::byte*> (TovoMirelWebData::index_html);
    const std::vector<std::byte> pageBytes (page, page + TovoMirelWebData::index_htmlSize);

    for (const auto& [path, servesPage] : cases)
    {
        SCOPED_TRACE (path);
        const auto resource = TovoMirelAudioProcessorEditor::serveResource (path);
        // ASSERT leaves the test on a wrong answer, so the dereferences below run only when the
        // optional is known to hold a value.
        ASSERT_EQ (resource.has_value(), servesPage);

        if (servesPage)
        {
            EXPECT_EQ (resource->mimeType, "text/html");
            EXPECT_TRUE (resource->data == pageBytes);
        }
    }
}

TEST (BrowserView, OptionsKeepThePageAliveWithTheNativeLink)
{
    const auto options = TovoMirelAudioProcessorEditor::makeWebViewOptions();
    EXPECT_TRUE (options.getNativeIntegrationsEnabled());
    EXPECT_TRUE (options.keepsPageLoadedWhenBrowserIsHidden());
    EXPECT_EQ (options.getBackend(), juce::WebBrowserComponent::Options::Backend::webview2);

    const auto& webView2 = options.getWinWebView2BackendOptions();
    // Linux empties its temporary folder at boot: the data lives with the application data.
    EXPECT_EQ (webView2.getUserDataFolder(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("TovoMirelDelayWebView"));
    EXPECT_EQ (webView2.getBackgroundColour(), juce::Colour (0xff0e061c));
    EXPECT_TRUE (webView2.getIsStatusBarDisabled());
}
