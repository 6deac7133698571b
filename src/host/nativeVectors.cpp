#include "host/nativeVectors.h"
#include "host/host.h"

#include <R_ext/Altrep.h>
#include <R_ext/Rdynload.h>

#include <memory>
#include <utility>

namespace {

// The values behind one vector: a buffer made for it (left unset, so that
// the threads that fill it are the first to touch its pages) or a
// std::vector taken over; data points at whichever holds them.
struct NativeValues {
    void *data = nullptr;
    std::size_t length = 0;
    std::unique_ptr<double[]> reals;
    std::unique_ptr<int[]> integers;
    std::vector<double> takenReals;
    std::vector<int> takenIntegers;
};

NativeValues &valuesOf(SEXP x)
{
    return *static_cast<NativeValues *>(R_ExternalPtrAddr(R_altrep_data1(x)));
}

void freeValues(SEXP holder)
{
    delete static_cast<NativeValues *>(R_ExternalPtrAddr(holder));
    R_ClearExternalPtr(holder);
}

R_xlen_t lengthOf(SEXP x)
{
    return static_cast<R_xlen_t>(valuesOf(x).length);
}

void *dataOf(SEXP x, Rboolean)
{
    return valuesOf(x).data;
}

const void *dataOrNull(SEXP x)
{
    return valuesOf(x).data;
}

double realAt(SEXP x, R_xlen_t i)
{
    return static_cast<const double *>(valuesOf(x).data)[i];
}

int integerAt(SEXP x, R_xlen_t i)
{
    return static_cast<const int *>(valuesOf(x).data)[i];
}

Rboolean inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int))
{
    Rprintf(" Tavilor result of %lld values in the package's memory\n",
            static_cast<long long>(XLENGTH(x)));
    return TRUE;
}

// The classes are made the first time a vector is, for the package's own
// library: nothing needs them before.
struct Classes {
    R_altrep_class_t real;
    R_altrep_class_t integer;
    Classes()
    {
        DllInfo *library = R_getDllInfo("Tavilor");
        real = R_make_altreal_class("tavilorReal", "Tavilor", library);
        R_set_altrep_Length_method(real, lengthOf);
        R_set_altrep_Inspect_method(real, inspect);
        R_set_altvec_Dataptr_method(real, dataOf);
        R_set_altvec_Dataptr_or_null_method(real, dataOrNull);
        R_set_altreal_Elt_method(real, realAt);
        integer = R_make_altinteger_class("tavilorInteger", "Tavilor", library);
        R_set_altrep_Length_method(integer, lengthOf);
        R_set_altrep_Inspect_method(integer, inspect);
        R_set_altvec_Dataptr_method(integer, dataOf);
        R_set_altvec_Dataptr_or_null_method(integer, dataOrNull);
        R_set_altinteger_Elt_method(integer, integerAt);
    }
};

const Classes &classes()
{
    static const Classes made;
    return made;
}

// Values made in C++ (which may throw), then given to a new R object inside
// hostCall (which may long-jump): the holder takes them over only once it
// exists, and frees them when R collects it.
SEXP wrap(SEXP token, R_altrep_class_t (*whichClass)(), std::unique_ptr<NativeValues> values)
{
    return hostCall(token, [&] {
        SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
        R_RegisterCFinalizerEx(holder, freeValues, TRUE);
        R_SetExternalPtrAddr(holder, values.release());
        SEXP vector = R_new_altrep(whichClass(), holder, R_NilValue);
        UNPROTECT(1);
        return vector;
    });
}

R_altrep_class_t realClass() { return classes().real; }
R_altrep_class_t integerClass() { return classes().integer; }

} // namespace

SEXP allocateNativeVector(SEXP token, SEXPTYPE type, R_xlen_t length)
{
    std::size_t size = static_cast<std::size_t>(length);
    std::unique_ptr<NativeValues> values(new NativeValues);
    values->length = size;
    if (type == REALSXP) {
        values->reals.reset(new double[size > 0 ? size : 1]);
        values->data = values->reals.get();
        return wrap(token, realClass, std::move(values));
    }
    values->integers.reset(new int[size > 0 ? size : 1]);
    values->data = values->integers.get();
    return wrap(token, integerClass, std::move(values));
}

SEXP adoptNativeVector(SEXP token, std::vector<double> &&taken)
{
    std::unique_ptr<NativeValues> values(new NativeValues);
    values->takenReals = std::move(taken);
    values->data = values->takenReals.data();
    values->length = values->takenReals.size();
    return wrap(token, realClass, std::move(values));
}

SEXP adoptNativeVector(SEXP token, std::vector<int> &&taken)
{
    std::unique_ptr<NativeValues> values(new NativeValues);
    values->takenIntegers = std::move(taken);
    values->data = values->takenIntegers.data();
    values->length = values->takenIntegers.size();
    return wrap(token, integerClass, std::move(values));
}
