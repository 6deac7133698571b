// Test-only entry that lays one SNP's two-bit .bed block out into a
// MarkerPanel straight from its bits (setTwoBitCodes) and, for comparison,
// through its decoded calls (setCalls) and its decoded allele codes
// (setMarker), then counts the plane words (padding words included) and the
// class counts in which the three differ.
#include "ldengine/markerPanel.h"
#include "plink/bedFile.h"

#include <cstdint>
#include <vector>

extern "C" void twoBitPanelHarness(unsigned char *block, int *nIndividuals, int *classes,
                                   int *mismatches)
{
    const int n = *nIndividuals;
    MarkerPanel panel(n, 3);
    panel.setTwoBitCodes(0, block);
    std::vector<std::uint8_t> calls(n);
    plink::decodeBedSnp(block, n, calls.data());
    panel.setCalls(1, calls.data());
    std::vector<int> first(n), second(n);
    plink::decodeBedAlleles(block, n, first.data(), second.data());
    panel.setMarker(2, first.data(), second.data(), 1);
    int wrong = 0;
    for (int other = 1; other < 3; other++) {
        if (panel.classes(other) != panel.classes(0))
            wrong++;
        for (int w = 0; w < 3 * panel.planeWords(); w++)
            if (panel.planes(other)[w] != panel.planes(0)[w])
                wrong++;
    }
    *classes = panel.classes(0);
    *mismatches = wrong;
}
