#ifndef TAVILOR_SEPARATE_ROUNDING_H
#define TAVILOR_SEPARATE_ROUNDING_H

// Included, after its other headers, by every file whose numbers must be the
// engine's to the bit (Varnel's operations in Varnel's order) and by the
// engine itself: every product and sum is rounded on its own, so no a * b + c
// is contracted into a fused multiply-add where a platform has one. The
// switch holds from here to the end of the including file. The kernel's
// instruction-set files set it together with their targets.

#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#endif
