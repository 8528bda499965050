// Runs a piece of a test in a forked child, for faults that must not touch the
// test process itself: a file-size limit (with SIGXFSZ ignored, so that writes
// fail with EFBIG instead of killing the child) or dropped root rights. The
// child sends back a list of numbers that the parent then checks.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace testing_support {

using ChildResults = std::vector<std::int64_t>;

// Runs `body` in a child; the results it returns, or nothing when the child
// did not finish normally.
inline std::optional<ChildResults> InChild(const std::function<ChildResults()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(fds[0]);
        signal(SIGXFSZ, SIG_IGN);
        ChildResults results = body();
        const char* p = reinterpret_cast<const char*>(results.data());
        std::size_t left = results.size() * sizeof(std::int64_t);
        while (left > 0) {
            ssize_t n = write(fds[1], p, left);
            if (n <= 0) _exit(2);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    ChildResults results;
    std::int64_t value;
    std::size_t have = 0;
    char* into = reinterpret_cast<char*>(&value);
    for (;;) {
        ssize_t n = read(fds[0], into + have, sizeof value - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
        if (have == sizeof value) {
            results.push_back(value);
            have = 0;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return results;
}

// Limits the size of files that this process may write (call in a child).
inline bool LimitFileSize(rlim_t bytes) {
    struct rlimit limit {
        bytes, bytes
    };
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Gives up root rights so that permission bits apply (call in a child). True
// when the process now runs without them.
inline bool DropRoot() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 && geteuid() != 0;
}

}  // namespace testing_support
