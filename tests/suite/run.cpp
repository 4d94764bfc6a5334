// SPDX-FileCopyrightText: 2026 the hi authors
// SPDX-License-Identifier: MIT

#include "run.h"
#include "suite-config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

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
    // Its first argument is 1: SCMP_A0, spelt out, since the macro's
    // compound literal is no C++.
    scmp_arg_cmp fd_is_stdout{};
    fd_is_stdout.arg = 0;
    fd_is_stdout.op = SCMP_CMP_EQ;
    fd_is_stdout.datum_a = 1;
    if (o.close_stdout_fails)
        ok = ok &&
             seccomp_rule_add_array(ctx.get(), SCMP_ACT_ERRNO(EIO),
                                    SCMP_SYS(close), 1, &fd_is_stdout) == 0;
    if (o.first_write_fails)
        for (int call : {SCMP_SYS(write), SCMP_SYS(writev)})
            ok = ok && seccomp_rule_add_array(ctx.get(), SCMP_ACT_NOTIFY, call,
                                              1, &fd_is_stdout) == 0;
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

// Whether the options ask for a seccomp filter.
bool filtered(const Options &o)
{
    return o.close_stdout_fails || o.first_write_fails != 0;
}

// Send the descriptor fd over the socket to, as SCM_RIGHTS passes one.
bool send_fd(int to, int fd)
{
    char byte = 0;
    iovec data = {&byte, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof fd)] = {};
    msghdr m{};
    m.msg_iov = &data;
    m.msg_iovlen = 1;
    m.msg_control = space;
    m.msg_controllen = sizeof space;
    cmsghdr *c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fd);
    memcpy(CMSG_DATA(c), &fd, sizeof fd);
    return sendmsg(to, &m, 0) == 1;
}

// The descriptor that send_fd sent over the socket from, or -1 if the
// sender ended first.
int receive_fd(int from)
{
    char byte;
    iovec data = {&byte, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr m{};
    m.msg_iov = &data;
    m.msg_iovlen = 1;
    m.msg_control = space;
    m.msg_controllen = sizeof space;
    if (recvmsg(from, &m, MSG_CMSG_CLOEXEC) != 1)
        return -1;
    const cmsghdr *c = CMSG_FIRSTHDR(&m);
    int fd = -1;
    if (c && c->cmsg_type == SCM_RIGHTS)
        memcpy(&fd, CMSG_DATA(c), sizeof fd);
    return fd;
}

// Apply FILTER to this process and the programs it runs from here on;
// false if the kernel refuses it.  A filter that holds calls for a
// supervisor has a listener, which is sent over the socket listener_to.
bool install(std::vector<sock_filter> &filter, int listener_to)
{
    sock_fprog program = {static_cast<unsigned short>(filter.size()),
                          filter.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    if (listener_to < 0)
        return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    const int listener =
        static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                 SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    return listener >= 0 && send_fd(listener_to, listener);
}

// How the child is to be started.  It is started by its path or, through
// PATH, by this bare name.  It may stop for a tracer first, and its
// filter's listener, if it has one, goes to this socket.
struct Exec {
    const char *path;
    const char *bare_name; // nullptr: not through PATH
    bool traced;
    int listener_to; // -1: none
};

// In the child, between fork and exec: only async-signal-safe calls, but
// for the search of PATH, as a shell makes it (the child has one thread).
// Descriptors from 3 up to open_max are closed.
[[noreturn]] void start(const int (&from)[3], const Options &o,
                        std::vector<sock_filter> &filter, const Exec &how,
                        char *const argv[], char *const envp[], int open_max)
{
    // A process group of its own, so that whatever the program leaves
    // running can be ended with it.
    setpgid(0, 0);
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
    // A filter asked for and not to be had ends the child with 125.  It
    // goes on before the socket for its listener is closed.
    if (filtered(o) && (filter.empty() || !install(filter, how.listener_to)))
        _exit(125);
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
    sa.sa_handler = o.ignore_sigxfsz ? SIG_IGN : SIG_DFL;
    sigaction(SIGXFSZ, &sa, nullptr);
    const std::pair<int, std::optional<unsigned long>> limits[] = {
        {RLIMIT_FSIZE, o.file_size_limit},
        {RLIMIT_STACK, o.stack_limit},
        {RLIMIT_AS, o.address_space_limit}};
    for (const auto &[resource, value] : limits) {
        rlimit limit;
        if (!value || getrlimit(resource, &limit) < 0)
            continue;
        limit.rlim_cur = *value;
        if (setrlimit(resource, &limit) < 0)
            _exit(126);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    if (!o.dir.empty() && chdir(o.dir.c_str()) < 0)
        _exit(126);
    // The tracer sets itself up while the child waits, stopped.
    if (how.traced && (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) < 0 ||
                       raise(SIGSTOP) != 0))
        _exit(124);
    if (how.bare_name) {
        environ = const_cast<char **>(envp);
        execvp(how.bare_name, argv);
    } else {
        execve(how.path, argv, envp);
    }
    _exit(127);
}

#if HI_HAVE_LIBSECCOMP
// The calls whose argument at this index names a path, which a record
// shows as the path itself.
int path_argument(const std::string &call)
{
    static const std::pair<const char *, int> kPaths[] = {
        {"open", 0},       {"creat", 0},     {"openat", 1},
        {"openat2", 1},    {"access", 0},    {"faccessat", 1},
        {"faccessat2", 1}, {"stat", 0},      {"lstat", 0},
        {"stat64", 0},     {"lstat64", 0},   {"newfstatat", 1},
        {"fstatat64", 1},  {"statx", 1},     {"readlink", 0},
        {"readlinkat", 1}, {"mkdir", 0},     {"mkdirat", 1},
        {"unlink", 0},     {"unlinkat", 1},  {"rename", 0},
        {"renameat", 1},   {"renameat2", 1}, {"chdir", 0},
        {"truncate", 0},   {"execve", 0},    {"execveat", 1},
    };
    for (const auto &p : kPaths)
        if (call == p.first)
            return p.second;
    return -1;
}

// The string at address in the traced process pid, up to its NUL.
std::string peek_string(pid_t pid, uint64_t address)
{
    std::string s;
    while (s.size() < 4096) {
        errno = 0;
        const long word =
            ptrace(PTRACE_PEEKDATA, pid,
                   reinterpret_cast<void *>(address + s.size()), nullptr);
        if (errno != 0)
            break;
        char bytes[sizeof word];
        memcpy(bytes, &word, sizeof word);
        for (char c : bytes) {
            if (c == '\0')
                return s;
            s += c;
        }
    }
    return s;
}
#endif

// Record the system call at whose start or end the traced process pid
// is stopped: a new call, or the result of the last.
void record_call(pid_t pid, std::vector<Call> &calls)
{
#if HI_HAVE_LIBSECCOMP
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid,
               reinterpret_cast<void *>(sizeof info), &info) <= 0)
        return;
    if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
        if (!calls.empty() && calls.back().result.empty())
            calls.back().result = std::to_string(info.exit.rval);
        return;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY)
        return;
    // Its name in the tables of its own machine, which libseccomp knows
    // by the same audit numbers as the kernel.
    Call call;
    const int nr = static_cast<int>(info.entry.nr);
    std::unique_ptr<char, void (*)(void *)> name(
        seccomp_syscall_resolve_num_arch(info.arch, nr), free);
    call.name = name ? name.get() : "syscall_" + std::to_string(nr);
    const int path = path_argument(call.name);
    for (int i = 0; i < 6; ++i)
        call.args.push_back(
            i == path ? peek_string(pid, info.entry.args[i])
                      : std::to_string(static_cast<int32_t>(
                            static_cast<uint32_t>(info.entry.args[i]))));
    calls.push_back(std::move(call));
#else
    (void)pid;
    (void)calls;
#endif
}

// Follow the traced child pid to its end, recording the calls it makes
// after its exec; false if it is still running at the deadline, when it
// is killed.  SIGCHLD, blocked meanwhile, wakes the wait at each stop.
template <class Deadline>
bool trace(pid_t pid, int &wstatus, std::vector<Call> &calls, Deadline deadline)
{
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    bool execed = false, ended = false, in_time = true;
    while (!ended) {
        int st = 0;
        const pid_t got = waitpid(pid, &st, WNOHANG | __WALL);
        if (got < 0)
            fail("waitpid");
        if (got == 0) {
            using namespace std::chrono;
            const auto left =
                duration_cast<nanoseconds>(deadline - steady_clock::now());
            if (left.count() <= 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, __WALL);
                in_time = false;
                break;
            }
            const timespec wait = {
                static_cast<time_t>(left.count() / 1000000000),
                static_cast<long>(left.count() % 1000000000)};
            sigtimedwait(&chld, nullptr, &wait);
            continue;
        }
        if (WIFEXITED(st) || WIFSIGNALED(st)) {
            wstatus = st;
            ended = true;
            continue;
        }
        int deliver = 0;
        const int sig = WSTOPSIG(st);
        if (sig == SIGSTOP && !execed && calls.empty()) {
            // The child's own stop before its exec: from here on, each
            // call stops it, and its exec says so.
            ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                   reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD |
                                            PTRACE_O_TRACEEXEC |
                                            PTRACE_O_EXITKILL));
        } else if (sig == SIGTRAP && (st >> 16) == PTRACE_EVENT_EXEC) {
            execed = true;
        } else if (sig == (SIGTRAP | 0x80)) {
            if (execed)
                record_call(pid, calls);
        } else {
            deliver = sig; // a signal for the child: passed on
        }
        ptrace(PTRACE_SYSCALL, pid, nullptr,
               reinterpret_cast<void *>(static_cast<long>(deliver)));
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return in_time;
}

// The arguments of a call as qemu-user's log prints them, between the
// parentheses: split at the commas outside quotes and brackets, a quoted
// string given without its quotes.
std::vector<std::string> logged_args(const std::string &text)
{
    std::vector<std::string> args;
    std::string arg;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\' && i + 1 < text.size())
                arg += text[++i];
            else if (c == '"')
                quoted = false;
            else
                arg += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',' && depth == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            depth += (c == '(' || c == '[' || c == '{');
            depth -= (c == ')' || c == ']' || c == '}');
            arg += c;
        }
    }
    if (!arg.empty() || !args.empty())
        args.push_back(arg);
    return args;
}

// The calls of qemu-user's log: lines "PID name(args) = result", or a
// line's start alone where the result comes later.
std::vector<Call> logged_calls(const std::string &log)
{
    std::vector<Call> calls;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        size_t i = 0;
        while (i < line.size() && isdigit(static_cast<unsigned char>(line[i])))
            ++i;
        if (i == 0 || i >= line.size() || line[i] != ' ')
            continue;
        const size_t open = line.find('(', i + 1);
        if (open == std::string::npos)
            continue;
        Call call;
        call.name = line.substr(i + 1, open - i - 1);
        if (call.name.empty() ||
            call.name.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
            continue;
        // The closing parenthesis is the last before " = ", or the last.
        size_t close = line.rfind(") = ");
        if (close == std::string::npos || close < open)
            close = line.rfind(')');
        if (close == std::string::npos || close < open)
            close = line.size();
        call.args = logged_args(line.substr(open + 1, close - open - 1));
        if (line.compare(close, 4, ") = ") == 0) {
            const size_t start = close + 4;
            call.result = line.substr(start, line.find(' ', start) - start);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

// Shared holds what the caller shares with the program through one
// descriptor.
struct Shared {
    int status_flags = -1, fd_flags = -1;
    off_t offset = -1; // -1: not seekable
    off_t size = -1;   // -1: not a regular file
    bool terminal = false;
    termios settings{};
};

Shared shared_by(int fd)
{
    Shared s;
    s.status_flags = fcntl(fd, F_GETFL);
    s.fd_flags = fcntl(fd, F_GETFD);
    s.offset = lseek(fd, 0, SEEK_CUR);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        s.size = st.st_size;
    s.terminal = tcgetattr(fd, &s.settings) == 0;
    return s;
}

bool same_settings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
           a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// Fails the current test for each way in which what the program was given
// as stream i differs after its run.  Its flags or its terminal's settings
// may have changed, or a regular file shrunk.  Standard input's offset may
// have moved (nothing is read), or another's moved back.
void expect_unchanged(int i, const Shared &before, const Shared &after)
{
    const char *const names[] = {"standard input", "standard output",
                                 "standard error"};
    const char *name = names[i];
    EXPECT_EQ(after.status_flags, before.status_flags)
        << "the status flags (F_GETFL) of " << name << " changed";
    EXPECT_EQ(after.fd_flags, before.fd_flags)
        << "the descriptor flags (F_GETFD) of " << name << " changed";
    if (i == 0) {
        EXPECT_EQ(after.offset, before.offset)
            << "standard input's offset moved: it was read or sought";
    } else {
        EXPECT_GE(after.offset, before.offset)
            << "the offset of " << name << " moved back";
    }
    EXPECT_GE(after.size, before.size) << name << ", a file, shrunk";
    if (before.terminal) {
        EXPECT_TRUE(after.terminal &&
                    same_settings(before.settings, after.settings))
            << "the settings of the terminal on " << name << " changed";
    }
}

// This process is the subreaper of every process that the programs it
// runs leave behind, so that none goes unseen.
void become_subreaper()
{
    static const bool done = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    if (!done)
        fail("PR_SET_CHILD_SUBREAPER");
}

// Fails the current test if the program left any process of its own, and
// ends those; the program itself, process group pid, is reaped already.
void expect_no_process_left(pid_t pid)
{
    int left = 0;
    for (;;) {
        const pid_t got = waitpid(-1, nullptr, WNOHANG | __WALL);
        if (got > 0) {
            ++left; // it ended already, and was reparented here
            continue;
        }
        if (got < 0)
            break; // ECHILD: none is left
        // One is still running: end the program's process group, and
        // wait for what it held.
        ++left;
        kill(-pid, SIGKILL);
        if (waitpid(-1, nullptr, __WALL) < 0)
            break;
    }
    EXPECT_EQ(left, 0) << "processes of the program's outlived it";
}

// The launcher's command has these words, before the program's.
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

namespace
{
// Whether the entry NAME=value of the caller's environment is one that a
// case sets for itself when it relies on it.  These are the locale's and
// the terminal's, which would otherwise make a run depend on who runs the
// suite.
bool locale_or_terminal(const std::string &entry)
{
    static const char *const kNames[] = {"LANG=",        "LANGUAGE=", "LC_",
                                         "TERM=",        "COLUMNS=",  "LINES=",
                                         "MUSL_LOCPATH="};
    for (const char *name : kNames)
        if (entry.compare(0, strlen(name), name) == 0)
            return true;
    return false;
}
} // namespace

std::vector<std::string> environment_with(const std::vector<std::string> &set)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        // The dynamic loader's settings are the caller's, not a case's: a
        // preloaded library (faketime's, under reprotest) opens files of
        // its own, which take the descriptors a case leaves closed.
        bool replaced =
            entry.compare(0, 3, "LD_") == 0 || locale_or_terminal(entry);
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

bool under_wasi() { return HI_UNDER_WASI; }

namespace
{
// Whether one of the launcher's words, after env and its settings, is a
// program whose name starts so.
bool launched_by(const std::string &name)
{
    for (const auto &word : launcher) {
        const std::string base = word.substr(word.rfind('/') + 1);
        if (base.compare(0, name.size(), name) == 0)
            return true;
    }
    return false;
}

// Whether the launcher is qemu-user or tools/wasi-run, each of which logs
// the program's calls and takes its argv[0].
bool launched_by_qemu() { return launched_by("qemu-"); }
bool launched_by_wasi_run() { return launched_by("wasi-run"); }
} // namespace

const char *why_calls_cannot_be_watched()
{
    if (under_wine())
        return "Wine makes the calls of a Windows program itself, with its "
               "own among them (windows/calls holds its calls into DLLs)";
    if (launched())
        return launched_by_qemu() || launched_by_wasi_run()
                   ? nullptr
                   : "the launcher is neither qemu-user nor tools/wasi-run, "
                     "whose logs of the program's calls are read";
    if (!HI_HAVE_LIBSECCOMP)
        return "the suite was built without libseccomp, which names the "
               "calls (Debian: apt-get install libseccomp-dev)";
    return nullptr;
}

// What a run starts.  It holds the program's path and its name in PATH, the
// command line and environment, the launcher's log of the calls and
// tools/wasi-run's record of the memory.  Each of the last two is empty
// when not kept.
struct Command {
    std::string path, name, log, memory_log;
    std::vector<std::string> args, env;
};

// A new empty file in the temporary directory, named from `name`.
std::string temporary_file(const char *name)
{
    const char *tmp = getenv("TMPDIR");
    std::string path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
    Fd made(mkstemp(path.data()));
    if (made.fd < 0)
        fail("mkstemp");
    return path;
}

// The command of a run, as its options ask.
Command command_for(const Options &o)
{
    Command c;
    c.path = program();
    const std::string dir = c.path.substr(0, c.path.rfind('/') + 1);
    c.name = c.path.substr(dir.size());
    c.env = o.env ? *o.env : environment_with({});
    c.args = launcher;
    if (o.through_path) {
        if (launched())
            throw std::invalid_argument("a launcher finds no program in PATH");
        std::vector<std::string> in_path;
        for (auto &e : c.env)
            if (e.compare(0, 5, "PATH=") != 0)
                in_path.push_back(e);
        in_path.push_back("PATH=" + dir);
        c.env = in_path;
    }
    // qemu-user sizes the guest's stack on its own, never below 8 MiB
    // whatever the limit says: it is told the limit.
    if (launched_by_qemu() && o.stack_limit)
        c.env.push_back("QEMU_STACK_SIZE=" + std::to_string(*o.stack_limit));
    if (launched() && o.argv0) {
        if (launched_by_wasi_run())
            c.args.push_back("--argv0=" + *o.argv0);
        else if (launched_by_qemu())
            c.env.push_back("QEMU_ARGV0=" + *o.argv0);
        else
            throw std::invalid_argument("only qemu-user and tools/wasi-run "
                                        "take an argv[0]");
    }
    // The launcher logs the guest's calls to a file of this run's.
    if (o.watch_calls && launched()) {
        if (why_calls_cannot_be_watched())
            throw std::invalid_argument(why_calls_cannot_be_watched());
        c.log = temporary_file("hi-calls");
        if (launched_by_wasi_run()) {
            c.args.push_back("--calls=" + c.log);
        } else {
            c.env.push_back("QEMU_STRACE=1");
            c.env.push_back("QEMU_LOG_FILENAME=" + c.log);
        }
    }
    if (o.watch_memory && launched_by_wasi_run()) {
        c.memory_log = temporary_file("hi-memory");
        c.args.push_back("--memory=" + c.memory_log);
    }
    c.args.push_back(launched() || !o.argv0 ? c.path : *o.argv0);
    if (o.through_path && !o.argv0)
        c.args.back() = c.name;
    c.args.insert(c.args.end(), o.args.begin(), o.args.end());
    return c;
}

// A run's standard streams: what the child gets as each (from, -1 for
// closed), the descriptors opened for it, and our ends of the captures.
struct Streams {
    Fd child_end[3], ours[3];
    int from[3];
};

// Open the streams that the options ask for.  qemu-user opens its log
// before the program starts, on the lowest free descriptor: a closed
// standard stream would be the log to the program.  Standard input, which
// hi does not use, is given up for it instead, and the stream stays
// closed.
void open_streams(const Options &o, bool logged, Streams &s)
{
    const Stream *streams[3] = {&o.in, &o.out, &o.err};
    for (int i = 0; i < 3; ++i) {
        switch (streams[i]->kind) {
        case Stream::Kind::capture: {
            if (i == 0)
                throw std::invalid_argument("standard input is not captured");
            int p[2];
            if (pipe2(p, O_CLOEXEC) < 0)
                fail("pipe2");
            s.ours[i].fd = p[0];
            s.child_end[i].fd = p[1];
            if (fcntl(p[0], F_SETFL, O_NONBLOCK) < 0)
                fail("fcntl");
            s.from[i] = p[1];
            break;
        }
        case Stream::Kind::null:
            s.child_end[i].fd =
                open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (s.child_end[i].fd < 0)
                fail("/dev/null");
            s.from[i] = s.child_end[i].fd;
            break;
        case Stream::Kind::closed:
            s.from[i] = -1;
            break;
        case Stream::Kind::fd:
            s.from[i] = streams[i]->fd;
            break;
        }
    }
    if (logged && (s.from[1] < 0 || s.from[2] < 0)) {
        if (o.in.kind != Stream::Kind::null &&
            o.in.kind != Stream::Kind::closed)
            throw std::invalid_argument("qemu-user's log takes standard "
                                        "input where a stream is closed");
        s.child_end[0].reset();
        s.from[0] = -1;
    }
}

// Read the captures in ours to their end, into r, while waiting for the
// child pid, unless it is reaped already; false at the deadline, when it
// is killed.  A pidfd turns readable when the child ends, so one poll
// waits for the captures and the child together.  A kernel older than
// Linux 5.3 has none: then the poll wakes every few milliseconds to look.
template <class Deadline>
bool collect(pid_t pid, bool reaped, Fd (&ours)[3], Result &r, int &wstatus,
             Deadline deadline)
{
    using clock = std::chrono::steady_clock;
    Fd child(reaped ? -1 : static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    const bool have_pidfd = child.fd >= 0;
    if (!reaped && !have_pidfd && errno != ENOSYS) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        fail("pidfd_open");
    }
    std::string *into[3] = {nullptr, &r.out, &r.err};
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<int> stream;
        for (int i = 1; i < 3; ++i)
            if (ours[i].fd >= 0) {
                fds.push_back({ours[i].fd, POLLIN, 0});
                stream.push_back(i);
            }
        if (reaped && fds.empty())
            return true;
        if (!reaped && have_pidfd)
            fds.push_back({child.fd, POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - clock::now());
        if (left.count() <= 0) {
            if (!reaped) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            return false;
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
            rusage usage{};
            const pid_t done =
                wait4(pid, &wstatus, have_pidfd ? 0 : WNOHANG, &usage);
            if (done == pid)
                r.max_rss_kib = usage.ru_maxrss;
            if (done < 0)
                fail("wait4");
            reaped = done == pid;
        }
    }
}

// Answers the writes to 1 that the filter holds for it: the first fails
// with the errno asked for, and each later one goes on as it is.  It
// serves from a thread of its own, since the thread that runs the program
// may be waiting for a traced child's stop meanwhile.
class WriteSupervisor
{
  public:
    WriteSupervisor(int listener, int error) : listener_(listener)
    {
        int p[2];
        if (pipe2(p, O_CLOEXEC) < 0)
            fail("pipe2");
        stop_read_.fd = p[0];
        stop_write_.fd = p[1];
        // The thread takes no signal: the child's SIGCHLD must reach the
        // thread that waits for it, which would otherwise sleep on to its
        // deadline.  A thread starts with its creator's mask.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        thread_ = std::thread([this, error] { serve(error); });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    WriteSupervisor(const WriteSupervisor &) = delete;
    WriteSupervisor &operator=(const WriteSupervisor &) = delete;
    ~WriteSupervisor()
    {
        stop_write_.reset();
        thread_.join();
    }

  private:
    void serve(int error)
    {
#if HI_HAVE_LIBSECCOMP
        seccomp_notif *request = nullptr;
        seccomp_notif_resp *response = nullptr;
        // Without a request to receive into, the listener is closed: the
        // held write then fails at once, rather than wait for the deadline.
        if (seccomp_notify_alloc(&request, &response) != 0) {
            listener_.reset();
            return;
        }
        bool first = true;
        for (;;) {
            pollfd fds[2] = {{listener_.fd, POLLIN, 0},
                             {stop_read_.fd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents != 0 || (fds[0].revents & POLLHUP) != 0)
                break; // run() is done, or no process is left to hold
            // The kernel takes only a request that is all zeros.
            *request = {};
            if ((fds[0].revents & POLLIN) == 0 ||
                seccomp_notify_receive(listener_.fd, request) != 0)
                continue;
            *response = {};
            response->id = request->id;
            if (first)
                response->error = -error;
            else
                response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            first = false;
            seccomp_notify_respond(listener_.fd, response);
        }
        seccomp_notify_free(request, response);
#else
        (void)error;
#endif
    }

    Fd listener_, stop_read_, stop_write_;
    std::thread thread_;
};

// Removes the launcher's log of a run, however the run ends.
struct LogRemover {
    const std::string &path;
    ~LogRemover()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
};

Result run(const Options &o)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Command c = command_for(o);
    const LogRemover remove_log{c.log}, remove_memory_log{c.memory_log};
    // The child sends its filter's listener over this socket.
    Fd listener_ours, listener_theirs;
    if (o.first_write_fails) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0)
            fail("socketpair");
        listener_ours.fd = sv[0];
        listener_theirs.fd = sv[1];
    }
    const Exec how = {launched() ? launcher[0].c_str() : c.path.c_str(),
                      o.through_path ? c.name.c_str() : nullptr,
                      o.watch_calls && !launched(), listener_theirs.fd};
    auto argv = c_strings(c.args);
    auto envp = c_strings(c.env);
    Streams streams;
    open_streams(o, !c.log.empty() && launched_by_qemu(), streams);

    // What the caller shares with the program, to compare after its run.
    const Stream *given[3] = {&o.in, &o.out, &o.err};
    Shared before[3];
    for (int i = 0; i < 3; ++i)
        if (given[i]->kind == Stream::Kind::fd)
            before[i] = shared_by(given[i]->fd);
    become_subreaper();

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
        start(streams.from, o, filter, how, argv.data(), envp.data(), open_max);
    for (auto &fd : streams.child_end)
        fd.reset();
    listener_theirs.reset();
    std::optional<WriteSupervisor> supervisor;
    if (o.first_write_fails) {
        const int listener = receive_fd(listener_ours.fd);
        if (listener >= 0)
            supervisor.emplace(listener, o.first_write_fails);
    }

    // A traced child is followed to its end, and so is reaped before its
    // captures are read; what it writes to one fits in the pipe meanwhile.
    Result r;
    int wstatus = 0;
    if ((how.traced && !trace(pid, wstatus, r.calls, deadline)) ||
        !collect(pid, how.traced, streams.ours, r, wstatus, deadline)) {
        r.status = "timed out";
        expect_no_process_left(pid);
        return r;
    }
    if (WIFEXITED(wstatus))
        r.status = "exit " + std::to_string(WEXITSTATUS(wstatus));
    else if (WIFSIGNALED(wstatus))
        r.status = "signal " + std::to_string(WTERMSIG(wstatus));

    expect_no_process_left(pid);
    for (int i = 0; i < 3; ++i)
        if (given[i]->kind == Stream::Kind::fd)
            expect_unchanged(i, before[i], shared_by(given[i]->fd));
    if (!c.log.empty()) {
        std::ifstream file(c.log);
        r.calls = logged_calls({std::istreambuf_iterator<char>(file), {}});
    }
    if (!c.memory_log.empty())
        std::ifstream(c.memory_log) >> r.memory_pages;
    return r;
}
