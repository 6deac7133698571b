#ifndef TAVILOR_NATIVE_VECTORS_H
#define TAVILOR_NATIVE_VECTORS_H

// R double and integer vectors whose values live in memory the package holds
// (an ALTREP class), for results of hundreds of megabytes. R runs a full
// collection each time its vector heap must grow for a large vector, so
// nine result matrices of a few thousand markers cost several of them, each
// marking every object of the session; memory of the package's own is no
// part of that heap. The vectors behave as ordinary ones (R reads and writes
// their values in place, copies them when they are shared); saved or sent
// to another process, they travel as ordinary vectors.
//
// Conventions: the values are owned by the R object (through an external
// pointer whose finalizer frees them); they may be written from any thread
// until the vector is handed to R code. Made on the calling thread: the R API
// is called here.

#include <Rinternals.h>

#include <vector>

// A new vector of the given type (REALSXP or INTSXP) and length, its values
// unset. For a guarded scope (host.h): throws std::bad_alloc when the memory
// cannot be had, and HostUnwind (with token) when R cannot make the object.
// The caller protects the result (KeptObjects::keep).
SEXP allocateNativeVector(SEXP token, SEXPTYPE type, R_xlen_t length);

// A vector taking over the values of a std::vector without copying them.
SEXP adoptNativeVector(SEXP token, std::vector<double> &&values);
SEXP adoptNativeVector(SEXP token, std::vector<int> &&values);

#endif
