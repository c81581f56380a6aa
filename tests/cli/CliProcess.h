// Running the command under test: `pdfimgx ARGUMENTS` in `cwd` (the test's
// own directory when empty), standard input from nothing; killed, with the
// workers it started, after `timeoutSeconds` when that is above 0.
#pragma once

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/Process.h"

namespace pdfimgx::test {

inline ProcessResult Cli(const std::vector<std::string>& arguments, const std::string& cwd = "",
                         double timeoutSeconds = 0) {
    std::vector<std::string> argv = {PDFIMGX_CLI_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcess(argv, cwd, {}, timeoutSeconds);
}

// What the command wrote on a terminal, and its exit status (-1 when it did
// not exit normally).
struct TerminalRun {
    int exitCode = -1;
    std::string screen;
};

// Replaces the calling process (a child the test forked) with `pdfimgx
// ARGUMENTS`; exit status 127 when it cannot be started.
[[noreturn]] inline void ExecCli(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {PDFIMGX_CLI_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// `pdfimgx ARGUMENTS` with a pseudo-terminal as its standard input, output
// and error, read until the command closes it.
inline TerminalRun CliOnTerminal(const std::vector<std::string>& arguments) {
    TerminalRun run;
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        return run;
    }
    if (child == 0) {
        ExecCli(arguments);
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) {
        run.screen.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace pdfimgx::test
