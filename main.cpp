// SPDX-FileCopyrightText: 2026 the hi authors
// SPDX-License-Identifier: MIT

// hi - write "HI" to standard output
//
// The two bytes leave when main flushes standard output, just before it
// closes it.  The runtime would flush the stream at exit too, but it could
// not report a failed write.  A lost "HI" must not end in success.

#include <errno.h>
#include <stdio.h>
#include <string.h>

int main(int /* argc */, char * /* argv */[])
{
    printf("HI");

    // A write error is any of: an error flag that printf left on the
    // stream (an unbuffered stream writes at once), a failing flush, a
    // failing close.  The flush comes first and on its own, because some
    // C runtimes' fclose throw away the result of their final flush.
    // errno is taken at the first failure, before later calls can change it.
    int failed = 0, error = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        failed = 1;
        error = errno;
    }
    if (fclose(stdout) != 0 && !failed) {
        failed = 1;
        error = errno;
    }
    if (failed) {
        if (error != 0)
            fprintf(stderr, "hi: write error: %s\n", strerror(error));
        else
            fputs("hi: write error\n", stderr);
        return 1;
    }
    return 0;
}
