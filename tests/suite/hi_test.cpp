// SPDX-FileCopyrightText: 2026 the hi authors
// SPDX-License-Identifier: MIT

// Black-box tests: each case starts the built program and checks exactly
// what comes out of it.

#include "environment.h"
#include "run.h"
#include "suite-config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// Why cases with a closed standard descriptor are skipped under Wine.
const char kWineFds[] = "Wine's own files take the number of a closed "
                        "standard descriptor: the program never sees it "
                        "closed (windows/WriteError.NoStdout* stand in)";

// The end of a line of text: a Windows program writes its standard error
// in text mode, where a line ends in CR LF.
const std::string eol = HI_TEXT_EOL;

// What the program writes, as the suite's build says.
const std::string kHi = HI_OUTPUT;

// The line that a failed write leaves on standard error, for the C
// library's text for its error.  That is the program's C library, which may
// not be the suite's: glibc's and musl's differ for some errors.
std::string write_error(const std::string &reason)
{
    return HI_WRITE_ERROR ": " + reason + eol;
}
const std::string kNoSpace = write_error("No space left on device");
const std::string kBadFd = write_error("Bad file descriptor");
const std::string kBrokenPipe = write_error("Broken pipe");
const std::string kSigpipe = "signal " + std::to_string(SIGPIPE);
const std::string kSigxfsz = "signal " + std::to_string(SIGXFSZ);
const std::string kTooLarge = write_error("File too large");
const std::vector<std::string> kNotConnected = {
    write_error("Transport endpoint is not connected"), // glibc
    write_error("Socket not connected")};               // musl
const std::string kAgain = write_error("Resource temporarily unavailable");
const std::string kInterrupted = write_error("Interrupted system call");
const std::vector<std::string> kIoError = {
    write_error("Input/output error"), // glibc
    write_error("I/O error")};         // musl

// What every run that can write its output must show.
void expect_hi(const Result &r)
{
    EXPECT_EQ(r.out, kHi);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, "exit 0");
}

// Descriptors for the program's streams; a test cannot go on without them.
int must(int fd)
{
    if (fd < 0)
        throw std::runtime_error(std::string("cannot set up the test: ") +
                                 strerror(errno));
    return fd;
}

// A run with `o` writes HI, and the same run on a full device gives the
// error line and status 1: nothing that `o` sets reaches either.
void expect_hi_and_full_device_error(Options o)
{
    expect_hi(run(o));
    Fd full(must(open("/dev/full", O_WRONLY | O_CLOEXEC)));
    o.out = Stream::of(full.fd);
    Result r = run(o);
    EXPECT_EQ(r.err, kNoSpace);
    EXPECT_EQ(r.status, "exit 1");
}

struct Pipe {
    Fd read, write;
    Pipe()
    {
        int p[2];
        must(pipe2(p, O_CLOEXEC));
        read.fd = p[0];
        write.fd = p[1];
    }
};

// Where the tests make their files: $TMPDIR, or /tmp.
std::string temp_template()
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/hi-test-XXXXXX";
}

// A file in the temporary directory, removed afterwards.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string &content)
    {
        std::string name = temp_template();
        Fd fd(must(mkstemp(name.data())));
        path = name;
        if (write(fd.fd, content.data(), content.size()) !=
            static_cast<ssize_t>(content.size()))
            throw std::runtime_error("cannot write " + path);
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() { unlink(path.c_str()); }
    std::string read() const
    {
        Fd fd(must(open(path.c_str(), O_RDONLY | O_CLOEXEC)));
        return read_all(fd.fd);
    }
};

// An empty directory in the temporary directory, removed afterwards with
// whatever a faulty program may have left in it.
struct TempDir {
    std::string path;
    TempDir()
    {
        std::string name = temp_template();
        if (!mkdtemp(name.data()))
            must(-1);
        path = name;
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir()
    {
        for (const auto &name : entries())
            unlink((path + "/" + name).c_str());
        rmdir(path.c_str());
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
};

// A sequenced-packet socket: each write(2) to `theirs` arrives at `ours`
// as a message of its own, so the messages show how the bytes were written.
struct Packets {
    Fd ours, theirs;
    Packets()
    {
        int sv[2];
        must(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv));
        ours.fd = sv[0];
        theirs.fd = sv[1];
    }
    // The messages written, once the program is done with its end.
    std::vector<std::string> received()
    {
        theirs.reset();
        std::vector<std::string> messages;
        char buf[4096];
        ssize_t n;
        while ((n = recv(ours.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            messages.emplace_back(buf, n);
        return messages;
    }
};

// A pseudo-terminal: the program gets its slave side, the test reads and
// types on its master side.
struct Terminal {
    Fd master, slave;
    Terminal()
    {
        master.fd = must(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (grantpt(master.fd) != 0 || unlockpt(master.fd) != 0)
            must(-1);
        const char *name = ptsname(master.fd);
        if (!name)
            must(-1);
        slave.fd = must(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        // A window's size, as a terminal emulator gives it.
        const winsize size = {24, 80, 0, 0};
        must(ioctl(master.fd, TIOCSWINSZ, &size));
    }
    // Input typed ahead, waiting for a reader on the slave side.
    void type(const std::string &s)
    {
        if (write(master.fd, s.data(), s.size()) !=
            static_cast<ssize_t>(s.size()))
            must(-1);
    }
    // What the terminal received: with every slave descriptor closed, the
    // master reads it and then fails with EIO.
    std::string received()
    {
        slave.reset();
        return read_all(master.fd);
    }
};

// The strings of the program file that `keep` accepts.  They are its runs
// of printable ASCII, as bytes and as UTF-16LE (a Windows program's wide
// strings), and every tail of each run.  A linker may store one string as
// the end of another.  What a program compares its arguments with, or asks
// the environment for, is among them.
template <class Keep> std::set<std::string> program_strings(Keep keep)
{
    std::ifstream file(program(), std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(file), {}};
    if (image.empty())
        throw std::runtime_error(std::string("cannot read ") + program());
    std::set<std::string> found;
    auto add_tails = [&](const std::string &run) {
        for (size_t i = 0; i + 1 < run.size(); ++i)
            if (keep(run.substr(i)))
                found.insert(run.substr(i));
    };
    auto printable = [](char c) { return c >= 0x20 && c < 0x7f; };
    for (const unsigned step : {1u, 2u}) {
        for (size_t start = 0; start < step; ++start) {
            std::string run;
            for (size_t i = start; i + step <= image.size(); i += step) {
                const bool wide_high_zero = step == 1 || image[i + 1] == '\0';
                if (printable(image[i]) && wide_high_zero) {
                    run += image[i];
                    continue;
                }
                add_tails(run);
                run.clear();
            }
            add_tails(run);
        }
    }
    return found;
}

// A word as an option is spelt: -x, --name, --with-dashes.
bool option_like(const std::string &s)
{
    const size_t dashes = s.compare(0, 2, "--") == 0 ? 2 : s[0] == '-';
    if (dashes == 0 || s.size() == dashes || !isalnum((unsigned char)s[dashes]))
        return false;
    return std::all_of(s.begin() + dashes, s.end(),
                       [](unsigned char c) { return isalnum(c) || c == '-'; });
}

// A name as environment variables are spelt, in either case: three or
// more letters, digits and underscores, not starting with a digit.
bool name_like(const std::string &s)
{
    return s.size() >= 3 && !isdigit((unsigned char)s[0]) &&
           std::all_of(s.begin(), s.end(),
                       [](unsigned char c) { return isalnum(c) || c == '_'; });
}

// Why standard output cannot be made unbuffered from outside, or nullptr
// once `o` makes it so.  Preloaded, coreutils' stdbuf library makes it
// unbuffered before main starts, so that printf itself writes.
const char *make_stdout_unbuffered(Options &o)
{
    if (under_wine())
        return "a Windows program takes no LD_PRELOAD";
    if (HI_STATIC)
        return "a static program takes no LD_PRELOAD";
    if (launched())
        return "LD_PRELOAD would reach the launcher, and this machine's "
               "libstdbuf.so is not the program's";
    if (!*HI_STDBUF)
        return "coreutils' libstdbuf.so was not found";
    // In place of any the tests inherit: the first of two entries of one
    // name is the one that counts.  A sanitized build wants its runtime
    // first among the libraries.
    o.env =
        environment_with({std::string("LD_PRELOAD=") + HI_STDBUF, "_STDBUF_O=0",
                          "ASAN_OPTIONS=verify_asan_link_order=0"});
    return nullptr;
}

const char *const kNoSeccomp =
    HI_HAVE_LIBSECCOMP
        ? "this machine cannot install the seccomp filter (none for it, or "
          "the kernel refuses one)"
        : "this build has no libseccomp, which makes the seccomp filter "
          "(Debian: apt-get install libseccomp-dev, then configure again)";

// Arguments of every kind are ignored: none is echoed, parsed or rejected,
// and none can reach the format of the output.
struct ArgsCase {
    const char *name;
    std::vector<std::string> args;
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const ArgsCase &c, std::ostream *os) { *os << c.name; }

class Arguments : public testing::TestWithParam<ArgsCase>
{
};

// Arguments that fill most of what this system lets a program be given,
// ARG_MAX, less the tests' own environment and a launcher's words.
std::vector<std::string> near_the_limit()
{
    long room = sysconf(_SC_ARG_MAX);
    if (room <= 0)
        room = 131072;
    for (char **e = environ; *e; ++e)
        room -= static_cast<long>(strlen(*e) + 1 + sizeof(char *));
    room -= 65536;
    const std::string word(4095, 'a');
    std::vector<std::string> args;
    for (; room > 4096 + static_cast<long>(sizeof(char *));
         room -= 4096 + sizeof(char *))
        args.push_back(word);
    return args;
}

TEST_P(Arguments, AreIgnored)
{
    size_t size = 0;
    for (const auto &a : GetParam().args)
        size += a.size() + 1;
    if (under_wine() && size > 32767)
        GTEST_SKIP() << "a Windows command line holds 32,767 characters "
                        "(windows/Arguments.Longest stands in)";
    Options o;
    o.args = GetParam().args;
    expect_hi(run(o));
}

INSTANTIATE_TEST_SUITE_P(
    , Arguments,
    testing::Values(
        ArgsCase{"None", {}},
        ArgsCase{"OptionLike",
                 {"--help", "-h", "--version", "-V", "-n", "-", "--", "-e"}},
        // Each option-like word comes alone, where a program looks for one.
        ArgsCase{"Version", {"--version"}}, ArgsCase{"Help", {"--help"}},
        ArgsCase{"DashH", {"-h"}}, ArgsCase{"DashCapitalV", {"-V"}},
        ArgsCase{"DashV", {"-v"}}, ArgsCase{"DoubleDash", {"--"}},
        ArgsCase{"Dash", {"-"}}, ArgsCase{"WindowsHelp", {"/?"}},
        ArgsCase{
            "PerCentSequences",
            {"%s", "%n", "%s%n%d%x%p", "%%", "%999999999s", "%1$s%2$n", "%"}},
        ArgsCase{"Empty", {"", ""}},
        ArgsCase{"NotUtf8", {"\xff\xfe", "\xc3", "\x80\x81\x82"}},
        ArgsCase{"ControlCharacters", {"a\nb", "\r", "\x1b[2J", "\t"}},
        ArgsCase{"Thousands", std::vector<std::string>(5000, "%n%s")},
        // This one is long, yet within a Windows command line's 32,767
        // characters.
        ArgsCase{"OneVeryLong", {std::string(30000, '%')}},
        ArgsCase{"NearTheSystemLimit", near_the_limit()}),
    [](const testing::TestParamInfo<ArgsCase> &info) {
        return std::string(info.param.name);
    });

// An option that a program answers is a string in its file: each of them
// alone, as the first argument, changes nothing either.
TEST(OptionsInTheProgram, AreIgnored)
{
    const std::set<std::string> options = program_strings(option_like);
    for (const auto &option : options) {
        SCOPED_TRACE("argument " + option);
        Options o;
        o.args = {option};
        expect_hi(run(o));
    }
}

// These tests make standard output a regular file, a pipe and a terminal.
// A file is opened without truncation, with its offset inside it.  The two
// bytes replace the two at the offset and the rest stays, and the offset
// ends just after them.  So nothing truncates the file, moves to its end or
// back, or writes more than two bytes.  The file is opened to read as well,
// as `hi 1<>file` opens it.
struct FileCase {
    const char *name;
    int flags;
    off_t offset;
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

class OutputFile : public testing::TestWithParam<FileCase>
{
};

TEST_P(OutputFile, IsWrittenAtItsOffset)
{
    const FileCase &c = GetParam();
    const std::string old = "0123456789";
    TempFile file(old);
    Fd fd(must(open(file.path.c_str(), c.flags | O_CLOEXEC)));
    ASSERT_EQ(lseek(fd.fd, c.offset, SEEK_SET), c.offset);
    Options o;
    o.out = Stream::of(fd.fd);
    Result r = run(o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, "exit 0");
    std::string want = old;
    want.replace(c.offset, kHi.size(), kHi);
    EXPECT_EQ(file.read(), want);
    EXPECT_EQ(lseek(fd.fd, 0, SEEK_CUR),
              c.offset + static_cast<off_t>(kHi.size()));
}

INSTANTIATE_TEST_SUITE_P(
    , OutputFile,
    testing::Values(FileCase{"WriteOnlyAtFour", O_WRONLY, 4},
                    FileCase{"ReadWriteAtZero", O_RDWR, 0}),
    [](const testing::TestParamInfo<FileCase> &info) {
        return std::string(info.param.name);
    });

// A file of 3 GiB is past what a 32-bit offset or size holds, and sparse so
// that it takes no room.  "HI" goes at its end when it is opened to append,
// and at the offset over what is there otherwise.  A 32-bit program that
// asks for the file's size or offset without large-file calls fails
// (EOVERFLOW).
struct LargeFileCase {
    const char *name;
    int flags;
};

void PrintTo(const LargeFileCase &c, std::ostream *os) { *os << c.name; }

class LargeFile : public testing::TestWithParam<LargeFileCase>
{
};

TEST_P(LargeFile, GetsHiWhereItsOffsetIs)
{
    const off_t size = off_t{3} << 30;
    TempFile file("");
    Fd fd(must(open(file.path.c_str(), GetParam().flags | O_CLOEXEC)));
    if (ftruncate(fd.fd, size + 4) < 0)
        GTEST_SKIP() << "the temporary directory takes no file of 3 GiB: "
                     << strerror(errno);
    ASSERT_EQ(lseek(fd.fd, size, SEEK_SET), size);
    Options o;
    o.out = Stream::of(fd.fd);
    Result r = run(o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, "exit 0");
    const bool append = GetParam().flags & O_APPEND;
    char tail[6] = {};
    Fd reader(must(open(file.path.c_str(), O_RDONLY | O_CLOEXEC)));
    const ssize_t got = pread(reader.fd, tail, sizeof tail, size);
    EXPECT_EQ(std::string(tail, got > 0 ? got : 0),
              append ? std::string(4, '\0') + kHi : kHi + std::string(2, '\0'));
    EXPECT_EQ(lseek(fd.fd, 0, SEEK_CUR), append ? size + 4 + 2 : size + 2);
}

INSTANTIATE_TEST_SUITE_P(
    , LargeFile,
    testing::Values(LargeFileCase{"Appended", O_WRONLY | O_APPEND},
                    LargeFileCase{"WrittenAtItsOffset", O_WRONLY}),
    [](const testing::TestParamInfo<LargeFileCase> &info) {
        return std::string(info.param.name);
    });

// A stream socket, as an inetd or a socket-activated service's peer
// gives it: exactly the two bytes arrive.
TEST(Output, StreamSocketGetsExactlyHi)
{
    int sv[2];
    must(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
    Fd ours(sv[0]), theirs(sv[1]);
    Options o;
    o.out = Stream::of(theirs.fd);
    Result r = run(o);
    theirs.reset();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, "exit 0");
    EXPECT_EQ(read_all(ours.fd), kHi);
}

TEST(Output, AppendedFileGainsHiOnEachRun)
{
    TempFile file("log\n");
    Fd fd(must(open(file.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)));
    Options o;
    o.out = Stream::of(fd.fd);
    for (int i = 0; i < 2; ++i) {
        Result r = run(o);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, "exit 0");
    }
    EXPECT_EQ(file.read(), "log\n" + kHi + kHi);
}

// The output leaves in one write, whether the stream is buffered or not.
enum class Buffering { as_chosen, unbuffered };

class OneWrite : public testing::TestWithParam<Buffering>
{
};

TEST_P(OneWrite, OnStdout)
{
    Options o;
    if (GetParam() == Buffering::unbuffered)
        if (const char *why = make_stdout_unbuffered(o))
            GTEST_SKIP() << why;
    Packets out;
    o.out = Stream::of(out.theirs.fd);
    Result r = run(o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, "exit 0");
    EXPECT_EQ(out.received(), std::vector<std::string>{kHi});
}

INSTANTIATE_TEST_SUITE_P(
    , OneWrite, testing::Values(Buffering::as_chosen, Buffering::unbuffered),
    [](const testing::TestParamInfo<Buffering> &info) {
        return std::string(info.param == Buffering::unbuffered
                               ? "Unbuffered"
                               : "AsTheCLibraryChooses");
    });

TEST(Output, StderrClosedMakesNoDifference)
{
    if (under_wine())
        GTEST_SKIP() << kWineFds;
    Options o;
    o.err = Stream::closed();
    Result r = run(o);
    EXPECT_EQ(r.out, kHi);
    EXPECT_EQ(r.status, "exit 0");
}

// Standard output is a terminal, as users have one, with a window size and
// TERM set.  The terminal is alone, or standard error is on it too, as in
// an interactive shell, or standard error is on another one.  A line end
// would come through as "\r\n"; the other terminal receives nothing.
enum class ErrorStream { pipe, same_terminal, other_terminal };

class TerminalOutput : public testing::TestWithParam<ErrorStream>
{
};

TEST_P(TerminalOutput, ShowsHiWithNoLineEnd)
{
    if (under_wine())
        GTEST_SKIP() << "on a terminal, Wine draws a console of its own, "
                        "with escape sequences around the text "
                        "(windows/Console.* stand in)";
    Terminal tty;
    std::optional<Terminal> other;
    Options o;
    o.env = environment_with({"TERM=xterm-256color"});
    o.out = Stream::of(tty.slave.fd);
    if (GetParam() == ErrorStream::same_terminal) {
        o.err = Stream::of(tty.slave.fd);
    } else if (GetParam() == ErrorStream::other_terminal) {
        other.emplace();
        o.err = Stream::of(other->slave.fd);
    }
    Result r = run(o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, "exit 0");
    EXPECT_EQ(tty.received(), kHi);
    if (other) {
        EXPECT_EQ(other->received(), "") << "standard error's terminal";
    }
}

const char *const kErrorStreamNames[] = {"StderrAPipe", "StderrTheSameTerminal",
                                         "StderrAnotherTerminal"};

INSTANTIATE_TEST_SUITE_P(
    , TerminalOutput,
    testing::Values(ErrorStream::pipe, ErrorStream::same_terminal,
                    ErrorStream::other_terminal),
    [](const testing::TestParamInfo<ErrorStream> &info) {
        return std::string(kErrorStreamNames[static_cast<int>(info.param)]);
    });

// A terminal's output is stopped, as Ctrl-S stops it, and started again a
// little later, as Ctrl-Q starts it.  The write waits meanwhile, and then
// HI arrives once, with nothing on standard error.  The stop lasts over a
// second, as a program that warns of a slow write would take it for one;
// nothing checks how long the run took.
TEST(StoppedTerminal, ShowsHiOnceStartedAgain)
{
    if (under_wine())
        GTEST_SKIP() << "on a terminal, Wine draws a console of its own "
                        "(windows/Console.* stand in)";
    Terminal tty;
    must(tcflow(tty.slave.fd, TCOOFF));
    std::thread start_again([&tty] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        tcflow(tty.slave.fd, TCOON);
    });
    Options o;
    o.out = Stream::of(tty.slave.fd);
    Result r = run(o);
    start_again.join();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, "exit 0");
    EXPECT_EQ(tty.received(), kHi);
}

// Standard input is never read, and never waited on.
TEST(Input, ClosedMakesNoDifference)
{
    Options o;
    o.in = Stream::closed();
    expect_hi(run(o));
}

// Input waiting in a pipe, a regular file and a terminal's typed-ahead
// line is all left for whoever reads next.
enum class InputKind { pipe, file, terminal };
const char *const kInputNames[] = {"Pipe", "File", "TypedAhead"};

void PrintTo(InputKind k, std::ostream *os)
{
    *os << kInputNames[static_cast<int>(k)];
}

class InputData : public testing::TestWithParam<InputKind>
{
};

TEST_P(InputData, IsLeftUnread)
{
    const std::string data = "some input\n";
    Options o;
    std::optional<Pipe> pipe;
    std::optional<TempFile> file;
    std::optional<Fd> file_fd;
    std::optional<Terminal> tty;
    switch (GetParam()) {
    case InputKind::pipe:
        pipe.emplace();
        ASSERT_EQ(write(pipe->write.fd, data.data(), data.size()),
                  static_cast<ssize_t>(data.size()));
        o.in = Stream::of(pipe->read.fd);
        break;
    case InputKind::file:
        file.emplace(data);
        file_fd.emplace(must(open(file->path.c_str(), O_RDONLY | O_CLOEXEC)));
        o.in = Stream::of(file_fd->fd);
        break;
    case InputKind::terminal:
        if (under_wine())
            GTEST_SKIP() << "on a terminal, Wine draws a console of its own";
        tty.emplace();
        tty->type(data);
        o.in = Stream::of(tty->slave.fd);
        break;
    }
    expect_hi(run(o));
    std::string left;
    if (pipe) {
        pipe->write.reset();
        left = read_all(pipe->read.fd);
    } else if (file_fd) {
        left = read_all(file_fd->fd);
    } else {
        // Read the line, as the terminal's line discipline hands it on.
        must(fcntl(tty->slave.fd, F_SETFL, O_NONBLOCK));
        char buf[256];
        const ssize_t n = read(tty->slave.fd, buf, sizeof buf);
        left.assign(buf, n > 0 ? n : 0);
    }
    EXPECT_EQ(left, data);
}

INSTANTIATE_TEST_SUITE_P(, InputData,
                         testing::Values(InputKind::pipe, InputKind::file,
                                         InputKind::terminal),
                         [](const testing::TestParamInfo<InputKind> &info) {
                             return std::string(
                                 kInputNames[static_cast<int>(info.param)]);
                         });

TEST(Input, PipeThatNeverEndsIsNotWaitedOn)
{
    Pipe p; // the write end stays open and silent throughout
    Options o;
    o.in = Stream::of(p.read.fd);
    expect_hi(run(o));
}

// The name that the program is started by changes nothing, in what it
// writes or in its error line.  The cases are a bare name, as a shell's
// search of PATH gives it, an empty one, and a login shell's dash.
struct NameCase {
    const char *name;
    std::optional<std::string> argv0; // unset: as run() gives it
    bool through_path;
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class StartedAs : public testing::TestWithParam<NameCase>
{
};

TEST_P(StartedAs, ChangesNothing)
{
    const NameCase &c = GetParam();
    if (under_wine())
        GTEST_SKIP() << "a Windows program gets a command line, which the "
                        "Arguments cases give it, not an argv[0]";
    if (c.through_path && launched())
        GTEST_SKIP() << "a launcher is started by its own path, and starts "
                        "the program by its path";
    Options o;
    o.argv0 = c.argv0;
    o.through_path = c.through_path;
    expect_hi_and_full_device_error(o);
}

INSTANTIATE_TEST_SUITE_P(
    , StartedAs,
    testing::Values(NameCase{"Hi", std::string("hi"), false},
                    NameCase{"EmptyName", std::string(), false},
                    NameCase{"LoginDash", std::string("-hi"), false},
                    NameCase{"ThroughPath", std::nullopt, true},
                    NameCase{"ThroughPathAsEmpty", std::string(), true}),
    [](const testing::TestParamInfo<NameCase> &info) {
        return std::string(info.param.name);
    });

// Nothing is taken from the environment or the working directory, and
// nothing is left behind in it.
TEST(Environment, EmptyEnvironment)
{
    if (under_wine())
        GTEST_SKIP() << "Wine needs an environment and gives the program "
                        "Windows's variables: it never sees an empty one "
                        "(windows/Environment.Empty* stand in)";
    Options o;
    o.env = std::vector<std::string>{};
    expect_hi(run(o));
}

// An installed locale in force, whose C library translates its error
// texts: glibc's French, where it is installed, and a catalogue of
// musl's, made by the suite's build.  The program writes the same and its
// error line stays the C locale's: it never asks for the locale.
TEST(Environment, InstalledLocaleChangesNothing)
{
    const char *const name = "fr_FR.UTF-8";
    bool glibc_french = false;
    if (locale_t french = newlocale(LC_MESSAGES_MASK, name, nullptr)) {
        glibc_french = std::string(strerror_l(ENOSPC, french)) !=
                       "No space left on device";
        freelocale(french);
    }
    // Both C libraries' translations must be at hand, as the suite cannot
    // tell which one the program has.
    const std::string catalogue = std::string(HI_MUSL_LOCPATH) + "/" + name;
    if (!glibc_french)
        GTEST_SKIP() << "glibc's French is not installed here (Debian: "
                        "locales, libc-l10n, localedef -i fr_FR -f UTF-8 "
                        "fr_FR.UTF-8)";
    if (!*HI_MUSL_LOCPATH || access(catalogue.c_str(), R_OK) != 0)
        GTEST_SKIP() << "musl's catalogue " << catalogue
                     << " cannot be read (it is made with msgfmt, Debian: "
                        "gettext)";
    Options o;
    o.env = environment_with({std::string("LANG=") + name,
                              std::string("LC_ALL=") + name,
                              std::string("LC_MESSAGES=") + name,
                              std::string("MUSL_LOCPATH=") + HI_MUSL_LOCPATH});
    expect_hi_and_full_device_error(o);
}

// The working directory is empty and writable, whoever runs the suite, so
// a file that the program left there would show.
TEST(Environment, WorkingDirectoryStaysEmpty)
{
    TempDir dir;
    Options o;
    o.dir = dir.path;
    expect_hi(run(o));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// Names that the environment is not filled with, each for its reason.  The
// C library, a sanitizer's runtime or the launcher reads them, before main
// or around it, and the program has no say in it.  A name is left out when
// it starts with one of these.
struct Excluded {
    const char *prefix;
    const char *why;
};
const Excluded kNotOurs[] = {
    {"LD_", "glibc's dynamic loader reads them before main: LD_PRELOAD and "
            "LD_AUDIT name libraries to load, LD_DEBUG and LD_SHOW_AUXV "
            "write to standard error"},
    {"GLIBC_TUNABLES", "glibc's start-up reads it to tune itself"},
    {"MALLOC_", "glibc's malloc reads them (MALLOC_CHECK_, MALLOC_PERTURB_ "
                "and the like) to change how it works"},
    {"ASAN_", "AddressSanitizer's runtime reads them, and options it cannot "
              "parse stop the program"},
    {"UBSAN_", "UndefinedBehaviorSanitizer's runtime reads them, likewise"},
    {"LSAN_", "LeakSanitizer's runtime reads them, likewise"},
    {"WINE", "Wine reads them: its prefix, its debug channels, its loader, "
             "its DLL overrides"},
    {"QEMU_", "qemu-user reads them as its own options"},
};

bool ours_to_fill(const std::string &name)
{
    return std::none_of(
        std::begin(kNotOurs), std::end(kNotOurs), [&](const Excluded &e) {
            return name.compare(0, strlen(e.prefix), e.prefix) == 0;
        });
}

// Every name the program could ask the environment for, all set to one odd
// value (environment.h): neither what it writes nor how it ends changes.

class EnvironmentFilled : public testing::TestWithParam<OddValue>
{
  protected:
    // The tests' own environment with each name set to the value, in as
    // many environments as it takes for each to fit.  Linux refuses to
    // start a program whose arguments and environment together pass
    // ARG_MAX, a quarter of the stack's limit.  Half of that is left to the
    // arguments and to a launcher's own words.
    static std::vector<std::vector<std::string>>
    filled(const std::string &value)
    {
        std::set<std::string> names = program_strings(name_like);
        names.insert(std::begin(kCommonNames), std::end(kCommonNames));
        const std::vector<std::string> base = environment_with({});
        auto size_of = [](const std::vector<std::string> &v) {
            size_t size = 0;
            for (const auto &e : v)
                size += e.size() + 1 + sizeof(char *);
            return size;
        };
        const long arg_max = sysconf(_SC_ARG_MAX);
        const size_t room = (arg_max > 0 ? arg_max : 131072) / 2;
        const size_t base_size = size_of(base);
        std::vector<std::vector<std::string>> sets(1);
        size_t size = base_size;
        for (const auto &name : names) {
            if (!ours_to_fill(name))
                continue;
            const std::string entry = name + "=" + value;
            const size_t more = entry.size() + 1 + sizeof(char *);
            if (size + more > room && !sets.back().empty()) {
                sets.emplace_back();
                size = base_size;
            }
            sets.back().push_back(entry);
            size += more;
        }
        std::vector<std::vector<std::string>> envs;
        for (const auto &set : sets)
            envs.push_back(environment_with(set));
        return envs;
    }
};

TEST_P(EnvironmentFilled, ChangesNothing)
{
    for (const auto &env : filled(GetParam().value)) {
        Options o;
        o.env = env;
        // The error line is the same too: nothing in it is the locale's.
        expect_hi_and_full_device_error(o);
    }
}

INSTANTIATE_TEST_SUITE_P(, EnvironmentFilled, testing::ValuesIn(kOddValues),
                         [](const testing::TestParamInfo<OddValue> &info) {
                             return std::string(info.param.name);
                         });

// What the program asks of the system is checked whole.  Every call that a
// run makes after its exec must be one that its C runtime's start-up,
// standard output and exit need, as its arguments allow.  Opening or
// looking at a file, making a directory, changing a descriptor, starting a
// child, sleeping and sending a signal are all calls that are not on the
// list.

int number(const std::string &arg)
{
    char *end = nullptr;
    const long n = strtol(arg.c_str(), &end, 0);
    return end != arg.c_str() && *end == '\0' ? static_cast<int>(n) : -2;
}

// fd_arg gives the argument at i as a descriptor, or -2 for none.
int fd_arg(const Call &c, size_t i)
{
    return i < c.args.size() ? number(c.args[i]) : -2;
}

bool is_stdout_or_stderr(int fd) { return fd == 1 || fd == 2; }

// Whether c is an ioctl of 1 or 2 that only asks whether the stream is a
// terminal, and changes nothing.  Its request is as qemu-user names it, or
// as this machine numbers it (the program's own, when the suite traces it).
bool asks_whether_a_terminal(const Call &c)
{
    if (!is_stdout_or_stderr(fd_arg(c, 0)) || c.args.size() < 2)
        return false;
    const std::string &request = c.args[1];
    return request == "TCGETS" || request == "TIOCGWINSZ" ||
           number(request) == static_cast<int>(TCGETS) ||
           number(request) == static_cast<int>(TIOCGWINSZ);
}

// The descriptors that the dynamic loader's opens of its files returned,
// and that it has not closed yet, as far as a run's calls have been read.
std::set<int> loader_fds;

bool loaders(int fd) { return loader_fds.count(fd) != 0; }

// A path that the dynamic loader opens or tests on the way to main: its
// cache, the preload list, and the shared libraries it loads.
bool loader_path(const std::string &path)
{
    const std::string base = path.substr(path.rfind('/') + 1);
    return path == "/etc/ld.so.cache" || path == "/etc/ld.so.preload" ||
           (base.compare(0, 3, "lib") == 0 &&
            base.find(".so") != std::string::npos) ||
           (base.compare(0, 3, "ld-") == 0 &&
            base.find(".so") != std::string::npos);
}

// A directory where the dynamic loader looks for a library that its cache
// does not name, as for a foreign machine's libraries under qemu-user.
bool library_directory(const std::string &path)
{
    return path.compare(0, 5, "/lib/") == 0 ||
           path.compare(0, 9, "/usr/lib/") == 0;
}

struct Allowed {
    const char *name;
    bool (*args_ok)(const Call &); // nullptr: any arguments
    const char *why;
};

const Allowed kAllowedCalls[] = {
    // These calls write HI and the error line.
    {"write", [](const Call &c) { return is_stdout_or_stderr(fd_arg(c, 0)); },
     "stdio writes HI to 1 and the error line to 2"},
    {"writev", [](const Call &c) { return is_stdout_or_stderr(fd_arg(c, 0)); },
     "musl's stdio writes its buffer and the rest together"},
    {"close",
     [](const Call &c) { return fd_arg(c, 0) == 1 || loaders(fd_arg(c, 0)); },
     "fclose(stdout) closes 1; the loader closes a library's file"},
    // stdio asks these of a stream before it buffers it.
    {"ioctl", asks_whether_a_terminal,
     "stdio asks whether a stream is a terminal (TCGETS, TIOCGWINSZ)"},
    {"fstat",
     [](const Call &c) {
         return is_stdout_or_stderr(fd_arg(c, 0)) || loaders(fd_arg(c, 0));
     },
     "stdio takes a stream's block size; the loader a library's size"},
    {"fstat64",
     [](const Call &c) {
         return is_stdout_or_stderr(fd_arg(c, 0)) || loaders(fd_arg(c, 0));
     },
     "fstat, on a 32-bit machine"},
    {"newfstatat",
     [](const Call &c) {
         return (is_stdout_or_stderr(fd_arg(c, 0)) || loaders(fd_arg(c, 0))) &&
                c.args.size() > 1 && c.args[1].empty();
     },
     "fstat as glibc makes it: the descriptor, with an empty path"},
    {"fstatat64",
     [](const Call &c) {
         return (is_stdout_or_stderr(fd_arg(c, 0)) || loaders(fd_arg(c, 0))) &&
                c.args.size() > 1 && c.args[1].empty();
     },
     "newfstatat, on a 32-bit machine"},
    {"statx",
     [](const Call &c) {
         return (is_stdout_or_stderr(fd_arg(c, 0)) || loaders(fd_arg(c, 0))) &&
                c.args.size() > 1 && c.args[1].empty();
     },
     "fstat as glibc makes it on a machine without fstatat"},
    // The end.
    {"exit_group", nullptr, "the end of the run"},
    {"exit", nullptr, "the end of the run, where the C library ends so"},
    // The C runtime's start-up: memory, the thread's own data, limits.
    {"brk", nullptr, "malloc's heap, and the start-up's first look at it"},
    {"mmap",
     [](const Call &c) { return fd_arg(c, 4) == -1 || loaders(fd_arg(c, 4)); },
     "anonymous memory; the loader maps the libraries' files"},
    {"mmap2",
     [](const Call &c) { return fd_arg(c, 4) == -1 || loaders(fd_arg(c, 4)); },
     "mmap, on a 32-bit machine"},
    {"munmap", nullptr, "the loader and malloc give memory back"},
    {"mprotect", nullptr, "RELRO and the loader make memory read-only"},
    {"arch_prctl", nullptr, "x86-64's thread pointer, and CET's query"},
    {"set_thread_area", nullptr, "the thread pointer on i386, MIPS and m68k"},
    {"get_thread_area", nullptr,
     "m68k's C library reads the thread pointer, which only the kernel holds"},
    {"set_tid_address", nullptr, "the C library's thread set-up"},
    {"set_robust_list", nullptr, "glibc's thread set-up"},
    {"rseq", nullptr, "glibc's registration of restartable sequences"},
    {"prlimit64", nullptr, "glibc reads the stack's limit at start-up"},
    {"ugetrlimit", nullptr, "likewise, on 32-bit Arm and i386"},
    {"getrlimit", nullptr, "likewise, on 32-bit MIPS"},
    {"getrandom", nullptr, "glibc's malloc seeds its tcache"},
    {"readlinkat",
     [](const Call &c) {
         return c.args.size() > 1 && c.args[1] == "/proc/self/exe";
     },
     "a static PIE's start-up finds its own file"},
    {"readlink",
     [](const Call &c) {
         return !c.args.empty() && c.args[0] == "/proc/self/exe";
     },
     "likewise, where readlink is its own call"},
    // The dynamic loader makes these calls of its own, before main.
    {"access",
     [](const Call &c) { return !c.args.empty() && loader_path(c.args[0]); },
     "the loader tests /etc/ld.so.preload"},
    {"faccessat",
     [](const Call &c) { return c.args.size() > 1 && loader_path(c.args[1]); },
     "access, where the machine has faccessat only"},
    {"open",
     [](const Call &c) { return !c.args.empty() && loader_path(c.args[0]); },
     "the loader opens its cache and the libraries"},
    {"openat",
     [](const Call &c) { return c.args.size() > 1 && loader_path(c.args[1]); },
     "likewise, with openat"},
    {"newfstatat",
     [](const Call &c) {
         return c.args.size() > 1 && library_directory(c.args[1]);
     },
     "the loader tests the library directories it searches"},
    {"read", [](const Call &c) { return loaders(fd_arg(c, 0)); },
     "the loader reads a library's header"},
    // A WebAssembly program's, which tools/wasi-run logs by WASI's names.
    {"fd_write",
     [](const Call &c) { return is_stdout_or_stderr(fd_arg(c, 0)); },
     "stdio writes HI to 1 and the error line to 2"},
    {"fd_fdstat_get",
     [](const Call &c) { return is_stdout_or_stderr(fd_arg(c, 0)); },
     "stdio asks whether a stream is a terminal"},
    {"fd_close", [](const Call &c) { return fd_arg(c, 0) == 1; },
     "fclose(stdout) closes 1"},
    {"args_sizes_get", nullptr, "wasi-libc's start-up takes main's argv"},
    {"args_get", nullptr, "likewise"},
    {"proc_exit", nullptr, "exit, with a status other than 0"},
    {"pread64", [](const Call &c) { return loaders(fd_arg(c, 0)); },
     "the loader reads a library's program headers"},
};

// Why a call is on the list, or nullptr if it is not.
const char *allowed(const Call &c)
{
    for (const auto &a : kAllowedCalls)
        if (c.name == a.name && (!a.args_ok || a.args_ok(c)))
            return a.why;
    return nullptr;
}

std::string shown(const Call &c)
{
    std::string s = c.name + "(";
    for (size_t i = 0; i < c.args.size(); ++i)
        s += (i ? ", " : "") + c.args[i];
    return s + ")";
}

// The status of a run whose child could not be traced (run.cpp's start).
const char kNotTraced[] = "exit 124";
const char kNoPtrace[] = "this machine does not let the suite trace its "
                         "own child (ptrace refused)";

// Every call of the run that is not on the list, one a line; the run
// must have been watched.
void expect_only_needed_calls(const Result &r)
{
    std::string refused;
    loader_fds.clear();
    for (const auto &c : r.calls) {
        if (!allowed(c)) {
            refused += "  " + shown(c) + " = " + c.result + "\n";
            continue;
        }
        const int fd = number(c.result);
        if ((c.name == "open" || c.name == "openat") && fd >= 0)
            loader_fds.insert(fd);
        if (c.name == "close")
            loader_fds.erase(fd_arg(c, 0));
    }
    EXPECT_FALSE(r.calls.empty()) << "no call was seen";
    EXPECT_EQ(refused, "") << "calls that the program does not need";
}

// Whether the program is built with a sanitizer, whose runtime does
// much of its own.
bool sanitized()
{
    static const bool found = [] {
        std::ifstream file(program(), std::ios::binary);
        const std::string image{std::istreambuf_iterator<char>(file), {}};
        return image.find("__asan_init") != std::string::npos ||
               image.find("__ubsan_handle") != std::string::npos;
    }();
    return found;
}

// Why this program's calls cannot be held against the list, or nullptr.
const char *why_calls_cannot_be_checked()
{
    if (const char *why = why_calls_cannot_be_watched())
        return why;
    // A sanitized build's runtime, linked in or loaded, makes calls of its
    // own before main and at exit.  It reads /proc/self/maps and sets up
    // its signal handlers and its shadow memory.
    if (sanitized())
        return "the program is built with a sanitizer, whose runtime makes "
               "calls of its own: /proc/self/maps read, signal handlers "
               "and shadow memory set up";
    return nullptr;
}

// Standard output is a pipe or a terminal, the two that stdio tells apart.
enum class StdoutKind { pipe, terminal };

void PrintTo(StdoutKind kind, std::ostream *os)
{
    *os << (kind == StdoutKind::pipe ? "pipe" : "terminal");
}

class SystemCalls : public testing::TestWithParam<StdoutKind>
{
};

TEST_P(SystemCalls, AreOnlyThoseTheProgramNeeds)
{
    if (const char *why = why_calls_cannot_be_checked())
        GTEST_SKIP() << why;
    Options o;
    o.watch_calls = true;
    std::optional<Terminal> tty;
    if (GetParam() == StdoutKind::terminal) {
        tty.emplace();
        o.out = Stream::of(tty->slave.fd);
    }
    Result r = run(o);
    if (r.status == kNotTraced && !launched())
        GTEST_SKIP() << kNoPtrace;
    if (tty)
        r.out = tty->received();
    expect_hi(r);
    expect_only_needed_calls(r);
}

INSTANTIATE_TEST_SUITE_P(
    , SystemCalls, testing::Values(StdoutKind::pipe, StdoutKind::terminal),
    [](const testing::TestParamInfo<StdoutKind> &info) {
        return std::string(info.param == StdoutKind::pipe ? "StdoutAPipe"
                                                          : "StdoutATerminal");
    });

// What a run costs in memory is held to a budget with a wide margin, as a
// count that repeats, not a time.  The test measures its peak resident
// size, and the stack it needs, which a limit of 1 MiB shows.  A run that
// needed more would die of SIGSEGV.  Under Node's WASI the program's stack
// is in its own memory, which no limit reaches.  Linux counts into a
// child's peak the pages of the suite that it was forked from.  So the peak
// is held to the suite's own peak, with the budget above it.  hi itself
// peaks at 0.6 MiB, statically linked.  Under a launcher the size is the
// launcher's: qemu-user's is 15 MiB and Node's is 54 MiB (x86-64,
// Debian 12).  The instructions that a run takes are
// tests/install/cost.cmake's, which valgrind counts.
TEST(Cost, ResidentSizeAndStackWithinBudget)
{
    if (under_wine())
        GTEST_SKIP() << "the process that runs is Wine's, of Wine's size";
    const long budget_kib = !launched()    ? 16 << 10
                            : under_wasi() ? 160 << 10
                                           : 64 << 10;
    Options o;
    o.stack_limit = 1 << 20;
    Result r = run(o);
    expect_hi(r);
    EXPECT_GT(r.max_rss_kib, 0) << "the run's resident size was not seen";
    rusage suite{};
    getrusage(RUSAGE_SELF, &suite);
    // A sanitizer's runtime maps its shadow memory: its size is not hi's.
    if (!sanitized()) {
        EXPECT_LE(r.max_rss_kib, suite.ru_maxrss + budget_kib)
            << "peak resident size in KiB, over the suite's own "
            << suite.ru_maxrss << " and the budget of " << budget_kib;
    }
}

// What a run reserves, touched or not, is held to a budget beside its
// resident size.  Natively, a limit on its address space (RLIMIT_AS) is
// 64 MiB, where a static glibc hi needs 1 MiB and a dynamic one 4 MiB.
// Under Node's WASI, the budget counts the pages of 64 KiB of the module's
// memory when it ends.  hi.wasm starts with 2 of them and never grows.
TEST(Cost, ReservedMemoryWithinBudget)
{
    if (under_wine())
        GTEST_SKIP() << "Wine keeps no memory counters of an ended process "
                        "(GetProcessMemoryInfo gives 0) and no job's limit "
                        "on a process's memory";
    if (sanitized())
        GTEST_SKIP() << "a sanitizer's runtime reserves terabytes for its "
                        "shadow memory";
    Options o;
    if (under_wasi()) {
        o.watch_memory = true;
        Result r = run(o);
        expect_hi(r);
        EXPECT_GT(r.memory_pages, 0) << "the module's memory was not seen";
        EXPECT_LE(r.memory_pages, 16) << "pages of the module's memory";
        return;
    }
    if (launched())
        GTEST_SKIP() << "qemu-user reserves the guest's address space for "
                        "itself";
    o.address_space_limit = 64ul << 20;
    expect_hi_and_full_device_error(o);
}

// When "HI" cannot be written, the program says so in one line on
// standard error and fails, unless a signal ends it first.

// What a case gives the program, and what the case keeps to look at after.
struct Given {
    Options o;
    std::optional<Fd> out;
    std::optional<TempFile> file;
    std::optional<Pipe> pipe;
    std::optional<Terminal> tty;
    std::string file_holds;     // what the file must hold after the run
    const char *skip = nullptr; // why the case cannot be set up here
};

void dev_full(Given &g)
{
    g.out.emplace(must(open("/dev/full", O_WRONLY | O_CLOEXEC)));
    g.o.out = Stream::of(g.out->fd);
}

// The write fails inside printf itself.
void unbuffered_dev_full(Given &g)
{
    g.skip = make_stdout_unbuffered(g.o);
    dev_full(g);
}

// The write fails at the final flush.
void read_only_file(Given &g)
{
    g.file.emplace("");
    g.out.emplace(must(open(g.file->path.c_str(), O_RDONLY | O_CLOEXEC)));
    g.o.out = Stream::of(g.out->fd);
}

// The write is done, and closing reports it lost.
void close_fails(Given &g) { g.o.close_stdout_fails = true; }

// Two failures: the first is the one to name.
void full_then_close_fails(Given &g)
{
    dev_full(g);
    close_fails(g);
}

// The first write to standard output fails, and a later one would succeed.
// A signal interrupts the first write, or a non-blocking stream refuses it
// and has room again a moment later.
void first_write_refused(Given &g) { g.o.first_write_fails = EAGAIN; }
void first_write_interrupted(Given &g) { g.o.first_write_fails = EINTR; }

void stdout_closed(Given &g) { g.o.out = Stream::closed(); }

void broken_pipe(Given &g)
{
    g.pipe.emplace();
    g.pipe->read.reset(); // no reader left
    g.o.out = Stream::of(g.pipe->write.fd);
}

// Standard output a stream socket that was never connected.
void not_connected(Given &g)
{
    g.out.emplace(must(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    g.o.out = Stream::of(g.out->fd);
}

// Put fd in non-blocking mode and fill what it writes to, to the last byte.
// A terminal's kernel moves what was written on to the other side's buffer
// a little later, which makes room again.  So the filling goes on until a
// write still fails after a pause.
void fill_nonblocking(int fd)
{
    must(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK));
    const std::string block(4096, 'x');
    do {
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, "x", 1) > 0) {
        }
        usleep(20000);
    } while (write(fd, "x", 1) > 0);
}

// Make standard output a pipe in non-blocking mode, full to the last byte.
void full_nonblocking_pipe(Given &g)
{
    g.pipe.emplace();
    fill_nonblocking(g.pipe->write.fd);
    g.o.out = Stream::of(g.pipe->write.fd);
}

// Make standard output a regular file whose close, after the write,
// reports the write lost.
void close_fails_on_a_file(Given &g)
{
    g.file.emplace("");
    g.out.emplace(must(open(g.file->path.c_str(), O_WRONLY | O_CLOEXEC)));
    g.o.out = Stream::of(g.out->fd);
    close_fails(g);
    g.file_holds = kHi;
}

// The limit on the size of a file leaves a regular file room for the first
// byte alone.  The first write is short, and the next one fails (with EFBIG
// where SIGXFSZ is ignored).  With no room at all, the first fails.
void file_size_limit(Given &g, unsigned long limit)
{
    g.file.emplace("");
    g.out.emplace(must(open(g.file->path.c_str(), O_WRONLY | O_CLOEXEC)));
    g.o.out = Stream::of(g.out->fd);
    g.o.file_size_limit = limit;
    g.file_holds = kHi.substr(0, limit);
}
void room_for_one_byte(Given &g) { file_size_limit(g, 1); }
void room_for_one_byte_sigxfsz_ignored(Given &g)
{
    room_for_one_byte(g);
    g.o.ignore_sigxfsz = true;
}
void no_room_sigxfsz_ignored(Given &g)
{
    file_size_limit(g, 0);
    g.o.ignore_sigxfsz = true;
}

// A terminal whose other side has hung up: a write to it fails with EIO.
void hung_up_terminal(Given &g)
{
    g.tty.emplace();
    g.tty->master.reset();
    g.o.out = Stream::of(g.tty->slave.fd);
}

// A terminal in non-blocking mode that nobody reads, full to the last byte.
void full_nonblocking_terminal(Given &g)
{
    g.tty.emplace();
    fill_nonblocking(g.tty->slave.fd);
    g.o.out = Stream::of(g.tty->slave.fd);
}

// Standard error a pipe-like socket whose messages show how the line was
// written, closed, a terminal, or a file opened to append to its earlier
// lines.
enum class Stderr { open, closed, terminal, appended_file };
enum class Sigpipe { default_action, ignored };

struct FailureCase {
    const char *name;
    void (*setup)(Given &);
    // What standard error must hold: one of these, as C libraries word
    // the same error differently.
    std::vector<std::string> err;
    std::string status = "exit 1";
    Stderr error_stream = Stderr::open;
    Sigpipe sigpipe = Sigpipe::default_action;
    const char *skip_wine = nullptr; // why the case means nothing under Wine
    const char *skip_wasi = nullptr; // and why under Node's WASI

    FailureCase with(Stderr e) const
    {
        FailureCase c = *this;
        c.error_stream = e;
        return c;
    }
    FailureCase with(Sigpipe p) const
    {
        FailureCase c = *this;
        c.sigpipe = p;
        return c;
    }
    // The case skipped under Wine, or under Node's WASI, for this reason.
    FailureCase unless_wine(const char *why) const
    {
        FailureCase c = *this;
        c.skip_wine = why;
        return c;
    }
    FailureCase unless_wasi(const char *why) const
    {
        FailureCase c = *this;
        c.skip_wasi = why;
        return c;
    }
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

const char kWinePipe[] =
    "Wine takes SIGPIPE for itself: a write to a pipe "
    "without a reader fails with Wine's own error, "
    "whatever SIGPIPE's action (windows/WriteError.BrokenPipe* "
    "check that)";
const char kWineClose[] = "Wine closes a Windows program's standard output "
                          "without a close(1) that a filter could fail "
                          "(windows/WriteError.CloseFails and "
                          "BrokenPipeThenCloseFails stand in)";
const char kWineOwnFd[] = "Wine writes through a descriptor of its own, "
                          "which wineserver sends it, never through 1";
const char kWineTerminal[] = "on a terminal, Wine draws a console of its own "
                             "(windows/Console.* stand in)";
const char kWineErrno[] = "Wine's own calls make the write, and its C "
                          "runtime words their errors in its own terms";
const char kWasiClosed[] = "Node opens /dev/null on a closed standard "
                           "descriptor before it starts: the program never "
                           "sees it closed";
const char kWasiInterrupted[] = "Node's libuv makes a write that EINTR "
                                "interrupted again, and the program never "
                                "sees EINTR (FirstWriteRefused sees EAGAIN)";
const char kWasiSigxfsz[] = "Node ignores SIGXFSZ, and the program sees EFBIG "
                            "(FileSizeLimitWithSigxfszIgnored checks that)";
const char kWasiSignal[] = "WASI has no signals: Node ignores SIGPIPE, and "
                           "the program sees EPIPE (BrokenPipeWithSigpipe"
                           "Ignored checks that)";

// What a terminal shows of text: each line end as CR LF.
std::string as_on_a_terminal(std::string s)
{
    for (size_t i = 0; (i = s.find('\n', i)) != std::string::npos; i += 2)
        s.replace(i, 1, "\r\n");
    return s;
}

// Each case runs as it is, and again with its system calls watched, since
// an error path that reads a message catalogue, say, makes calls of its own.
enum class Calls { unwatched, watched };

void PrintTo(Calls calls, std::ostream *os)
{
    *os << (calls == Calls::watched ? "calls watched" : "as it is");
}

class WriteError : public testing::TestWithParam<std::tuple<FailureCase, Calls>>
{
};

TEST_P(WriteError, IsReported)
{
    const FailureCase &c = std::get<0>(GetParam());
    if (under_wine() && c.skip_wine)
        GTEST_SKIP() << c.skip_wine;
    if (under_wasi() && c.skip_wasi)
        GTEST_SKIP() << c.skip_wasi;
    Given g;
    Options &o = g.o;
    if (std::get<1>(GetParam()) == Calls::watched) {
        if (const char *why = why_calls_cannot_be_checked())
            GTEST_SKIP() << why;
        o.watch_calls = true;
    }
    c.setup(g);
    if (g.skip)
        GTEST_SKIP() << g.skip;
    if (o.watch_calls && launched() && o.file_size_limit)
        GTEST_SKIP() << "the launcher logs the calls to a file, which the "
                        "limit on a file's size would cut short";
    // A line on standard error leaves in one write, so that it cannot
    // interleave with another program's on a shared stream.
    std::optional<Packets> err;
    std::optional<Terminal> tty;
    const std::string earlier = "an earlier line\n";
    std::optional<TempFile> log;
    std::optional<Fd> log_fd;
    if (c.error_stream == Stderr::closed) {
        o.err = Stream::closed();
    } else if (c.error_stream == Stderr::terminal) {
        tty.emplace();
        o.err = Stream::of(tty->slave.fd);
    } else if (c.error_stream == Stderr::appended_file) {
        log.emplace(earlier);
        log_fd.emplace(
            must(open(log->path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)));
        o.err = Stream::of(log_fd->fd);
    } else if (c.err != std::vector<std::string>{""}) {
        err.emplace();
        o.err = Stream::of(err->theirs.fd);
    }
    o.ignore_sigpipe = c.sigpipe == Sigpipe::ignored;

    Result r = run(o);
    if ((o.close_stdout_fails || o.first_write_fails) && r.status == "exit 125")
        GTEST_SKIP() << kNoSeccomp;
    if (o.watch_calls && r.status == kNotTraced && !launched())
        GTEST_SKIP() << kNoPtrace;
    if (o.watch_calls)
        expect_only_needed_calls(r);
    if (err) {
        const std::vector<std::string> writes = err->received();
        for (const auto &w : writes)
            r.err += w;
        EXPECT_EQ(writes.size(), 1u)
            << "standard error took " << writes.size() << " writes";
    }
    std::vector<std::string> want = c.err;
    if (tty) {
        r.err = tty->received();
        for (auto &w : want)
            w = as_on_a_terminal(w);
    }
    if (log) {
        r.err = log->read();
        for (auto &w : want)
            w = earlier + w;
    }
    EXPECT_NE(std::find(want.begin(), want.end(), r.err), want.end())
        << "standard error: \"" << r.err << "\"";
    EXPECT_EQ(r.status, c.status);
    // A failed write may leave HI to be written at the close; once at most.
    if (o.out.kind == Stream::Kind::capture) {
        EXPECT_TRUE(r.out.empty() || r.out == kHi)
            << "standard output: \"" << r.out << "\"";
    }
    if (g.file) {
        EXPECT_EQ(g.file->read(), g.file_holds)
            << "the file holds what was written";
    }
}

// One case a row: its name, its setup, what standard error holds, and
// what else is not as usual.
const FailureCase kWriteErrors[] = {
    {"DeviceFull", dev_full, {kNoSpace}},
    FailureCase{"DeviceFullStderrClosed", dev_full, {""}}.with(Stderr::closed),
    {"DeviceFullUnbuffered", unbuffered_dev_full, {kNoSpace}},
    {"ReadOnlyFile", read_only_file, {kBadFd}},
    FailureCase{"CloseFails", close_fails, kIoError}.unless_wine(kWineClose),
    FailureCase{"DeviceFullThenCloseFails", full_then_close_fails, {kNoSpace}}
        .unless_wine(kWineClose),
    FailureCase{"FirstWriteRefused", first_write_refused, {kAgain}}.unless_wine(
        kWineOwnFd),
    FailureCase{
        "FirstWriteInterrupted", first_write_interrupted, {kInterrupted}}
        .unless_wine(kWineOwnFd)
        .unless_wasi(kWasiInterrupted),
    FailureCase{"StdoutClosed", stdout_closed, {kBadFd}}
        .unless_wine(kWineFds)
        .unless_wasi(kWasiClosed),
    FailureCase{"StdoutAndStderrClosed", stdout_closed, {""}}
        .with(Stderr::closed)
        .unless_wine(kWineFds)
        .unless_wasi(kWasiClosed),
    FailureCase{"BrokenPipeKillsBySignal", broken_pipe, {""}, kSigpipe}
        .unless_wine(kWinePipe)
        .unless_wasi(kWasiSignal),
    FailureCase{"BrokenPipeWithSigpipeIgnored", broken_pipe, {kBrokenPipe}}
        .with(Sigpipe::ignored)
        .unless_wine(kWinePipe),
    FailureCase{"DeviceFullStderrATerminal", dev_full, {kNoSpace}}
        .with(Stderr::terminal)
        .unless_wine(kWineTerminal),
    FailureCase{"DeviceFullStderrAppended", dev_full, {kNoSpace}}.with(
        Stderr::appended_file),
    FailureCase{"NotConnected", not_connected, kNotConnected}.unless_wine(
        kWineErrno),
    FailureCase{"FullNonBlockingPipe", full_nonblocking_pipe, {kAgain}}
        .unless_wine(kWineErrno),
    FailureCase{
        "FullNonBlockingPipeStderrATerminal", full_nonblocking_pipe, {kAgain}}
        .with(Stderr::terminal)
        .unless_wine(kWineTerminal),
    FailureCase{"CloseFailsOnARegularFile", close_fails_on_a_file, kIoError}
        .unless_wine(kWineClose),
    FailureCase{"FileSizeLimitWithSigxfszIgnored",
                room_for_one_byte_sigxfsz_ignored,
                {kTooLarge}}
        .unless_wine(kWineErrno),
    FailureCase{"FileSizeLimitKillsBySignal", room_for_one_byte, {""}, kSigxfsz}
        .unless_wasi(kWasiSigxfsz),
    FailureCase{"FileSizeLimitZeroWithSigxfszIgnored",
                no_room_sigxfsz_ignored,
                {kTooLarge}}
        .unless_wine(kWineErrno),
    FailureCase{"HungUpTerminal", hung_up_terminal, kIoError}.unless_wine(
        kWineTerminal),
    FailureCase{"FullNonBlockingTerminal", full_nonblocking_terminal, {kAgain}}
        .unless_wine(kWineTerminal),
};

INSTANTIATE_TEST_SUITE_P(
    , WriteError,
    testing::Combine(testing::ValuesIn(kWriteErrors),
                     testing::Values(Calls::unwatched, Calls::watched)),
    [](const testing::TestParamInfo<std::tuple<FailureCase, Calls>> &info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Calls::watched ? "CallsWatched"
                                                          : "");
    });

} // namespace
