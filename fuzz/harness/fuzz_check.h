// A broken invariant is a crash, so the fuzzer keeps the input and the replay test fails.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#define KX_FUZZ_CHECK(condition)                                                              \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            abort();                                                                          \
        }                                                                                     \
    } while (0)
