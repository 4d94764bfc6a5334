// SPDX-FileCopyrightText: 2026 the hi authors
// SPDX-License-Identifier: MIT

// This file says what the suites fill a program's environment with.  It
// holds the names that programs commonly read, whether or not the program
// file names them, and the odd values that each name is set to in turn.
// The Linux suite and the Windows-side cases both take them from here.

#ifndef HI_TESTS_ENVIRONMENT_H
#define HI_TESTS_ENVIRONMENT_H

#include <ostream>
#include <string>

inline const char *const kCommonNames[] = {
    "LANG",           "LANGUAGE", "LC_ALL",          "LC_MESSAGES",
    "LC_CTYPE",       "TERM",     "POSIXLY_CORRECT", "NO_COLOR",
    "CLICOLOR_FORCE", "COLUMNS",  "LINES",
};

// A value, and the name of the case that sets every name to it.
struct OddValue {
    const char *name;
    std::string value;
};

// A failing case is named by its name, not by its bytes.
inline void PrintTo(const OddValue &c, std::ostream *os) { *os << c.name; }

inline const OddValue kOddValues[] = {
    {"PerCentSequences", "%s%n%s%n%x%p%999999999s"},
    {"LineEnds", "a\nb\r\n"},
    {"Empty", ""},
    // Bytes that are no text in UTF-8 or in any code page a program
    // expects.
    {"NotUtf8", "\xff\xfe\xc3\x28\x80"},
    {"ALocale", "tr_TR.UTF-8"},
    // Long, yet short enough for a few thousand of them to fit in the
    // space Linux gives arguments and environment together.
    {"Long", std::string(256, '%') + "s"},
};

#endif
