# SPDX-FileCopyrightText: 2026 the hi authors
# SPDX-License-Identifier: MIT

# hi_cxx_defaults(target) asks for standard C++17 with no compiler
# extensions, and turns the compiler's warnings on.  hi, its tests and the
# Windows-side cases share it.  Those cases are a project of their own.
function(hi_cxx_defaults target)
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
    target_compile_options(${target} PRIVATE
        "$<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall;-Wextra;-Wpedantic>")
endfunction()
