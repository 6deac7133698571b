// Interrupts of the pedigree reader: the one place where it calls R beyond Rf_error, kept
// apart so that the reader builds without R (fuzz/) with a stand-in of its own.
#include "input/input.h"

namespace {

SEXP checkInterrupt(void *)
{
    R_CheckUserInterrupt();
    return R_NilValue;
}

void closeOnJump(void *stream, Rboolean jump)
{
    if (jump)
        fclose(static_cast<FILE *>(stream));
}

} // namespace

void pollInterrupts(FILE *stream)
{
    SEXP token = PROTECT(R_MakeUnwindCont());
    R_UnwindProtect(checkInterrupt, nullptr, closeOnJump, stream, token);
    UNPROTECT(1);
}
