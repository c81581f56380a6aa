// Running `pdfimgx tiff` from the tests: with standard input from a file, a
// file size limit, or without root's privileges.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

namespace pdfimgx::test {

struct TiffCliOptions {
    std::string standardInput;   // a file fed to the command's standard input
    bool pipe = false;           // through a pipe rather than opened on it
    int64_t fileSizeLimit = -1;  // RLIMIT_FSIZE of the command (SIGXFSZ ignored)
    bool unprivileged = false;   // run as nobody when the tests run as root
};

// `pdfimgx tiff ARGUMENTS`. The limit and the user are set by prlimit and
// setpriv, which exec the command in the same process; the shell in front of
// them ignores SIGXFSZ, which stays ignored across exec, so a write beyond the
// limit fails with EFBIG instead of killing the command.
inline ProcessResult RunTiffCli(const std::vector<std::string>& arguments,
                                const TiffCliOptions& options = {}) {
    std::vector<std::string> argv = {"sh", "-c",
                                     "trap '' XFSZ; case \"$PDFIMGX_TEST_STDIN\" in "
                                     "'') exec \"$@\" ;; "
                                     "pipe:*) cat \"${PDFIMGX_TEST_STDIN#pipe:}\" | \"$@\" ;; "
                                     "*) exec \"$@\" <\"$PDFIMGX_TEST_STDIN\" ;; esac",
                                     "sh"};
    if (options.fileSizeLimit >= 0) {
        argv.insert(argv.end(),
                    {"prlimit", "--fsize=" + std::to_string(options.fileSizeLimit), "--"});
    }
    if (options.unprivileged && ::geteuid() == 0) {
        argv.insert(argv.end(),
                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    argv.insert(argv.end(), {PDFIMGX_CLI_PATH, "tiff"});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment;
    if (!options.standardInput.empty()) {
        environment.push_back("PDFIMGX_TEST_STDIN=" + std::string(options.pipe ? "pipe:" : "") +
                              options.standardInput);
    }
    return RunProcess(argv, "", environment);
}

// Writes `bytes` to dir/name and returns the path.
inline std::string PutFile(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    WriteFileBytes(dir.File(name), bytes);
    return dir.File(name);
}

}  // namespace pdfimgx::test
