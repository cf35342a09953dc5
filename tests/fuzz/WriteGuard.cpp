/*
 * Intercepts the C library's file-changing calls: because these definitions are linked into the
 * program, calls such as open, rename and unlink land here first, report their path to the judge
 * while the guard is armed, and then go on to the next definition found with dlsym. Each path is
 * made absolute, stripped of "." and "..", and resolved through links before it is judged. Opens
 * that only read are not reported. The armed flag and the judge are shared by every thread.
 */
#include "WriteGuard.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Atomic because writes can come from any thread.
std::atomic<bool> armed { false };
WriteGuard::Judge judge;

// "a/./b/../c" as "a/c", for a folder that does not exist and so has no real path.
std::string withoutDots (const std::string& absolute)
{
    std::vector<std::string> parts;
    size_t start = 1;

    // The loop starts past the leading slash; when no slash is left, end becomes the size and
    // start goes one past it, ending the loop. ".." at the root is dropped, so "/../x" gives "/x",
    // and the empty parts left by "//" are skipped.
    while (start <= absolute.size())
    {
        const auto end = std::min (absolute.find ('/', start), absolute.size());
        const auto part = absolute.substr (start, end - start);

        if (part == "..")
        {
            if (! parts.empty())
                parts.pop_back();
        }
        else if (! part.empty() && part != ".")
        {
            parts.push_back (part);
        }

        start = end + 1;
    }

    std::string result;

    for (const auto& part : parts)
        result += "/" + part;

    return result.empty() ? "/" : result;
}

std::string realPathOf (const std::string& path)
{
    char buffer[PATH_MAX];
    // realpath fails for a path that does not exist, and the empty string signals that.
    return realpath (path.c_str(), buffer) != nullptr ? std::string (buffer) : std::string();
}

void check (const char* path, const char* call, bool followFinalLink)
{
    // A null path is passed on unjudged, so the real call returns its own error.
    if (armed.load() && path != nullptr)
        judge (WriteGuard::resolve (path, followFinalLink), call);
}

template <typename Function>
Function next (const char* name)
{
    // RTLD_NEXT skips these definitions and finds the C library's; each wrapper looks it up once
    // through a static local.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

bool writes (int flags)
{
    // A read-only open has none of these bits set and is not judged.
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

// The mode argument is only there with O_CREAT or O_TMPFILE (whose bits include O_DIRECTORY's).
mode_t modeArgument (int flags, va_list& arguments)
{
    // Otherwise 0 is passed on, which the call ignores.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t) va_arg (arguments, int) : 0;
}
} // namespace

namespace WriteGuard
{
void setJudge (Judge newJudge) { judge = std::move (newJudge); }
void arm()                     { armed = true; }
void disarm()                  { armed = false; }

std::string resolve (const char* path, bool followFinalLink)
{
    std::string absolute (path);

    if (absolute.empty() || absolute[0] != '/')
    {
        char cwd[PATH_MAX];
        // If getcwd fails, the prefix is empty and the path is taken from the root.
        absolute = std::string (getcwd (cwd, sizeof (cwd)) != nullptr ? cwd : "") + "/" + absolute;
    }

    absolute = withoutDots (absolute);

    if (followFinalLink)
        if (auto real = realPathOf (absolute); ! real.empty())
            return real;

    // Only the folder is resolved: "/tmp/l/new", with the link "/tmp/l" pointing to "/r/home",
    // gives "/r/home/new". If the folder is missing too, the path without dots is returned.
    const auto slash = absolute.rfind ('/');
    const auto folder = absolute.substr (0, slash);
    const auto name = absolute.substr (slash + 1);
    const auto realFolder = realPathOf (folder.empty() ? "/" : folder);

    if (realFolder.empty())
        return absolute;

    // This avoids a double slash for a name directly under the root.
    return (realFolder == "/" ? "" : realFolder) + "/" + name;
}
} // namespace WriteGuard

extern "C"
{
int open (const char* path, int flags, ...)
{
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeArgument (flags, arguments);
    va_end (arguments);

    if (writes (flags))
        check (path, "open", (flags & O_NOFOLLOW) == 0);

    static const auto real = next<int (*) (const char*, int, ...)> ("open");
    return real (path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeArgument (flags, arguments);
    va_end (arguments);

    if (writes (flags))
        check (path, "open64", (flags & O_NOFOLLOW) == 0);

    static const auto real = next<int (*) (const char*, int, ...)> ("open64");
    return real (path, flags, mode);
}

int creat (const char* path, mode_t mode)
{
    check (path, "creat", true);
    static const auto real = next<int (*) (const char*, mode_t)> ("creat");
    return real (path, mode);
}

int truncate (const char* path, off_t length)
{
    check (path, "truncate", true);
    static const auto real = next<int (*) (const char*, off_t)> ("truncate");
    return real (path, length);
}

int mkdir (const char* path, mode_t mode)
{
    // These calls act on the link itself, not on its target, so the final link is not followed.
    check (path, "mkdir", false);
    static const auto real = next<int (*) (const char*, mode_t)> ("mkdir");
    return real (path, mode);
}

int rename (const char* from, const char* to)
{
    // Both ends are judged, because moving a file out of a folder changes that folder as well.
    check (from, "rename from", false);
    check (to, "rename to", false);
    static const auto real = next<int (*) (const char*, const char*)> ("rename");
    return real (from, to);
}

int link (const char* from, const char* to)
{
    // Only the new name is judged, since the existing file is left unchanged.
    check (to, "link", false);
    static const auto real = next<int (*) (const char*, const char*)> ("link");
    return real (from, to);
}

int symlink (const char* target, const char* path)
{
    check (path, "symlink", false);
    static const auto real = next<int (*) (const char*, const char*)> ("symlink");
    return real (target, path);
}

int remove (const char* path)
{
    check (path, "remove", false);
    static const auto real = next<int (*) (const char*)> ("remove");
    return real (path);
}

int unlink (const char* path)
{
    check (path, "unlink", false);
    static const auto real = next<int (*) (const char*)> ("unlink");
    return real (path);
}

int rmdir (const char* path)
{
    check (path, "rmdir", false);
    static const auto real = next<int (*) (const char*)> ("rmdir");
    return real (path);
}
}
