// SPDX-FileCopyrightText: 2026 the hi authors
// SPDX-License-Identifier: MIT

#include "run.h"

#include <chrono>
#include <stdexcept>
#include <system_error>

#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

// This machine's system calls, as a seccomp filter sees them; 0 where the
// suite has no filter for it.  An x86-64 kernel also runs i386 programs.
#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

// Make every close(1) from here on fail with EIO, for this process and
// the programs it runs; false if the kernel refuses the filter.
bool fail_close_of_stdout()
{
    constexpr unsigned fd_low = offsetof(seccomp_data, args) +
                                (__BYTE_ORDER == __LITTLE_ENDIAN ? 0 : 4);
    constexpr unsigned i386_close = 6;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 3, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // This machine's own calls.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 3, 2),
        // An i386 program's.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, i386_close, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // close(fd): fail it if fd is 1.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, fd_low),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    return kArch != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// In the child, between fork and exec: only async-signal-safe calls.
// Descriptors from 3 up to open_max are closed.
[[noreturn]] void start(const int (&from)[3], const Options &o,
                        char *const argv[], char *const envp[], int open_max)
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
    // The program gets its three standard streams and nothing else of ours;
    // a kernel older than Linux 5.9 has no close_range.
    if (close_range(3, ~0U, 0) < 0) {
        if (errno != ENOSYS)
            _exit(126);
        for (int fd = 3; fd < open_max; ++fd)
            close(fd);
    }

    struct sigaction sa = {};
    sa.sa_handler = o.ignore_sigpipe ? SIG_IGN : SIG_DFL;
    sigaction(SIGPIPE, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    if (!o.dir.empty() && chdir(o.dir.c_str()) < 0)
        _exit(126);
    if (o.close_stdout_fails && !fail_close_of_stdout())
        _exit(125);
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

std::vector<std::string> environment_with(const std::vector<std::string> &set)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto &s : set)
            replaced |=
                entry.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

const char *program()
{
    const char *p = getenv("HI_TEST_PROGRAM");
    return p && *p ? p : HI_PROGRAM;
}

bool launched() { return !launcher.empty(); }

bool under_wine() { return HI_UNDER_WINE; }

Result run(const Options &o)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(20);

    std::vector<std::string> args = launcher;
    args.push_back(program());
    args.insert(args.end(), o.args.begin(), o.args.end());
    std::vector<std::string> env = o.env ? *o.env : environment_with({});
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

    rlimit files;
    const int open_max = getrlimit(RLIMIT_NOFILE, &files) == 0 &&
                                 files.rlim_cur != RLIM_INFINITY &&
                                 files.rlim_cur < 65536
                             ? static_cast<int>(files.rlim_cur)
                             : 65536;
    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0)
        start(from, o, argv.data(), envp.data(), open_max);
    for (auto &fd : child_end)
        fd.reset();

    // A pidfd turns readable when the child ends, so one poll waits for
    // the captures and the child together.  A kernel older than Linux 5.3
    // has none: then the poll wakes every few milliseconds to look.
    Fd child(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    const bool have_pidfd = child.fd >= 0;
    if (!have_pidfd && errno != ENOSYS) {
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
        if (!reaped && have_pidfd)
            fds.push_back({child.fd, POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - clock::now());
        if (left.count() <= 0) {
            if (!reaped) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            r.status = "timed out";
            return r;
        }
        long wait_ms = left.count() + 1;
        if (!reaped && !have_pidfd && wait_ms > 5)
            wait_ms = 5;
        int n = poll(fds.data(), fds.size(), static_cast<int>(wait_ms));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("poll");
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
        if (!reaped && (!have_pidfd || fds.back().revents != 0)) {
            const pid_t done = waitpid(pid, &wstatus, have_pidfd ? 0 : WNOHANG);
            if (done < 0)
                fail("waitpid");
            reaped = done == pid;
        }
    }

    if (WIFEXITED(wstatus))
        r.status = "exit " + std::to_string(WEXITSTATUS(wstatus));
    else if (WIFSIGNALED(wstatus))
        r.status = "signal " + std::to_string(WTERMSIG(wstatus));
    return r;
}
