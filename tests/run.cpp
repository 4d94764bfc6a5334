// SPDX-FileCopyrightText: 2026 the hi authors
// SPDX-License-Identifier: MIT

#include "run.h"

#include <chrono>
#include <stdexcept>
#include <system_error>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

[[noreturn]] void fail(const char *what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

std::vector<char *> c_strings(std::vector<std::string> &strings)
{
    std::vector<char *> v;
    for (auto &s : strings)
        v.push_back(s.data());
    v.push_back(nullptr);
    return v;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void start(const int (&from)[3], const Options &o,
                        char *const argv[], char *const envp[])
{
    // Move every source above the standard descriptors first, so that
    // placing one cannot overwrite another.
    int high[3];
    for (int i = 0; i < 3; ++i) {
        high[i] = from[i] < 0 ? -1 : fcntl(from[i], F_DUPFD_CLOEXEC, 3);
        if (from[i] >= 0 && high[i] < 0)
            _exit(126);
    }
    for (int i = 0; i < 3; ++i) {
        if (high[i] < 0)
            close(i);
        else if (dup2(high[i], i) < 0)
            _exit(126);
    }
    // The program gets its three standard streams and nothing else of ours.
    if (close_range(3, ~0U, 0) < 0)
        _exit(126);

    struct sigaction sa = {};
    sa.sa_handler = o.ignore_sigpipe ? SIG_IGN : SIG_DFL;
    sigaction(SIGPIPE, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    if (!o.dir.empty() && chdir(o.dir.c_str()) < 0)
        _exit(126);
    execve(argv[0], argv, envp);
    _exit(127);
}

// The words of the launcher's command, before the program's.
const std::vector<std::string> launcher{HI_LAUNCHER};

} // namespace

void Fd::reset()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

std::string read_all(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, n);
    return s;
}

const char *program() { return HI_PROGRAM; }

bool under_wine() { return HI_UNDER_WINE; }

Result run(const Options &o)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(20);

    std::vector<std::string> args = launcher;
    args.push_back(program());
    args.insert(args.end(), o.args.begin(), o.args.end());
    std::vector<std::string> env;
    if (o.env) {
        env = *o.env;
    } else {
        for (char **e = environ; *e; ++e)
            env.emplace_back(*e);
    }
    auto argv = c_strings(args);
    auto envp = c_strings(env);

    // The child's ends of its streams, and our ends of the captures.
    const Stream *streams[3] = {&o.in, &o.out, &o.err};
    Fd child_end[3], ours[3];
    int from[3];
    for (int i = 0; i < 3; ++i) {
        const Stream &s = *streams[i];
        switch (s.kind) {
        case Stream::Kind::capture: {
            if (i == 0)
                throw std::invalid_argument("standard input is not captured");
            int p[2];
            if (pipe2(p, O_CLOEXEC) < 0)
                fail("pipe2");
            ours[i].fd = p[0];
            child_end[i].fd = p[1];
            if (fcntl(p[0], F_SETFL, O_NONBLOCK) < 0)
                fail("fcntl");
            from[i] = p[1];
            break;
        }
        case Stream::Kind::null:
            child_end[i].fd =
                open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (child_end[i].fd < 0)
                fail("/dev/null");
            from[i] = child_end[i].fd;
            break;
        case Stream::Kind::closed:
            from[i] = -1;
            break;
        case Stream::Kind::fd:
            from[i] = s.fd;
            break;
        }
    }

    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0)
        start(from, o, argv.data(), envp.data());
    for (auto &fd : child_end)
        fd.reset();

    // A pidfd turns readable when the child ends, so one poll waits for
    // the captures and the child together.
    Fd child(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (child.fd < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        fail("pidfd_open");
    }

    // Read the captures to their end while waiting for the child.
    Result r;
    std::string *into[3] = {nullptr, &r.out, &r.err};
    int wstatus = 0;
    bool reaped = false;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<int> stream;
        for (int i = 1; i < 3; ++i)
            if (ours[i].fd >= 0) {
                fds.push_back({ours[i].fd, POLLIN, 0});
                stream.push_back(i);
            }
        if (reaped && fds.empty())
            break;
        if (!reaped)
            fds.push_back({child.fd, POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - clock::now());
        int n = left.count() > 0 ? poll(fds.data(), fds.size(),
                                        static_cast<int>(left.count()) + 1)
                                 : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("poll");
        if (n == 0) {
            if (!reaped) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            r.status = "timed out";
            return r;
        }
        for (size_t k = 0; k < stream.size(); ++k) {
            if (fds[k].revents == 0)
                continue;
            const int i = stream[k];
            char buf[4096];
            ssize_t got = read(ours[i].fd, buf, sizeof buf);
            if (got > 0)
                into[i]->append(buf, got);
            else if (got == 0)
                ours[i].reset();
            else if (errno != EAGAIN && errno != EINTR)
                fail("read");
        }
        if (!reaped && fds.back().revents != 0) {
            if (waitpid(pid, &wstatus, 0) < 0)
                fail("waitpid");
            reaped = true;
        }
    }

    if (WIFEXITED(wstatus))
        r.status = "exit " + std::to_string(WEXITSTATUS(wstatus));
    else if (WIFSIGNALED(wstatus))
        r.status = "signal " + std::to_string(WTERMSIG(wstatus));
    return r;
}
