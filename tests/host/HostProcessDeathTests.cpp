#include <gtest/gtest.h>

#include "../editor/ScopedTestHome.h"
#include "../support/PageDeadline.h"
#include "../support/ProcessTree.h"

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

extern char** environ;

// A host that dies with the plug-in's editor open takes the browser's
// processes and the temporary helper program with it, and every editor it
// opened kept its data in the one shared folder.

namespace
{
struct Death
{
    const char* name;
    int signal;
    int opens;
};

void PrintTo (const Death& d, std::ostream* os) { *os << d.name; }

class HostProcessDeath : public ::testing::TestWithParam<Death>
{
protected:
    void SetUp() override
    {
        // Orphans of the host come to this process, which can see them end.
        ASSERT_EQ (prctl (PR_SET_CHILD_SUBREAPER, 1), 0);
        tempFolder = home.getFolder().getChildFile ("tmp");
        ASSERT_TRUE (tempFolder.createDirectory());
    }

    void TearDown() override
    {
        // A failed run must not leave busy processes behind: a host that never
        // opened its editor would hold the test runner's output open for good.
        if (host > 0 && waitpid (host, nullptr, WNOHANG) == 0)
        {
            for (auto pid : ProcessTree::descendantsOf (host))
                browserProcesses.push_back (pid);

            browserProcesses.push_back (host);
        }

        for (auto pid : browserProcesses)
            if (ProcessTree::isRunning (pid))
                ::kill (pid, SIGKILL);

        waitForAllToEnd (browserProcesses, 5000);
        prctl (PR_SET_CHILD_SUBREAPER, 0);
    }

    // Starts the host with this test's home and temporary folder; true once it says "open".
    bool startHost (int opens)
    {
        int out[2];

        if (pipe (out) != 0)
            return false;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, out[0]);

        const auto program = juce::File (TOVOMIREL_EDITOR_HOST).getFullPathName().toStdString();
        const auto opensText = std::to_string (opens);
        char* const argv[] { const_cast<char*> (program.c_str()), const_cast<char*> (opensText.c_str()), nullptr };

        setenv ("TMPDIR", tempFolder.getFullPathName().toRawUTF8(), 1);
        const auto spawned = posix_spawn (&host, program.c_str(), &actions, nullptr, argv, environ);
        unsetenv ("TMPDIR");
        posix_spawn_file_actions_destroy (&actions);
        close (out[1]);

        std::string said;
        // The host gives up on its own when an open fails; this is a backstop.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) (opens * pageShownDeadlineMs);

        while (spawned == 0 && said.find ("open") == std::string::npos && juce::Time::getMillisecondCounter() < deadline)
        {
            pollfd pfd { out[0], POLLIN, 0 };

            if (poll (&pfd, 1, 1000) > 0)
            {
                char buffer[64];
                const auto n = read (out[0], buffer, sizeof (buffer));

                if (n <= 0)
                    break;

                said.append (buffer, (size_t) n);
            }
        }

        close (out[0]);
        return said.find ("open") != std::string::npos;
    }

    // Waits for every listed process to end, reaping what comes to this process.
    static bool waitForAllToEnd (const std::vector<pid_t>& pids, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            while (waitpid (-1, nullptr, WNOHANG) > 0) {}

            if (std::none_of (pids.begin(), pids.end(), ProcessTree::isRunning))
                return true;

            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::Thread::sleep (20);
        }
    }

    static juce::String namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names.joinIntoString (", ");
    }

    ScopedTestHome home;
    juce::File tempFolder;
    pid_t host = 0;
    std::vector<pid_t> browserProcesses;
};
} // namespace

TEST_P (HostProcessDeath, TakesTheBrowserProcessesAlong)
{
    const auto death = GetParam();
    ASSERT_TRUE (startHost (death.opens)) << "the host never opened its editor";

    browserProcesses = ProcessTree::descendantsOf (host);
    juce::StringArray names;

    for (auto pid : browserProcesses)
        names.add (ProcessTree::commandName (pid));

    EXPECT_TRUE (names.contains ("WebKitWebProces")) << names.joinIntoString (", ");

    ::kill (host, death.signal);
    waitpid (host, nullptr, 0);

    EXPECT_TRUE (waitForAllToEnd (browserProcesses, 10000)) << "still running after the host died: " << [&]
    {
        juce::StringArray left;

        for (auto pid : browserProcesses)
            if (ProcessTree::isRunning (pid))
                left.add (ProcessTree::commandName (pid));

        return left.joinIntoString (", ");
    }();

    EXPECT_EQ (namesIn (tempFolder), "") << "the temporary helper program stayed behind";

    // One data folder, whatever the number of opens, and nothing named after
    // the temporary helper program (WebKit makes its cache folder lazily).
    EXPECT_TRUE (namesIn (home.getFolder().getChildFile (".config")).contains ("TovoMirelDelayWebView"));
    EXPECT_EQ (namesIn (home.getFolder().getChildFile (".local/share")), "");

    for (const auto& entry : juce::RangedDirectoryIterator (home.getFolder(), true, "*", juce::File::findFilesAndDirectories))
        EXPECT_FALSE (entry.getFile().getFileName().contains ("juce_linux_subprocess")) << entry.getFile().getFullPathName();
}

INSTANTIATE_TEST_SUITE_P (Signals, HostProcessDeath,
                          ::testing::Values (Death { "KilledAfterFiveOpens", SIGKILL, 5 },
                                             Death { "TerminatedAfterOneOpen", SIGTERM, 1 }),
                          [] (const auto& info) { return std::string (info.param.name); });
