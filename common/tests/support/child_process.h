#pragma once
// For tests of what a process may do to a file: runs a call in a forked child, as the user "nobody"
// when this process is root (permissions do not hold for root), and hands back the text it returned.
// The child only makes the call and writes its answer, so forking a test with threads is safe enough.

#include <functional>
#include <optional>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

constexpr uid_t kNobodyUser = 65534;

// The text `call` returned in a child with umask 022, as "nobody" when `asNobody`; nothing when the
// child could not take that user or died.
inline std::optional<std::string> TextFromChildProcess(bool asNobody, const std::function<std::string()>& call) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::umask(022);
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyUser) != 0 || ::setuid(kNobodyUser) != 0))
            ::_exit(2);
        const std::string text = call();
        const bool sent = ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}
