// SPDX-FileCopyrightText: 2026 the hi authors
// SPDX-License-Identifier: MIT

#include "run.h"
#include "suite-config.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if HI_HAVE_LIBSECCOMP
#include <seccomp.h>
#endif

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

#if HI_HAVE_LIBSECCOMP
// The machines whose programs this one runs beside its own: an x86-64
// kernel also runs i386 and x32 programs, an arm64 one 32-bit Arm ones.
std::vector<uint32_t> other_machines()
{
#if defined(__x86_64__)
    return {SCMP_ARCH_X86, SCMP_ARCH_X32};
#elif defined(__aarch64__)
    return {SCMP_ARCH_ARM};
#else
    return {};
#endif
}

// The calls that open a path, by name: libseccomp knows each machine's
// numbers for them, and leaves out those that a machine does not have
// (arm64 has no open or creat).
const char *const kOpening[] = {"open", "creat", "openat", "openat2"};
#endif

// The filter that the options ask for, for every machine's programs, as
// the kernel takes it; empty if it cannot be made.  It is made here, in
// the parent, since making one allocates: the child only installs it.
std::vector<sock_filter> filter_for(const Options &o)
{
#if HI_HAVE_LIBSECCOMP
    const std::unique_ptr<void, void (*)(scmp_filter_ctx)> ctx(
        seccomp_init(SCMP_ACT_ALLOW), seccomp_release);
    if (!ctx)
        return {};
    bool ok = true;
    for (uint32_t arch : other_machines())
        ok = ok && seccomp_arch_add(ctx.get(), arch) == 0;
    if (o.close_stdout_fails) {
        // Its first argument is 1: SCMP_A0, spelt out, since the macro's
        // compound literal is no C++.
        scmp_arg_cmp fd_is_stdout{};
        fd_is_stdout.arg = 0;
        fd_is_stdout.op = SCMP_CMP_EQ;
        fd_is_stdout.datum_a = 1;
        ok = ok &&
             seccomp_rule_add_array(ctx.get(), SCMP_ACT_ERRNO(EIO),
                                    SCMP_SYS(close), 1, &fd_is_stdout) == 0;
    }
    if (o.opening_kills)
        for (const char *name : kOpening) {
            const int nr = seccomp_syscall_resolve_name(name);
            ok = ok && (nr == __NR_SCMP_ERROR ||
                        seccomp_rule_add(ctx.get(), SCMP_ACT_KILL_PROCESS, nr,
                                         0) == 0);
        }
    int p[2];
    if (!ok || pipe2(p, O_CLOEXEC) < 0)
        return {};
    Fd in(p[0]), out(p[1]);
    ok = seccomp_export_bpf(ctx.get(), out.fd) == 0;
    out.reset();
    const std::string bytes = read_all(in.fd);
    std::vector<sock_filter> filter(bytes.size() / sizeof(sock_filter));
    memcpy(filter.data(), bytes.data(), filter.size() * sizeof(sock_filter));
    return ok ? filter : std::vector<sock_filter>{};
#else
    (void)o;
    return {};
#endif
}

// Apply FILTER to this process and the programs it runs from here on;
// false if the kernel refuses it.
bool install(std::vector<sock_filter> &filter)
{
    sock_fprog program = {static_cast<unsigned short>(filter.size()),
                          filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// In the child, between fork and exec: only async-signal-safe calls.
// Descriptors from 3 up to open_max are closed.
[[noreturn]] void start(const int (&from)[3], const Options &o,
                        std::vector<sock_filter> &filter, char *const argv[],
                        char *const envp[], int open_max)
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
    // A filter asked for and not to be had ends the child with 125.
    if ((o.close_stdout_fails || o.opening_kills) &&
        (filter.empty() || !install(filter)))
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

const char *why_opening_cannot_kill()
{
    // Measured with strace: glibc's static start-up and musl's open no
    // file, while each of these opens files before the program's main.
    if (under_wine())
        return "Wine opens its own libraries, its prefix and the program "
               "file on the way to main, with the same calls";
    if (launched())
        return "qemu-user opens its own libraries, /proc/self/maps and "
               "the program file, and makes the program's opens itself: "
               "a filter cannot tell them apart";
    if (!HI_STATIC)
        return "the dynamic loader opens the libraries that the program "
               "needs before main, and no filter from outside can start "
               "after it";
    if (!HI_HAVE_LIBSECCOMP)
        return "the suite was built without libseccomp (Debian: "
               "apt-get install libseccomp-dev)";
    return nullptr;
}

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

    std::vector<sock_filter> filter = filter_for(o);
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
        start(from, o, filter, argv.data(), envp.data(), open_max);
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
