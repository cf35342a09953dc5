#pragma once

#include <functional>
#include <string>

// Sees every file that this program creates, opens for writing, moves, links
// or removes through the C library while it is armed. JUCE and the editor are
// linked into the program, so their calls come here before the C library's.
// Each path reaches the judge resolved: absolute, with "." and ".." gone and
// symbolic links followed (for the calls that follow them).
namespace WriteGuard
{
// Gets the resolved path and the name of the call ("open", "rename", ...).
using Judge = std::function<void (const std::string& path, const char* call)>;

// Set the judge before arming; it is called on whichever thread writes.
void setJudge (Judge judge);
void arm();
void disarm();

// The path as the guard resolves it: for a path that does not exist, its
// folder resolved and the name added.
std::string resolve (const char* path, bool followFinalLink);
} // namespace WriteGuard
