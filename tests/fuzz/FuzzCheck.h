#pragma once
// A property of a fuzz target that must hold: when it does not, the target stops at once and
// says which line, so that the crash report names the property.

#include <cstdio>
#include <cstdlib>

#define check(ok)                                                     \
  do {                                                                \
    if (!(ok)) {                                                      \
      std::fprintf(stderr, "property broken at line %d\n", __LINE__); \
      std::abort();                                                   \
    }                                                                 \
  } while (false)
