// SPDX-FileCopyrightText: 2026 the hi authors
// SPDX-License-Identifier: MIT

// Start the program under test as a separate process and collect what it
// does: its standard output and standard error, and how it ended.
#ifndef HI_TESTS_RUN_H
#define HI_TESTS_RUN_H

#include <optional>
#include <string>
#include <vector>

// Fd is a descriptor that closes itself.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int fd) : fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset();
};

// Everything that can still be read from fd, up to its end.
std::string read_all(int fd);

// How one of the program's standard streams is set up.
struct Stream {
    enum class Kind {
        capture, // a pipe that run() reads to its end (stdout, stderr)
        null,    // /dev/null
        closed,  // no open descriptor at all
        fd,      // a descriptor of the caller's; run() leaves it open
    };
    Kind kind;
    int fd = -1;

    static Stream capture() { return {Kind::capture}; }
    static Stream null() { return {Kind::null}; }
    static Stream closed() { return {Kind::closed}; }
    static Stream of(int fd) { return {Kind::fd, fd}; }
};

struct Options {
    std::vector<std::string> args; // argv[1] onwards
    // What the program is given as argv[0] (unset: its path), and whether
    // it is started by its bare name, found in PATH, as a shell starts it.
    std::optional<std::string> argv0;
    bool through_path = false;
    Stream in = Stream::null();
    Stream out = Stream::capture();
    Stream err = Stream::capture();
    std::optional<std::vector<std::string>> env; // unset: the tests' own
    std::string dir;                             // empty: the tests' own
    bool ignore_sigpipe = false; // else SIGPIPE is at its default
    bool ignore_sigxfsz = false; // and SIGXFSZ likewise
    // The soft limit on the size of a file that the program writes
    // (RLIMIT_FSIZE), in bytes; unset: the tests' own.
    std::optional<unsigned long> file_size_limit;
    // The soft limit on the size of its stack (RLIMIT_STACK), likewise,
    // and under qemu-user the size of the guest's stack.
    std::optional<unsigned long> stack_limit;
    // The soft limit on its address space (RLIMIT_AS), likewise: memory
    // reserved counts, touched or not.
    std::optional<unsigned long> address_space_limit;
    // Every close(1) the program makes fails with EIO, as a file system
    // that reports a lost write only at close (NFS) makes it fail.
    bool close_stdout_fails = false;
    // The first write to 1 (write or writev) fails with this errno, and
    // later ones go through; 0 is for none.  A signal or a full
    // non-blocking stream makes a write fail so.  A seccomp filter holds
    // each write for a supervisor in the suite, which answers it.
    int first_write_fails = 0;
    // Every system call the program makes after exec is recorded in
    // Result::calls.  Natively ptrace records them.  Under qemu-user they
    // come from its log of the guest's own calls, which takes standard
    // input where another standard stream is closed.  Under tools/wasi-run
    // they come from its log of the WASI calls.
    bool watch_calls = false;
    // Under tools/wasi-run, the size of the module's memory at its end is
    // recorded in Result::memory_pages.
    bool watch_memory = false;
};

// A Call records one system call.  Its name is as the machine that made it
// calls it.  Its arguments are text: a path for an argument that names one,
// else the number as a C int (a descriptor, -1), or as qemu-user prints it.
// Its result is what it returned (empty if it never did, as exit's).
struct Call {
    std::string name;
    std::vector<std::string> args;
    std::string result;
};

struct Result {
    std::string out; // what a captured stdout received
    std::string err; // what a captured stderr received
    // "exit N", "signal N", or "timed out" when the program was still
    // running after a generous deadline and had to be killed.
    std::string status;
    std::vector<Call> calls; // with Options::watch_calls
    // The peak resident size of the process that ran, in KiB, as the kernel
    // reports it for a child that ended.  Where a launcher runs the
    // program, it is the launcher's.  It is 0 when it was not seen, as for
    // a traced run.
    long max_rss_kib = 0;
    // With Options::watch_memory, under tools/wasi-run, the pages of 64 KiB
    // of the module's memory when it ended, reserved or touched; else 0.
    long memory_pages = 0;
};

// The tests' own environment, with each NAME=value of `set` in place of any
// entry of that name.  It leaves out the locale and terminal variables
// (LANG, LANGUAGE, LC_*, TERM, COLUMNS, LINES, MUSL_LOCPATH) and the
// dynamic loader's (LD_*).
std::vector<std::string> environment_with(const std::vector<std::string> &set);

// The program under test: HI_TEST_PROGRAM from the environment, if set,
// else the one this suite was built for.
const char *program();

// Whether the program is started by a launcher (an emulator, Wine).
bool launched();

// Whether the program is a Windows program run by Wine, which gives it a
// world of its own: some cases mean nothing there.
bool under_wine();

// Whether the program is a WebAssembly program that tools/wasi-run runs
// under Node's WASI, where Node gives it its streams and has no signals
// to give it.
bool under_wasi();

// Why run() cannot make Options::watch_calls work for this program, or
// nullptr if it can.
const char *why_calls_cannot_be_watched();

// Start the program as the options say and wait for it to end.  Around
// every run, run() also looks at what the program shares with its caller,
// and fails the current test if any of it differs.  It looks at the status
// flags, offset and size of each descriptor of the caller's that the
// program is given, and the settings of each terminal among them.  It also
// looks at the program's processes, none of which may outlive it.
Result run(const Options &options = {});

#endif
