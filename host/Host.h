#pragma once
// The runtime: dynamic values, symbols, dates, arrays, objects callable by name, errors and
// the host's text, number and date functions.
//
// Threads: each header says its own rule.

#include "host/Array.h"
#include "host/ClassInfo.h"
#include "host/Date.h"
#include "host/Error.h"
#include "host/File.h"
#include "host/Module.h"
#include "host/Object.h"
#include "host/Platform.h"
#include "host/Ref.h"
#include "host/Symbol.h"
#include "host/Text.h"
#include "host/Usual.h"
