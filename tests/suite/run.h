// SPDX-FileCopyrightText: 2026 the hi authors
// SPDX-License-Identifier: MIT

// Start the program under test as a separate process and collect what it
// does: its standard output and standard error, and how it ended.
#ifndef HI_TESTS_RUN_H
#define HI_TESTS_RUN_H

#include <optional>
#include <string>
#include <vector>

// A descriptor that closes itself.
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
    Stream in = Stream::null();
    Stream out = Stream::capture();
    Stream err = Stream::capture();
    std::optional<std::vector<std::string>> env; // unset: the tests' own
    std::string dir;                             // empty: the tests' own
    bool ignore_sigpipe = false; // else SIGPIPE is at its default
    // Every close(1) the program makes fails with EIO, as a file system
    // that reports a lost write only at close (NFS) makes it fail.
    bool close_stdout_fails = false;
    // Every call that opens a path (open, openat, openat2, creat) kills
    // the program with SIGSYS, so a file that it opens cannot go unseen.
    bool opening_kills = false;
};

struct Result {
    std::string out; // what a captured stdout received
    std::string err; // what a captured stderr received
    // "exit N", "signal N", or "timed out" when the program was still
    // running after a generous deadline and had to be killed.
    std::string status;
};

// The tests' own environment, with each NAME=value of `set` in place of
// any entry of that name.
std::vector<std::string> environment_with(const std::vector<std::string> &set);

// The program under test: HI_TEST_PROGRAM from the environment, if set,
// else the one this suite was built for.
const char *program();

// Whether the program is started by a launcher (an emulator, Wine).
bool launched();

// Whether the program is a Windows program run by Wine, which gives it a
// world of its own: some cases mean nothing there.
bool under_wine();

// Why run() cannot make Options::opening_kills work for this program, or
// nullptr if it can.
const char *why_opening_cannot_kill();

Result run(const Options &options = {});

#endif
