// Test-only call of the bit-vector handle's C finalizer, which R itself calls
// only when it collects a handle.
#include <R.h>
#include <Rinternals.h>

extern "C" void finalizeBitArrayVector(SEXP handle);

extern "C" SEXP finalizeByHand(SEXP handle)
{
    finalizeBitArrayVector(handle);
    return R_NilValue;
}
