#ifndef TAVILOR_GENOTYPE_COLUMNS_H
#define TAVILOR_GENOTYPE_COLUMNS_H

// A genotype matrix as R holds it: one row per individual, two columns per
// marker, column-major, of R integers (NA for a missing code) or R doubles
// (NA or NaN for a missing code). checkCodes() reads every code once, on the
// scan's threads, and tells what it found; lumpMarkers() lumps the markers
// with codes above 2; markerCodes() gives any marker's two columns as plain
// ints (0 missing), lumped where lumping applied.
//
// Conventions: markers and individuals count from 0; the matrix is the
// caller's and is only read. Reading R's data pointers happens on the calling
// thread (the constructor); the other functions touch no R API.

#include "host/host.h"

#include <cstddef>
#include <vector>

// The two largest of a run of class counts.
struct LargestTwo {
    int first = 0;
    int second = 0;
    void add(int value)
    {
        if (value > first) {
            second = first;
            first = value;
        } else if (value > second) {
            second = value;
        }
    }
};

// Refuses (HostError) a pair of markers with as many classes as the two
// largest counts, when it is beyond what the engine can fit.
void checkPairClasses(const LargestTwo &largest);

class GenotypeColumns {
public:
    // x: an integer, double or logical (all NA) matrix with an even number
    // of columns.
    explicit GenotypeColumns(SEXP x);

    int nIndividuals() const { return individuals; }
    int nMarker() const { return markers; }

    // What a check of every code found. The messages are the R layer's.
    struct Check {
        bool notWhole = false;  // a non-finite or fractional double
        bool aboveLimit = false;
        bool negative = false;
        bool missing = false;   // an NA (or NaN) code
        const char *failure() const;
    };
    static const int largestCode = 1 << 20;

    // Checks every code, records each marker's largest code, and returns what
    // it found; markers spread over the threads.
    Check checkCodes(int threads, HostPoll &poll);
    int largest(int m) const { return largestCodes[m]; }

    // The classes of each marker as the fit will see them: its largest code
    // when that is at most 2 (such markers are never recoded), else the number
    // of distinct codes present, which after lumping is the largest lumped code.
    std::vector<int> classBounds() const;

    // Lumps every marker whose largest code is above 2; true when some code
    // changed.
    bool lumpMarkers(double threshold);
    bool lumped(int m) const { return !lumpedCodes[m].empty(); }

    // Marker m's two codes of individual i at first[i * step] and
    // second[i * step]; a code of 0 or below is missing (R's integer NA is
    // negative). Points into the matrix, the lumped codes, or scratch.
    struct MarkerCodes {
        const int *first;
        const int *second;
        std::ptrdiff_t step;
    };
    MarkerCodes markerCodes(int m, std::vector<int> &scratch) const;

    // Whether the matrix already holds plain integer codes without NA.
    bool canonical(const Check &check) const { return isInteger && !check.missing; }

private:
    int individuals;
    int markers;
    bool isInteger;
    bool isDouble;
    const int *integers;
    const double *doubles;
    std::vector<int> largestCodes;
    std::vector<std::vector<int>> lumpedCodes; // interleaved pairs, for lumped markers
};

#endif
