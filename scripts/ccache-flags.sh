#!/usr/bin/env bash
# Prints the CMake flags that put ccache in front of the compilers, when it is installed.
# Paths are hashed relative to the checkout, so another clone of the tree reuses the same cache.
command -v ccache >/dev/null 2>&1 || exit 0
echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
