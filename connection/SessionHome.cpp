/*
 * Supplies the only out-of-line definition of the abstract SessionHome interface, its defaulted
 * virtual destructor.
 */
#include "connection/SessionHome.h"

SessionHome::~SessionHome() = default;
