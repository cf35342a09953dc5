#pragma once

// The ids of the 18 parameters. The same text names each parameter in the
// state block that hosts save, in the page's payloads and in preset files, so
// changing one breaks saved projects and presets.
// It includes nothing, so that targets which do not link the plug-in's code
// can use it too.
namespace ParameterIds
{
inline constexpr const char* time = "time";
inline constexpr const char* fb = "fb";
inline constexpr const char* hp = "hp";
inline constexpr const char* lp = "lp";
inline constexpr const char* res = "res";
inline constexpr const char* drive = "drive";
inline constexpr const char* wob = "wob";
inline constexpr const char* mix = "mix";
inline constexpr const char* width = "width";
inline constexpr const char* duck = "duck";
inline constexpr const char* pingpong = "pingpong";
inline constexpr const char* sat = "sat";
inline constexpr const char* satType = "satType";
inline constexpr const char* agc = "agc";
inline constexpr const char* dryKill = "dryKill";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* sync = "sync";
inline constexpr const char* div = "div";
} // namespace ParameterIds
