// Stand-in for R's header when the pedigree reader is built into a fuzzer
// without R: the reader needs SEXP only for the declaration of convert2 and
// nothing of R at run time but Rf_errorcall (raised with R_NilValue, no call)
// and its interrupt poll, which the harness defines.
#ifndef TAVILOR_FUZZ_STUB_RINTERNALS_H
#define TAVILOR_FUZZ_STUB_RINTERNALS_H

typedef struct SEXPREC *SEXP;

extern "C" SEXP R_NilValue;
extern "C" void Rf_errorcall(SEXP call, const char *format, ...);

#endif
