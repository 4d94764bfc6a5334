// SPDX-FileCopyrightText: 2026 the hi authors
// SPDX-License-Identifier: MIT

// Black-box tests: each case starts the built program and checks exactly
// what comes out of it.

#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Why cases with a closed standard descriptor are skipped under Wine.
const char kWineFds[] = "Wine's own files take the number of a closed "
                        "standard descriptor: the program never sees it "
                        "closed (windows/no-stdout-* stand in)";

// The end of a line of text: a Windows program writes its standard error
// in text mode, where a line ends in CR LF.
const std::string eol = HI_TEXT_EOL;

// What every run that can write its output must show.
void expect_hi(const Result &r)
{
    EXPECT_EQ(r.out, "HI");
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

TEST_P(Arguments, AreIgnored)
{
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
        ArgsCase{
            "PerCentSequences",
            {"%s", "%n", "%s%n%d%x%p", "%%", "%999999999s", "%1$s%2$n", "%"}},
        ArgsCase{"Empty", {"", ""}},
        ArgsCase{"NotUtf8", {"\xff\xfe", "\xc3", "\x80\x81\x82"}},
        ArgsCase{"ControlCharacters", {"a\nb", "\r", "\x1b[2J", "\t"}},
        ArgsCase{"Thousands", std::vector<std::string>(5000, "%n%s")},
        // Long, yet within a Windows command line's 32,767 characters.
        ArgsCase{"OneVeryLong", {std::string(30000, '%')}}),
    [](const testing::TestParamInfo<ArgsCase> &info) {
        return std::string(info.param.name);
    });

// Standard output as a regular file, a pipe and a terminal.  A file opened
// without truncation, its offset inside it: the two bytes replace the two
// at the offset and the rest stays, so nothing truncates the file, moves
// to its end or writes more than two bytes.
TEST(Output, RegularFileIsWrittenAtItsOffset)
{
    TempFile file("0123456789");
    Fd fd(must(open(file.path.c_str(), O_WRONLY | O_CLOEXEC)));
    ASSERT_EQ(lseek(fd.fd, 4, SEEK_SET), 4);
    Options o;
    o.out = Stream::of(fd.fd);
    Result r = run(o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, "exit 0");
    EXPECT_EQ(file.read(), "0123HI6789");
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
    EXPECT_EQ(file.read(), "log\nHIHI");
}

// Each write(2) on a sequenced-packet socket arrives as a message of its
// own, so the messages show how the output was written.
TEST(Output, LeavesInOneWrite)
{
    int sv[2];
    must(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv));
    Fd ours(sv[0]), theirs(sv[1]);
    Options o;
    o.out = Stream::of(theirs.fd);
    Result r = run(o);
    theirs.reset();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, "exit 0");

    std::vector<std::string> messages;
    char buf[4096];
    ssize_t n;
    while ((n = recv(ours.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        messages.emplace_back(buf, n);
    EXPECT_EQ(messages, std::vector<std::string>{"HI"});
}

TEST(Output, StderrClosedMakesNoDifference)
{
    if (under_wine())
        GTEST_SKIP() << kWineFds;
    Options o;
    o.err = Stream::closed();
    Result r = run(o);
    EXPECT_EQ(r.out, "HI");
    EXPECT_EQ(r.status, "exit 0");
}

TEST(Output, TerminalShowsHiWithNoLineEnd)
{
    if (under_wine())
        GTEST_SKIP() << "on a terminal, Wine draws a console of its own, "
                        "with escape sequences around the text "
                        "(windows/console stands in)";
    Fd master(must(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)));
    ASSERT_EQ(grantpt(master.fd), 0);
    ASSERT_EQ(unlockpt(master.fd), 0);
    std::string name = ptsname(master.fd);
    Result r;
    {
        Fd slave(must(open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)));
        ASSERT_TRUE(isatty(slave.fd));
        Options o;
        o.out = Stream::of(slave.fd);
        r = run(o);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, "exit 0");
    // With every slave descriptor closed, the master reads what the
    // terminal received and then fails with EIO.  A line end would come
    // through as "\r\n".
    EXPECT_EQ(read_all(master.fd), "HI");
}

// Standard input is never read, and never waited on.
TEST(Input, ClosedMakesNoDifference)
{
    Options o;
    o.in = Stream::closed();
    expect_hi(run(o));
}

TEST(Input, DataIsLeftUnread)
{
    Pipe p;
    const std::string data = "some input\n";
    ASSERT_EQ(write(p.write.fd, data.data(), data.size()),
              static_cast<ssize_t>(data.size()));
    Options o;
    o.in = Stream::of(p.read.fd);
    expect_hi(run(o));
    p.write.reset();
    EXPECT_EQ(read_all(p.read.fd), data);
}

TEST(Input, PipeThatNeverEndsIsNotWaitedOn)
{
    Pipe p; // the write end stays open and silent throughout
    Options o;
    o.in = Stream::of(p.read.fd);
    expect_hi(run(o));
}

// Nothing is taken from the environment or the working directory, and
// nothing is left behind in it.
TEST(Environment, EmptyEnvironment)
{
    if (under_wine())
        GTEST_SKIP() << "Wine needs an environment and gives the program "
                        "Windows's variables: it never sees an empty one "
                        "(windows/environment-empty-* stand in)";
    Options o;
    o.env = std::vector<std::string>{};
    expect_hi(run(o));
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

// When "HI" cannot be written, the program says so in one line on
// standard error and fails, unless a signal ends it first.
struct FailureCase {
    const char *name;
    enum Target {
        dev_full,
        unbuffered_dev_full, // the write fails inside printf itself
        read_only_file,      // the write fails at the final flush
        failing_close,       // the write is done, closing reports it lost
        closed,
        broken_pipe,
    } target;
    bool stderr_closed;
    bool ignore_sigpipe;
    // What standard error must hold: one of these, as C libraries word
    // the same error differently.
    std::vector<std::string> err;
    std::string status;
    const char *skip_wine; // why the case means nothing under Wine
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

const char kWinePipe[] = "Wine takes SIGPIPE for itself: a write to a pipe "
                         "without a reader fails with Wine's own error, "
                         "whatever SIGPIPE's action (windows/broken-pipe* "
                         "check that)";
const char kWinePreload[] = "a Windows program takes no LD_PRELOAD";
const char kWineClose[] = "Wine closes a Windows program's standard output "
                          "without a close(1) that a filter could fail";

class WriteError : public testing::TestWithParam<FailureCase>
{
};

TEST_P(WriteError, IsReported)
{
    const FailureCase &c = GetParam();
    if (under_wine() && c.skip_wine)
        GTEST_SKIP() << c.skip_wine;
    Options o;
    // Each case sets up the one thing it needs.
    std::optional<Fd> out;
    std::optional<TempFile> file;
    std::optional<Pipe> pipe;
    switch (c.target) {
    case FailureCase::dev_full:
        out.emplace(must(open("/dev/full", O_WRONLY | O_CLOEXEC)));
        o.out = Stream::of(out->fd);
        break;
    case FailureCase::unbuffered_dev_full:
        // coreutils' stdbuf library, preloaded, makes standard output
        // unbuffered before main starts, so printf itself meets the error.
        if (HI_STATIC)
            GTEST_SKIP() << "a static program takes no LD_PRELOAD";
        if (launched())
            GTEST_SKIP() << "LD_PRELOAD would reach the launcher, and this "
                            "machine's libstdbuf.so is not the program's";
        if (!*HI_STDBUF)
            GTEST_SKIP() << "coreutils' libstdbuf.so was not found";
        // In place of any the tests inherit: the first of two entries of
        // one name is the one that counts.  A sanitized build wants its
        // runtime first among the libraries.
        o.env = environment_with({std::string("LD_PRELOAD=") + HI_STDBUF,
                                  "_STDBUF_O=0",
                                  "ASAN_OPTIONS=verify_asan_link_order=0"});
        out.emplace(must(open("/dev/full", O_WRONLY | O_CLOEXEC)));
        o.out = Stream::of(out->fd);
        break;
    case FailureCase::read_only_file:
        file.emplace("");
        out.emplace(must(open(file->path.c_str(), O_RDONLY | O_CLOEXEC)));
        o.out = Stream::of(out->fd);
        break;
    case FailureCase::failing_close:
        o.close_stdout_fails = true;
        break;
    case FailureCase::closed:
        o.out = Stream::closed();
        break;
    case FailureCase::broken_pipe:
        pipe.emplace();
        pipe->read.reset(); // no reader left
        o.out = Stream::of(pipe->write.fd);
        break;
    }
    if (c.stderr_closed)
        o.err = Stream::closed();
    o.ignore_sigpipe = c.ignore_sigpipe;

    Result r = run(o);
    if (c.target == FailureCase::failing_close && r.status == "exit 125")
        GTEST_SKIP() << "this machine cannot make close(1) fail (no seccomp "
                        "filter for it, or the kernel refuses one)";
    EXPECT_NE(std::find(c.err.begin(), c.err.end(), r.err), c.err.end())
        << "standard error: \"" << r.err << "\"";
    EXPECT_EQ(r.status, c.status);
    if (file) {
        EXPECT_EQ(file->read(), "") << "the read-only file was written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , WriteError,
    testing::Values(
        FailureCase{"DeviceFull",
                    FailureCase::dev_full,
                    false,
                    false,
                    {"hi: write error: No space left on device" + eol},
                    "exit 1",
                    nullptr},
        FailureCase{"DeviceFullStderrClosed",
                    FailureCase::dev_full,
                    true,
                    false,
                    {""},
                    "exit 1",
                    nullptr},
        FailureCase{"DeviceFullUnbuffered",
                    FailureCase::unbuffered_dev_full,
                    false,
                    false,
                    {"hi: write error: No space left on device" + eol},
                    "exit 1",
                    kWinePreload},
        FailureCase{"ReadOnlyFile",
                    FailureCase::read_only_file,
                    false,
                    false,
                    {"hi: write error: Bad file descriptor" + eol},
                    "exit 1",
                    nullptr},
        FailureCase{"CloseFails",
                    FailureCase::failing_close,
                    false,
                    false,
                    {"hi: write error: Input/output error" + eol, // glibc
                     "hi: write error: I/O error" + eol},         // musl
                    "exit 1",
                    kWineClose},
        FailureCase{"StdoutClosed",
                    FailureCase::closed,
                    false,
                    false,
                    {"hi: write error: Bad file descriptor" + eol},
                    "exit 1",
                    kWineFds},
        FailureCase{"StdoutAndStderrClosed",
                    FailureCase::closed,
                    true,
                    false,
                    {""},
                    "exit 1",
                    kWineFds},
        FailureCase{"BrokenPipeKillsBySignal",
                    FailureCase::broken_pipe,
                    false,
                    false,
                    {""},
                    "signal " + std::to_string(SIGPIPE),
                    kWinePipe},
        FailureCase{"BrokenPipeWithSigpipeIgnored",
                    FailureCase::broken_pipe,
                    false,
                    true,
                    {"hi: write error: Broken pipe" + eol},
                    "exit 1",
                    kWinePipe}),
    [](const testing::TestParamInfo<FailureCase> &info) {
        return std::string(info.param.name);
    });

// What the program file says of how it is to be loaded, read from its ELF
// headers as the file's own class (32 or 64 bits) and byte order say,
// whatever this machine's are.
class Elf
{
  public:
    explicit Elf(const std::string &path)
    {
        std::ifstream file(path, std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(file), {});
        if (image_.size() < EI_NIDENT ||
            memcmp(image_.data(), ELFMAG, SELFMAG) != 0)
            throw std::runtime_error(path + " is not an ELF file");
        wide_ = image_[EI_CLASS] == ELFCLASS64;
        big_ = image_[EI_DATA] == ELFDATA2MSB;
    }
    // An unsigned field of `size` bytes at `offset`.
    uint64_t at(uint64_t offset, unsigned size) const
    {
        if (offset > image_.size() || image_.size() - offset < size)
            throw std::runtime_error("truncated ELF file");
        uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i) {
            const unsigned char byte =
                image_[offset + (big_ ? i : size - 1 - i)];
            v = v << 8 | byte;
        }
        return v;
    }
    bool wide() const { return wide_; }
    unsigned word() const { return wide_ ? 8 : 4; }

  private:
    std::string image_;
    bool wide_ = false, big_ = false;
};

struct Loading {
    bool interpreter = false; // names a dynamic loader to run it
    bool needs_library = false;
    bool dynamic = false; // has a dynamic section at all
    bool relro = false;   // has a segment to make read-only after relocation
    bool bind_now = false;
    bool stack_segment = false; // says how the stack is to be mapped
    bool stack_executable = false;
};

Loading program_loading()
{
    const Elf elf(program());
    const bool w = elf.wide();
    // Offsets of the fields in Elf32_Ehdr/Elf64_Ehdr, _Phdr and _Dyn.
    const uint64_t phoff = elf.at(w ? 32 : 28, elf.word());
    const uint64_t phentsize = elf.at(w ? 54 : 42, 2);
    const uint64_t phnum = elf.at(w ? 56 : 44, 2);
    Loading l;
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t ph = phoff + i * phentsize;
        const uint64_t type = elf.at(ph, 4);
        const uint64_t flags = elf.at(ph + (w ? 4 : 24), 4);
        l.interpreter |= type == PT_INTERP;
        l.relro |= type == PT_GNU_RELRO;
        if (type == PT_GNU_STACK) {
            l.stack_segment = true;
            l.stack_executable = flags & PF_X;
        }
        if (type != PT_DYNAMIC)
            continue;
        l.dynamic = true;
        const uint64_t offset = elf.at(ph + (w ? 8 : 4), elf.word());
        const uint64_t size = elf.at(ph + (w ? 32 : 16), elf.word());
        for (uint64_t at = offset; at < offset + size; at += 2 * elf.word()) {
            const uint64_t tag = elf.at(at, elf.word());
            const uint64_t val = elf.at(at + elf.word(), elf.word());
            if (tag == DT_NULL)
                break;
            l.needs_library |= tag == DT_NEEDED;
            l.bind_now |= tag == DT_BIND_NOW ||
                          (tag == DT_FLAGS && val & DF_BIND_NOW) ||
                          (tag == DT_FLAGS_1 && val & DF_1_NOW);
        }
    }
    return l;
}

const char kWineElf[] = "a Windows program is no ELF file";

// A static build starts without the dynamic loader: the file names no
// interpreter to run it and no shared library to load.
TEST(Build, StaticHasNoDynamicDependencies)
{
    if (!HI_STATIC)
        GTEST_SKIP() << "the program under test is not linked statically";
    const Loading l = program_loading();
    EXPECT_FALSE(l.interpreter) << "it names an interpreter";
    EXPECT_FALSE(l.needs_library) << "it needs a shared library";
}

// The header asks for full RELRO: a segment to make read-only once the
// relocations are done, and those done all at once at start-up.  Whether
// the start-up code honours it is the C library's: musl's static start-up
// leaves the segment writable, so its builds ask for none.
TEST(Build, HeaderAsksForFullRelro)
{
    if (under_wine())
        GTEST_SKIP() << kWineElf;
    if (!HI_RELRO)
        GTEST_SKIP() << "the program's build asks for no RELRO";
    const Loading l = program_loading();
    EXPECT_TRUE(l.relro) << "no PT_GNU_RELRO segment";
    // Without a dynamic section nothing is bound at run time, lazily or not.
    if (l.dynamic) {
        EXPECT_TRUE(l.bind_now) << "symbols are bound lazily";
    }
}

// The stack is mapped without execute permission.  A file that does not
// say so gets an executable stack from the kernel on some machines.
TEST(Build, StackIsNotExecutable)
{
    if (under_wine())
        GTEST_SKIP() << kWineElf;
    const Loading l = program_loading();
    EXPECT_TRUE(l.stack_segment) << "no PT_GNU_STACK segment";
    EXPECT_FALSE(l.stack_executable) << "PT_GNU_STACK asks for execution";
}

} // namespace
