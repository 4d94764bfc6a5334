# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# hi_cxx_defaults(target): standard C++17, no compiler extensions, and the
# compiler's warnings on.  Shared by hi, its tests and the Windows-side
# cases, which are a project of their own.
function(hi_cxx_defaults target)
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
    target_compile_options(${target} PRIVATE
        "$<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall;-Wextra;-Wpedantic>")
endfunction()
