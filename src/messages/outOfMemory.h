#ifndef TAVILOR_OUT_OF_MEMORY_H
#define TAVILOR_OUT_OF_MEMORY_H

// What a native routine says when an allocation fails: the scans that need
// less memory for the same pairs, as the R functions' own check before a scan
// names them (R/memory.R).
constexpr const char *outOfMemoryMessage =
    "not enough memory for the LD scan: scan fewer pairs at a time, neighbouring markers "
    "with ldBand(bandWidth =), pairs within a distance with ldGenome(maxDistance =), or "
    "all of them into a file with ldGenome(file =); fewer 'statistics' also need less";

#endif
