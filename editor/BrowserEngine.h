#pragma once

// Keeps the browser engine's libraries in the process once loaded; see BrowserEngine.cpp.
void keepBrowserEngineLoaded();
