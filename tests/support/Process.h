// Running other programs from the tests: the command under test, the peer
// tools used as oracles, the compiler and CMake for the packaging checks.
#pragma once

#include <string>
#include <vector>

namespace pdfimgx::test {

struct ProcessResult {
    int exitCode = -1;      // the exit status, or -1 when the program did not exit normally
    int signal = 0;         // the signal that ended it, if one did
    std::string out;        // what it wrote on stdout
    std::string err;        // what it wrote on stderr
    bool timedOut = false;  // it was still running at its time limit, and was killed
};

// Runs argv[0] (looked up in PATH) with the arguments, stdin from nothing,
// in `workingDirectory` when given, and waits for it. `environment` entries
// ("NAME=value") are added to the test's own environment. With a time limit
// (seconds above 0) a program still running then is killed with every
// process it started (its process group), and the result says so: a test of
// something that could block cannot hang the suite.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::string& workingDirectory = "",
                         const std::vector<std::string>& environment = {},
                         double timeoutSeconds = 0);

// Whether `program` is found in PATH.
bool ProgramAvailable(const std::string& program);

}  // namespace pdfimgx::test
