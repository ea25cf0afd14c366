#pragma once
// Whether positions in every collection count from 1 (the default) or from 0.
//
// Threads: meant to be set once at start-up; any thread may read it (an atomic).

#include <cstdint>

#include "host/Host.h"

// Sets the base when given the LONG 0 or 1; answers the base in force afterwards.
host::Usual AdoCollectionBase(const host::Usual& base = {});
// The base in force, for the collections themselves.
int32_t CollectionBase() noexcept;
