// SPDX-FileCopyrightText: 2026 the hi authors
// SPDX-License-Identifier: MIT

// This file holds the Windows-side cases for hi.exe, on GoogleTest.  "cases
// [GTEST_FLAG...] PROGRAM" starts PROGRAM with CreateProcessW, with its
// standard handles, environment and command line set up as each case says.
// It checks the bytes that PROGRAM writes to standard output and standard
// error, and its exit code.  Each case prints what it saw.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "environment.h"

namespace
{

const wchar_t *program = nullptr;

// What hi.exe writes, as the tests' build says.
const std::string kHi = HI_OUTPUT;

void check(bool ok, const char *what)
{
    if (!ok)
        ADD_FAILURE() << what;
}

// Ends a case early, failed or skipped; thrown, so that what the case made
// is cleaned up on the way.
struct Stop {
    bool skipped;
    std::string why;
};

[[noreturn]] void fail_setup(const char *what)
{
    throw Stop{false, std::string(what) + ": Windows error " +
                          std::to_string(GetLastError())};
}

[[noreturn]] void skip(const char *why) { throw Stop{true, why}; }

// Runs one case, turning a Stop into GoogleTest's failure or skip.
template <class Body> void run_case(Body body)
{
    try {
        body();
    } catch (const Stop &stop) {
        if (stop.skipped)
            GTEST_SKIP() << stop.why;
        FAIL() << stop.why;
    }
}

// A handle of this process, closed when it goes.
class Handle
{
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    Handle(Handle &&o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Handle &operator=(Handle &&o) noexcept
    {
        reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    void reset(HANDLE h = nullptr)
    {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_ = nullptr;
};

struct Pipe {
    Handle read, write;
};

Pipe anonymous_pipe()
{
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!CreatePipe(&r, &w, nullptr, 0))
        fail_setup("CreatePipe");
    return {Handle(r), Handle(w)};
}

// A named pipe of the given type, this process holding the server end and
// the write end of a client connected to it.
Pipe named_pipe(DWORD type)
{
    wchar_t name[64];
    std::swprintf(name, 64, L"\\\\.\\pipe\\hi-cases-%lu",
                  GetCurrentProcessId());
    Handle server(CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, type | PIPE_WAIT,
                                   1, 4096, 4096, 0, nullptr));
    if (server.get() == INVALID_HANDLE_VALUE)
        fail_setup("CreateNamedPipeW");
    Handle client(CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr));
    if (client.get() == INVALID_HANDLE_VALUE)
        fail_setup("CreateFileW on the pipe");
    return {std::move(server), std::move(client)};
}

// drain reads everything left in a pipe or file, to its end.
std::string drain(HANDLE h)
{
    std::string got;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        got.append(buf, n);
    return got;
}

// A file in the temporary directory, removed when it goes.
class TempFile
{
  public:
    explicit TempFile(const std::string &contents)
    {
        wchar_t dir[MAX_PATH + 1];
        wchar_t name[MAX_PATH + 1];
        if (!GetTempPathW(MAX_PATH + 1, dir) ||
            !GetTempFileNameW(dir, L"hi", 0, name))
            fail_setup("GetTempFileNameW");
        path_ = name;
        Handle h(open(GENERIC_WRITE, TRUNCATE_EXISTING));
        DWORD n = 0;
        if (!WriteFile(h.get(), contents.data(), DWORD(contents.size()), &n,
                       nullptr))
            fail_setup("WriteFile");
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() { DeleteFileW(path_.c_str()); }
    HANDLE open(DWORD access, DWORD disposition = OPEN_EXISTING) const
    {
        HANDLE h = CreateFileW(path_.c_str(), access,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            fail_setup("CreateFileW");
        return h;
    }
    std::string contents() const
    {
        Handle h(open(GENERIC_READ));
        return drain(h.get());
    }

  private:
    std::wstring path_;
};

// What the program under test is given.
struct Start {
    HANDLE in = nullptr, out = nullptr, err = nullptr;
    DWORD flags = 0;
    // A show state, as a shortcut or Explorer gives one (STARTF_USESHOWWINDOW),
    // or none.
    std::optional<WORD> show;
    const void *environment = nullptr; // nullptr: this process's own
    std::wstring command_line = L"hi.exe";
};

bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Starts the program and waits for it; its exit code.  It inherits its
// own handles and no other: they alone are inheritable, only for the call,
// and named in the list of handles it may inherit.
DWORD run(const Start &s)
{
    std::vector<HANDLE> inherited;
    for (HANDLE h : {s.in, s.out, s.err})
        if (usable(h) &&
            std::find(inherited.begin(), inherited.end(), h) == inherited.end())
            inherited.push_back(h);
    for (HANDLE h : inherited)
        if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            fail_setup("SetHandleInformation");
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto *attributes =
        reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        fail_setup("InitializeProcThreadAttributeList");
    if (!inherited.empty() &&
        !UpdateProcThreadAttribute(
            attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
            inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        fail_setup("UpdateProcThreadAttribute");
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    if (s.show) {
        si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        si.StartupInfo.wShowWindow = *s.show;
    }
    si.StartupInfo.hStdInput = s.in;
    si.StartupInfo.hStdOutput = s.out;
    si.StartupInfo.hStdError = s.err;
    si.lpAttributeList = attributes;
    std::vector<wchar_t> line(s.command_line.begin(), s.command_line.end());
    line.push_back(L'\0');
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(
        program, line.data(), nullptr, nullptr, !inherited.empty(),
        s.flags | EXTENDED_STARTUPINFO_PRESENT,
        const_cast<void *>(s.environment), nullptr, &si.StartupInfo, &pi);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    for (HANDLE h : inherited)
        SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    if (!started) {
        SetLastError(error);
        fail_setup("CreateProcessW");
    }
    CloseHandle(pi.hThread);
    Handle process(pi.hProcess);
    if (WaitForSingleObject(process.get(), 20000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 255);
        WaitForSingleObject(process.get(), INFINITE);
        check(false, "it did not exit within 20 s");
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

// Runs the program as START says, but with standard error a pipe; its exit
// code and what it wrote there.
struct Ended {
    DWORD code;
    std::string err;
};

Ended run_reading_stderr(Start s)
{
    Pipe err = anonymous_pipe();
    s.err = err.write.get();
    const DWORD code = run(s);
    err.write.reset();
    return {code, drain(err.read.get())};
}

std::string shown(const std::string &bytes)
{
    std::string s = "\"";
    for (unsigned char c : bytes) {
        char esc[8];
        if (c == '\r')
            s += "\\r";
        else if (c == '\n')
            s += "\\n";
        else if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            s += esc;
        } else
            s += char(c);
    }
    return s + "\"";
}

void report(DWORD code, const std::string &out, const std::string &err)
{
    std::printf("exit %lu, stdout %s, stderr %s\n", code, shown(out).c_str(),
                shown(err).c_str());
}

// The one line that a failed write leaves on standard error; its text
// after the colon is the C runtime's.
bool is_write_error(const std::string &err)
{
    const std::string head = HI_WRITE_ERROR;
    return err.compare(0, head.size(), head) == 0 && err.size() >= 2 &&
           err.compare(err.size() - 2, 2, "\r\n") == 0 &&
           err.find('\n') == err.size() - 1;
}

// Standard output and standard error pipes read to their end, the rest
// from START; "HI", nothing on standard error and exit 0 are expected.
void expect_hi(Start s = {})
{
    Pipe out = anonymous_pipe();
    s.out = out.write.get();
    const Ended r = run_reading_stderr(s);
    out.write.reset();
    const std::string o = drain(out.read.get());
    report(r.code, o, r.err);
    check(r.code == 0, "exit code 0");
    check(o == kHi, "standard output is exactly HI");
    check(r.err.empty(), "standard error is empty");
}

// Standard output OUT, which cannot be written; one diagnostic line on a
// standard error pipe and exit 1 are expected.
void expect_write_error(HANDLE out, DWORD flags = 0)
{
    Start s;
    s.out = out;
    s.flags = flags;
    const Ended r = run_reading_stderr(s);
    report(r.code, "", r.err);
    check(r.code == 1, "exit code 1");
    check(is_write_error(r.err), "standard error is one write error line");
}

void pipe_read_to_end()
{
    // Standard input is at its end from the start.
    Pipe in = anonymous_pipe();
    in.write.reset();
    Start s;
    s.in = in.read.get();
    expect_hi(s);
}

void message_pipe()
{
    Pipe out = named_pipe(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE);
    Start s;
    s.out = out.write.get();
    const Ended r = run_reading_stderr(s);
    out.write.reset();
    // Each write is one message; ERROR_MORE_DATA means the same one goes on.
    std::vector<std::string> messages;
    char buf[4096];
    DWORD n = 0;
    bool more = false;
    for (;;) {
        const BOOL ok = ReadFile(out.read.get(), buf, sizeof buf, &n, nullptr);
        if (!ok && GetLastError() != ERROR_MORE_DATA)
            break;
        if (!more)
            messages.emplace_back();
        messages.back().append(buf, n);
        more = !ok;
    }
    std::string joined;
    for (const auto &m : messages)
        joined += (joined.empty() ? "" : " | ") + shown(m);
    std::printf("messages: %s\n", joined.c_str());
    report(r.code, "", r.err);
    check(r.code == 0, "exit code 0");
    check(messages == std::vector<std::string>{kHi}, "exactly one message, HI");
}

// Standard output a file that holds "old contents", opened with ACCESS and
// DISPOSITION; exit 0 and the file holding WANT are expected.
void expect_file(DWORD access, DWORD disposition, const std::string &want)
{
    const TempFile f("old contents\r\n");
    Handle out(f.open(access, disposition));
    Start s;
    s.out = out.get();
    const Ended r = run_reading_stderr(s);
    out.reset();
    const std::string got = f.contents();
    report(r.code, got, r.err);
    check(r.code == 0, "exit code 0");
    check(got == want, "the file holds what was there, then HI");
}

void file_truncated() { expect_file(GENERIC_WRITE, TRUNCATE_EXISTING, kHi); }

void file_appended()
{
    expect_file(FILE_APPEND_DATA, OPEN_EXISTING, "old contents\r\n" + kHi);
}

void nul_device()
{
    Handle out(CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr));
    if (out.get() == INVALID_HANDLE_VALUE)
        fail_setup("CreateFileW NUL");
    Start s;
    s.out = out.get();
    const Ended r = run_reading_stderr(s);
    report(r.code, "", r.err);
    check(r.code == 0, "exit code 0");
    check(r.err.empty(), "standard error is empty");
}

void broken_pipe()
{
    Pipe out = anonymous_pipe();
    out.read.reset();
    expect_write_error(out.write.get());
}

void broken_pipe_with_stderr()
{
    Pipe out = anonymous_pipe();
    out.read.reset();
    Start s;
    s.out = out.write.get();
    s.err = out.write.get();
    const DWORD code = run(s);
    report(code, "", "");
    check(code == 1, "exit code 1");
}

void named_pipe_disconnected()
{
    Pipe out = named_pipe(PIPE_TYPE_BYTE);
    if (!DisconnectNamedPipe(out.read.get()))
        fail_setup("DisconnectNamedPipe");
    expect_write_error(out.write.get());
}

void named_pipe_closed()
{
    Pipe out = named_pipe(PIPE_TYPE_BYTE);
    out.read.reset();
    expect_write_error(out.write.get());
}

void read_only_file()
{
    const TempFile f("");
    Handle out(f.open(GENERIC_READ));
    expect_write_error(out.get());
    check(f.contents().empty(), "the file stays empty");
}

// Protects a handle from close (HANDLE_FLAG_PROTECT_FROM_CLOSE) while this
// lives.  The program inherits it so, and its C runtime's close of standard
// output fails, as a close that reports a lost write fails.
class ProtectedFromClose
{
  public:
    explicit ProtectedFromClose(HANDLE h) : h_(h)
    {
        if (!SetHandleInformation(h_, HANDLE_FLAG_PROTECT_FROM_CLOSE,
                                  HANDLE_FLAG_PROTECT_FROM_CLOSE))
            fail_setup("SetHandleInformation");
    }
    ProtectedFromClose(const ProtectedFromClose &) = delete;
    ProtectedFromClose &operator=(const ProtectedFromClose &) = delete;
    ~ProtectedFromClose()
    {
        SetHandleInformation(h_, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
    }

  private:
    HANDLE h_;
};

// The flush writes HI, and the close fails: the write error all the same.
void close_fails()
{
    Pipe out = anonymous_pipe();
    Start s;
    s.out = out.write.get();
    std::optional<Ended> r;
    {
        const ProtectedFromClose closing_fails(out.write.get());
        r = run_reading_stderr(s);
    }
    out.write.reset();
    const std::string o = drain(out.read.get());
    report(r->code, o, r->err);
    check(o == kHi, "standard output is exactly HI");
    check(r->code == 1, "exit code 1");
    check(is_write_error(r->err), "standard error is one write error line");
}

// The flush fails, on a pipe with no reader, and the close fails too.  The
// line names the flush's error, as the same run names it when the close
// succeeds.
void broken_pipe_then_close_fails()
{
    Pipe out = anonymous_pipe();
    out.read.reset();
    Start s;
    s.out = out.write.get();
    const Ended flush_fails = run_reading_stderr(s);
    std::optional<Ended> r;
    {
        const ProtectedFromClose closing_fails(out.write.get());
        r = run_reading_stderr(s);
    }
    report(r->code, "", r->err);
    check(r->code == 1, "exit code 1");
    check(is_write_error(r->err), "standard error is one write error line");
    check(r->err == flush_fails.err,
          "the line names the flush's error, as when the close succeeds");
}

void no_stdout_null() { expect_write_error(nullptr); }
void no_stdout_invalid() { expect_write_error(INVALID_HANDLE_VALUE); }
void no_stdout_detached() { expect_write_error(nullptr, DETACHED_PROCESS); }

void no_stdout_no_stderr()
{
    Start s;
    const DWORD code = run(s);
    report(code, "", "");
    check(code == 1, "exit code 1");
}

// Started as Windows starts programs other than from a console: with a
// show state, as a shortcut does; with no console at all; with a console
// of its own.  The standard handles are the caller's all the same.
void started_with_a_show_state()
{
    Start s;
    s.show = SW_SHOWMINNOACTIVE;
    expect_hi(s);
}

void started_detached()
{
    Start s;
    s.flags = DETACHED_PROCESS;
    expect_hi(s);
}

void started_in_a_new_console()
{
    Start s;
    s.flags = CREATE_NEW_CONSOLE;
    expect_hi(s);
}

void stdin_absent() { expect_hi(); }

void stdin_idle_pipe()
{
    // Nothing is ever written, and the write end stays open past the end.
    Pipe in = anonymous_pipe();
    Start s;
    s.in = in.read.get();
    expect_hi(s);
}

void stdin_unread_data()
{
    const std::string data = "data that hi must leave unread\r\n";
    Pipe in = anonymous_pipe();
    DWORD n = 0;
    if (!WriteFile(in.write.get(), data.data(), DWORD(data.size()), &n,
                   nullptr))
        fail_setup("WriteFile");
    Start s;
    s.in = in.read.get();
    expect_hi(s);
    DWORD left = 0;
    if (!PeekNamedPipe(in.read.get(), nullptr, 0, nullptr, &left, nullptr))
        fail_setup("PeekNamedPipe");
    std::printf("left in standard input: %lu of %zu bytes\n", left,
                data.size());
    check(left == data.size(), "standard input is left unread");
}

void environment_empty_unicode()
{
    static const wchar_t empty[] = {L'\0', L'\0'};
    Start s;
    s.environment = empty;
    s.flags = CREATE_UNICODE_ENVIRONMENT;
    expect_hi(s);
}

void environment_empty_ansi()
{
    static const char empty[] = {'\0', '\0'};
    Start s;
    s.environment = empty;
    expect_hi(s);
}

// The names that the program file holds as strings, and those that programs
// commonly read.  A name is spelt as environment variables are (three or
// more capitals, digits and underscores, not starting with a digit).  It is
// found in the file's runs of ASCII and of UTF-16LE and in every tail of
// each.  Wine's own, WINE*, are left out: Wine reads them for itself.
std::vector<std::string> names_to_fill()
{
    Handle file(CreateFileW(program, GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        fail_setup("CreateFileW on the program");
    const std::string image = drain(file.get());
    std::vector<std::string> names(std::begin(kCommonNames),
                                   std::end(kCommonNames));
    auto name_like = [](const std::string &n) {
        return n.size() >= 3 && !(n[0] >= '0' && n[0] <= '9') &&
               std::all_of(n.begin(), n.end(), [](char c) {
                   return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '_';
               });
    };
    auto add_tails = [&](const std::string &run) {
        for (size_t i = 0; i + 2 < run.size(); ++i) {
            const std::string tail = run.substr(i);
            if (name_like(tail) && tail.compare(0, 4, "WINE") != 0 &&
                std::find(names.begin(), names.end(), tail) == names.end())
                names.push_back(tail);
        }
    };
    for (const size_t step : {size_t{1}, size_t{2}})
        for (size_t start = 0; start < step; ++start) {
            std::string run;
            for (size_t i = start; i + step <= image.size(); i += step) {
                const char c = image[i];
                if (c >= 0x20 && c < 0x7f && (step == 1 || image[i + 1] == 0))
                    run += c;
                else {
                    add_tails(run);
                    run.clear();
                }
            }
            add_tails(run);
        }
    return names;
}

// Every name to fill is set to VALUE, in an environment block of Windows's
// wide characters, and the program's output and exit code stay the same.
// A value of ASCII goes in a block of wide characters.  A value of other
// bytes, which are no text, goes in an ANSI block, as they stand.
void environment_filled(const std::string &value)
{
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    });
    std::wstring wide;
    std::string ansi;
    for (const std::string &name : names_to_fill()) {
        const std::string entry = name + "=" + value;
        wide += std::wstring(entry.begin(), entry.end()) + L'\0';
        ansi += entry + '\0';
    }
    wide += L'\0';
    ansi += '\0';
    Start s;
    if (ascii) {
        s.environment = wide.data();
        s.flags = CREATE_UNICODE_ENVIRONMENT;
    } else {
        s.environment = ansi.data();
    }
    expect_hi(s);
}

void command_line(std::wstring line)
{
    Start s;
    s.command_line = std::move(line);
    std::printf("command line: %zu characters\n", s.command_line.size());
    expect_hi(s);
}

void args_unbalanced_quote() { command_line(L"hi.exe \"one two"); }
void args_lone_quote() { command_line(L"hi.exe \""); }
void args_backslashes()
{
    command_line(LR"(hi.exe a\\\"b \\\\" c\ \\\\\" "\")");
}
void args_format() { command_line(L"hi.exe %s%n%s%n %x%p"); }
void args_shell() { command_line(L"hi.exe ^& | < > ^^ && ||"); }
void args_wildcards() { command_line(L"hi.exe * ? *.* \\* [a-z]*"); }
void args_unicode()
{
    command_line(L"hi.exe \u00e9\u00df \u4e2d\u6587 \U0001F600 \u202e");
}
void args_control() { command_line(L"hi.exe \x01\x07\x1b\t\x7f \x0b\x0c"); }
void args_empty() { command_line(L""); }

void args_longest()
{
    // CreateProcessW takes 32,767 characters, its terminating NUL included.
    std::wstring line = L"hi.exe ";
    line.resize(32766, L'a');
    command_line(line);
}

// A console screen buffer, as a terminal shows it.  It shows what a run of
// the program leaves on it, and whether that run changed its colours, its
// output mode or the console's code pages.
class Screen
{
  public:
    Screen()
        : h_(CreateConsoleScreenBuffer(
              GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
              nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr))
    {
        if (h_.get() == INVALID_HANDLE_VALUE)
            skip("no console: start this case under a terminal (script)");
        if (!GetConsoleScreenBufferInfo(h_.get(), &before_))
            fail_setup("reading the screen buffer");
        if (!GetConsoleMode(h_.get(), &mode_))
            fail_setup("reading the screen buffer's mode");
        input_cp_ = GetConsoleCP();
        output_cp_ = GetConsoleOutputCP();
    }
    HANDLE get() const { return h_.get(); }

    // What the screen shows on the lines above the cursor and on its line
    // before it.  Each line's blanks at its end are left out, and the lines
    // are joined by "\n".  It also checks that the colours of those cells,
    // the buffer's own and the code pages are as they were.
    std::string shown_and_checked() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(h_.get(), &info))
            fail_setup("reading the screen buffer");
        const COORD cursor = info.dwCursorPosition;
        const DWORD width = DWORD(info.dwSize.X);
        std::string text;
        bool same_colours = true;
        for (SHORT y = 0; y <= cursor.Y; ++y) {
            const DWORD cells = y < cursor.Y ? width : DWORD(cursor.X) + 1;
            std::wstring line(cells, L'\0');
            std::vector<WORD> colours(cells);
            DWORD n = 0, m = 0;
            if (!ReadConsoleOutputCharacterW(h_.get(), &line[0], cells, {0, y},
                                             &n) ||
                !ReadConsoleOutputAttribute(h_.get(), colours.data(), cells,
                                            {0, y}, &m))
                fail_setup("reading the screen buffer");
            // The cell under the cursor is blank, or the cursor is not
            // just after what was written.
            if (y == cursor.Y && line.back() != L' ')
                text += "(cursor on a written cell)";
            line.erase(line.find_last_not_of(L' ') + 1);
            text += (y ? "\n" : "") + std::string(line.begin(), line.end());
            same_colours =
                same_colours &&
                std::all_of(colours.begin(), colours.end(),
                            [&](WORD c) { return c == before_.wAttributes; });
        }
        std::printf("screen: %s, cursor at column %d of line %d, colours "
                    "%#x (were %#x), code pages %u and %u (were %u and %u)\n",
                    shown(text).c_str(), cursor.X, cursor.Y, info.wAttributes,
                    before_.wAttributes, GetConsoleCP(), GetConsoleOutputCP(),
                    input_cp_, output_cp_);
        check(same_colours, "what it shows is in the buffer's own colours");
        check(info.wAttributes == before_.wAttributes,
              "the buffer's colours are as they were");
        check(GetConsoleCP() == input_cp_ && GetConsoleOutputCP() == output_cp_,
              "the console's code pages are as they were");
        DWORD mode = 0;
        check(GetConsoleMode(h_.get(), &mode) && mode == mode_,
              "the screen buffer's output mode is as it was");
        return text;
    }

  private:
    Handle h_;
    CONSOLE_SCREEN_BUFFER_INFO before_{};
    DWORD mode_ = 0;
    UINT input_cp_ = 0, output_cp_ = 0;
};

// Standard output a console: HI on its first line, the cursor just after
// it; standard error a pipe, left empty.
void console()
{
    Screen screen;
    Start s;
    s.out = screen.get();
    const Ended r = run_reading_stderr(s);
    report(r.code, "", r.err);
    check(r.code == 0, "exit code 0");
    check(r.err.empty(), "standard error is empty");
    check(screen.shown_and_checked() == kHi,
          "the screen shows HI, the cursor just after it");
}

// Standard output and standard error the same console, as in a terminal
// window: HI alone, as on a console of its own.
void console_for_stdout_and_stderr()
{
    Screen screen;
    Start s;
    s.out = screen.get();
    s.err = screen.get();
    const DWORD code = run(s);
    report(code, "(the screen)", "(the screen)");
    check(code == 0, "exit code 0");
    check(screen.shown_and_checked() == kHi,
          "the screen shows HI, the cursor just after it");
}

// Standard output a pipe with no reader, standard error a console: the
// error line, and the cursor at the start of the next line.
void console_shows_write_error()
{
    Screen screen;
    Pipe out = anonymous_pipe();
    out.read.reset();
    Start s;
    s.out = out.write.get();
    s.err = screen.get();
    const DWORD code = run(s);
    report(code, "", "(the screen)");
    check(code == 1, "exit code 1");
    const std::string text = screen.shown_and_checked();
    check(!text.empty() && text.back() == '\n' &&
              is_write_error(text.substr(0, text.size() - 1) + "\r\n"),
          "the screen shows one write error line, the cursor on the "
          "next");
}

} // namespace

TEST(Stdout, Pipe) { run_case(pipe_read_to_end); }
TEST(Stdout, MessagePipe) { run_case(message_pipe); }
TEST(Stdout, FileTruncated) { run_case(file_truncated); }
TEST(Stdout, FileAppended) { run_case(file_appended); }
TEST(Stdout, Nul) { run_case(nul_device); }
TEST(WriteError, BrokenPipe) { run_case(broken_pipe); }
TEST(WriteError, BrokenPipeWithStderr) { run_case(broken_pipe_with_stderr); }
TEST(WriteError, NamedPipeDisconnected) { run_case(named_pipe_disconnected); }
TEST(WriteError, NamedPipeClosed) { run_case(named_pipe_closed); }
TEST(WriteError, ReadOnlyFile) { run_case(read_only_file); }
TEST(WriteError, CloseFails) { run_case(close_fails); }
TEST(WriteError, BrokenPipeThenCloseFails)
{
    run_case(broken_pipe_then_close_fails);
}
TEST(WriteError, NoStdoutNull) { run_case(no_stdout_null); }
TEST(WriteError, NoStdoutInvalid) { run_case(no_stdout_invalid); }
TEST(WriteError, NoStdoutDetached) { run_case(no_stdout_detached); }
TEST(WriteError, NoStdoutNoStderr) { run_case(no_stdout_no_stderr); }
TEST(Started, WithAShowState) { run_case(started_with_a_show_state); }
TEST(Started, Detached) { run_case(started_detached); }
TEST(Started, InANewConsole) { run_case(started_in_a_new_console); }
TEST(Stdin, Absent) { run_case(stdin_absent); }
TEST(Stdin, IdlePipe) { run_case(stdin_idle_pipe); }
TEST(Stdin, UnreadData) { run_case(stdin_unread_data); }
TEST(Environment, EmptyUnicode) { run_case(environment_empty_unicode); }
TEST(Environment, EmptyAnsi) { run_case(environment_empty_ansi); }

// A case's name, and the word it gives the program.
struct WordCase {
    const char *name;
    std::wstring word;
};
std::string word_case_name(const testing::TestParamInfo<WordCase> &info)
{
    return info.param.name;
}
void PrintTo(const WordCase &c, std::ostream *os) { *os << c.name; }

// Every name to fill is set to one odd value (environment.h).
class EnvironmentFilled : public testing::TestWithParam<OddValue>
{
};
TEST_P(EnvironmentFilled, MakesNoDifference)
{
    run_case([this] { environment_filled(GetParam().value); });
}
INSTANTIATE_TEST_SUITE_P(, EnvironmentFilled, testing::ValuesIn(kOddValues),
                         [](const testing::TestParamInfo<OddValue> &info) {
                             return std::string(info.param.name);
                         });

TEST(Arguments, UnbalancedQuote) { run_case(args_unbalanced_quote); }
TEST(Arguments, LoneQuote) { run_case(args_lone_quote); }
TEST(Arguments, Backslashes) { run_case(args_backslashes); }
TEST(Arguments, Format) { run_case(args_format); }
TEST(Arguments, Shell) { run_case(args_shell); }
TEST(Arguments, Wildcards) { run_case(args_wildcards); }
TEST(Arguments, Unicode) { run_case(args_unicode); }
TEST(Arguments, Control) { run_case(args_control); }
TEST(Arguments, Empty) { run_case(args_empty); }

// Each option-like word comes alone, where a program looks for one.
class OptionWord : public testing::TestWithParam<WordCase>
{
};
TEST_P(OptionWord, IsIgnored)
{
    run_case(
        [this] { command_line(std::wstring(L"hi.exe ") + GetParam().word); });
}
INSTANTIATE_TEST_SUITE_P(, OptionWord,
                         testing::Values(WordCase{"LongVersion", L"--version"},
                                         WordCase{"LongHelp", L"--help"},
                                         WordCase{"ShortHelp", L"-h"},
                                         WordCase{"ShortVersion", L"-V"},
                                         WordCase{"ShortVerbose", L"-v"},
                                         WordCase{"EndOfOptions", L"--"},
                                         WordCase{"LoneDash", L"-"},
                                         WordCase{"DosHelp", L"/?"}),
                         word_case_name);
TEST(Arguments, Longest) { run_case(args_longest); }
TEST(Console, ShowsHiWithTheCursorAfterIt) { run_case(console); }
TEST(Console, ForStdoutAndStderrShowsHi)
{
    run_case(console_for_stdout_and_stderr);
}
TEST(Console, ShowsTheWriteError) { run_case(console_shows_write_error); }

int wmain(int argc, wchar_t *argv[])
{
    testing::InitGoogleTest(&argc, argv);
    // What is left is the program under test, which a listing needs not.
    if (argc == 2)
        program = argv[1];
    else if (!GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "usage: cases [GTEST_FLAG...] PROGRAM\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
