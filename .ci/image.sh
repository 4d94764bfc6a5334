#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

cd "$(dirname "$0")/.."
source .ci/lib.sh

# This step checks the release's container image.  It checks its images'
# platforms and contents, and runs the native ones under podman.  It needs
# the release step's dist/.
image_step() {
    require_files release "dist/hi-$version.oci.tar"
    tests/image.sh dist
}

image_step
