#include "support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/TestFiles.h"

namespace pdfimgx::test {

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workingDirectory,
                         const std::vector<std::string>& environment, double timeoutSeconds) {
    if (argv.empty()) {
        throw std::invalid_argument("RunProcess: no program");
    }
    TempDir capture;
    const std::string outPath = capture.File("out");
    const std::string errPath = capture.File("err");
    std::vector<char*> args;
    for (const std::string& argument : argv) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        if (timeoutSeconds > 0) {
            ::setpgid(0, 0);  // killed as a group at the time limit
        }
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0) {
            ::_exit(127);
        }
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) {
            ::_exit(127);
        }
        for (const std::string& entry : environment) {
            ::putenv(const_cast<char*>(entry.c_str()));
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ProcessResult result;
    int status = 0;
    if (timeoutSeconds > 0) {
        const auto limit = static_cast<long>(timeoutSeconds * 1000);
        long waited = 0;
        for (pid_t ended; (ended = ::waitpid(child, &status, WNOHANG)) <= 0;) {
            if (ended < 0 && errno != EINTR) {
                break;
            }
            if (waited >= limit) {
                ::kill(-child, SIGKILL);
                ::kill(child, SIGKILL);
                result.timedOut = true;
                while (::waitpid(child, &status, 0) < 0) {
                }
                break;
            }
            ::usleep(2000);
            waited += 2;
        }
    } else {
        while (::waitpid(child, &status, 0) < 0) {
        }
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    const Bytes out = ReadFileBytes(outPath);
    const Bytes err = ReadFileBytes(errPath);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

bool ProgramAvailable(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos) {
            end = directories.size();
        }
        const std::string candidate = directories.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace pdfimgx::test
