# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# The console blocks of a document, for tools/doc-examples.sh: each
# command as DIR/N.cmd, what the block shows it printing as DIR/N.want,
# and where it stands as DIR/N.where.  A skipped block's reason goes to
# DIR/N.skip.  With only set, the blocks of other tags are left out.
# Its variables: dir, file (the document's name) and only.
function open_command() {
    ++n
    cmd = dir "/" n ".cmd"; want = dir "/" n ".want"
    printf "%s:%d", file, FNR > (dir "/" n ".where")
    close(dir "/" n ".where")
    printf "" > want
}
/^<!-- not run: .* -->$/ { reason = $0; tag = ""; next }
/^<!-- only [^ :]+: .* -->$/ {
    tag = $3
    sub(/:$/, "", tag)
    reason = $0
    sub(/^<!-- only [^ :]+: /, "<!-- not run: ", reason)
    next
}
!inside && /^```console$/ && only != "" && (reason == "" || tag != only) {
    inside = 1
    skipping = 1
    reason = ""
    next
}
!inside && /^```console$/ && only != "" { reason = "" }
!inside && /^```console$/ {
    inside = 1
    continuing = 0
    if (reason != "") {
        ++n
        skip = reason
        sub(/^<!-- not run: /, "", skip)
        sub(/ -->$/, "", skip)
        printf "%s:%d: %s\n", file, FNR, skip > (dir "/" n ".skip")
        close(dir "/" n ".skip")
        skipping = 1
    }
    reason = ""
    next
}
inside && /^```$/ { inside = 0; skipping = 0; cmd = ""; next }
!inside { if (NF) reason = ""; next }
skipping { next }
continuing {
    print > cmd
    continuing = /\\$/
    next
}
/^\$ / {
    open_command()
    print substr($0, 3) > cmd
    continuing = /\\$/
    next
}
cmd == "" {
    printf "%s:%d: output before any command\n", file, FNR > "/dev/stderr"
    bad = 1
    next
}
{ print > want }
END { exit bad }
