// hi - write "HI" to standard output
//
// The two bytes leave at the close of standard output, which main does
// itself: the runtime would flush the stream at exit too, but it could not
// report a failed write, and a lost "HI" must not end in success.

#include <errno.h>
#include <stdio.h>
#include <string.h>

int main(int, char *[])
{
    printf("HI");

    // An error flag on the stream or a failing close is a write error.
    int failed = ferror(stdout);
    if (fclose(stdout) != 0)
        failed = 1;
    if (failed) {
        fprintf(stderr, "hi: write error: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
