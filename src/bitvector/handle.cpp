// The bit-vector handle: an R external pointer whose address is a
// std::vector<bool> of nbits * length bits, owned by the handle and freed by
// its finalizer when the garbage collector reclaims it. These routines are
// reached by their exported names, not through the routine table. Each one
// writes what it makes or frees on the console (host/console.h).
#include "host/console.h"

#include <R.h>
#include <Rinternals.h>

#include <climits>
#include <memory>
#include <new>
#include <vector>

namespace {

using BitVector = std::vector<bool>;

// The type tag of every handle; R keeps one symbol per name, so comparing
// by identity compares names.
SEXP bitArrayVectorTypeTag = nullptr;

SEXP typeTag()
{
    if (bitArrayVectorTypeTag == nullptr)
        bitArrayVectorTypeTag = Rf_install("BITARRAYVECTOR_TYPE_TAG");
    return bitArrayVectorTypeTag;
}

// The first element of x as an integer, checked before anything is made.
int firstCount(SEXP x, const char *name)
{
    if (XLENGTH(x) < 1)
        Rf_errorcall(R_NilValue, "'%s' must have at least one element", name);
    const int value = INTEGER(x)[0];
    if (value == NA_INTEGER)
        Rf_errorcall(R_NilValue, "'%s' must not be NA", name);
    if (value < 0)
        Rf_errorcall(R_NilValue, "'%s' must not be negative", name);
    return value;
}

// A vector of bitCount bits, or null when there is no memory for it. Nothing
// is thrown: the caller raises the R error, which must not jump over a C++
// object.
BitVector *newBitVector(int bitCount)
{
    try {
        std::unique_ptr<BitVector> bits(new BitVector());
        bits->resize(static_cast<std::size_t>(bitCount), false);
        return bits.release();
    } catch (...) {
        return nullptr;
    }
}

void writeAddress(const BitVector *bits)
{
    consoleOut("bv*%p\n", static_cast<const void *>(bits));
    consoleOut("size = %zu\n", bits->size());
}

} // namespace

extern "C" {

void finalizeBitArrayVector(SEXP handle);

SEXP bitArrayVector_init(void)
{
    bitArrayVectorTypeTag = Rf_install("BITARRAYVECTOR_TYPE_TAG");
    return R_NilValue;
}

SEXP bitArrayVector(SEXP nbits, SEXP length)
{
    int nprot = 0;
    SEXP nbitsInt = PROTECT(Rf_coerceVector(nbits, INTSXP));
    ++nprot;
    SEXP lengthInt = PROTECT(Rf_coerceVector(length, INTSXP));
    ++nprot;
    const int nbitsValue = firstCount(nbitsInt, "nbits");
    const int lengthValue = firstCount(lengthInt, "length");
    if (lengthValue != 0 && nbitsValue > INT_MAX / lengthValue)
        Rf_errorcall(R_NilValue, "'nbits' * 'length' must not exceed %d bits", INT_MAX);
    const int bitCount = nbitsValue * lengthValue;

    consoleOut("nbits = %d\n", nbitsValue);
    consoleOut("length = %d\n", lengthValue);

    // The external pointer is made before the vector so that an R allocation
    // failure cannot strand the vector; it gets its address and finalizer
    // only once the vector exists, and from then on owns it.
    SEXP handle = PROTECT(R_MakeExternalPtr(nullptr, typeTag(), R_NilValue));
    ++nprot;
    BitVector *bits = newBitVector(bitCount);
    if (bits == nullptr)
        Rf_errorcall(R_NilValue, "cannot allocate a bit vector of %d bits", bitCount);
    consoleOut("size = %zu\n", bits->size());

    R_SetExternalPtrAddr(handle, bits);
    R_RegisterCFinalizerEx(handle, finalizeBitArrayVector, FALSE);
    UNPROTECT(nprot);

    writeAddress(bits);
    return handle;
}

SEXP bitArrayVector_length(SEXP handle)
{
    if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != typeTag())
        Rf_errorcall(R_NilValue, "Argument is not of class bitArrayVector");
    const BitVector *bits = static_cast<const BitVector *>(R_ExternalPtrAddr(handle));
    // A handle restored from a saved workspace keeps its tag but loses its
    // address.
    if (bits == nullptr)
        Rf_errorcall(R_NilValue, "the bitArrayVector handle has no vector behind it "
                 "(it was probably restored from a saved workspace)");
    writeAddress(bits);

    int nprot = 0;
    SEXP result = PROTECT(Rf_allocVector(INTSXP, 1));
    ++nprot;
    INTEGER(result)[0] = static_cast<int>(bits->size());
    UNPROTECT(nprot);
    return result;
}

// Also called by hand, so the handle forgets the vector it frees: a second
// call, or a length asked for afterwards, finds no vector instead of freed
// memory.
void finalizeBitArrayVector(SEXP handle)
{
    consoleOut("bv destructor\n");
    delete static_cast<BitVector *>(R_ExternalPtrAddr(handle));
    R_ClearExternalPtr(handle);
}

} // extern "C"
