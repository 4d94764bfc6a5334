#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# The release's container image: its images' platforms and contents, and
# the native ones run under podman.  Needs the release step's dist/.
image_step() {
    needs release "dist/hi-$version.oci.tar"
    tests/image.sh dist
}

image_step
