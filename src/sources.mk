# The package's C++ sources, paths below src/, written once: src/Makevars
# builds the package from these lists, and the builds without R read them
# (tools/sourceList.sh: the ThreadSanitizer run, bench/fit-bench.sh, the
# native harnesses of the tests).

# the R entries: routine registration, the one decoder of the scans' scope
# lists, the .C and .Call scan routines and the output-file handles
ENTRY_SOURCES = entries/init.cpp entries/scanScope.cpp entries/cEntries.cpp \
                entries/callEntries.cpp entries/windowEntries.cpp entries/blockEntries.cpp \
                entries/selectionEntries.cpp entries/tableFileEntries.cpp

# the host boundary: guarded entries, polling R for interrupts and progress,
# vectors whose values live in the package's memory, the console, the memory
# left to a scan
HOST_SOURCES = host/host.cpp host/nativeVectors.cpp host/console.cpp host/systemMemory.cpp

# threads: units of work run in parallel and delivered in order
PARALLEL_SOURCES = parallel/unitRunner.cpp

# the fast fit: the marker panel, the pair fitter, the two-allele kernel, its
# instruction-set paths (the table of their functions, one file per path,
# the pieces they share), the exact fit and the D' bounds; plain C++ without R
FIT_SOURCES = ldengine/markerPanel.cpp ldengine/pairFit.cpp ldengine/chisq.cpp \
              ldengine/kernelPaths.cpp ldengine/twoAlleleKernel.cpp ldengine/twoByTwo.cpp \
              ldengine/kernelPortable.cpp ldengine/kernelPopcount.cpp \
              ldengine/kernelAvx2.cpp ldengine/kernelAvx512.cpp ldengine/exactFit.cpp \
              ldengine/dPrimeBounds.cpp

# the two-marker LD engine: the fast fit, Varnel's engine and the fitter that
# runs it, the classes of haplotype blocks
ENGINE_SOURCES = $(FIT_SOURCES) ldengine/Varnel.cpp ldengine/engineFitter.cpp \
                 ldengine/blockClasses.cpp

# the parts of the scans that never see an R object and need no library:
# the LD report, the text of genome pair tables and its buffers
SCAN_CORE_SOURCES = scan/report.cpp scan/pairText.cpp scan/textBuffer.cpp

# the scans: the genotypes as R holds them, the steps every scan takes, the
# window scan, its rows of text, their gzip members (zlib), binary records
# and output file, the block scan, marker selection (pruning by LD, allele
# counts, index markers against their partners, full correlation matrices)
SCAN_SOURCES = $(SCAN_CORE_SOURCES) scan/genotypeColumns.cpp scan/scanSteps.cpp \
               scan/windowScan.cpp scan/windowText.cpp scan/gzipText.cpp \
               scan/binaryPairs.cpp scan/tableFile.cpp scan/blockScan.cpp \
               scan/markerPruning.cpp scan/indexPairs.cpp scan/correlationMatrix.cpp

# pedigree reader with its interrupts, the place of its bad fields, genotype
# string conversion and the zeros the dosage guard counts
INPUT_SOURCES = input/pedreader.cpp input/pedInterrupts.cpp input/pedFields.cpp \
                input/convert.cpp input/codeZeros.cpp

# PLINK .bed files (plain C++, for worker threads too) and their .Call routines
PLINK_SOURCES = plink/bedFile.cpp plink/bedRoutines.cpp

# PLINK text files (.ped, .map, .bim, .fam), read where they are, and their
# .Call routines
PLINKTEXT_SOURCES = plinktext/textSource.cpp plinktext/tables.cpp plinktext/pedText.cpp \
                    plinktext/entries.cpp

# VCF and BCF genotype calls through htslib
VCF_SOURCES = vcf/vcfReader.cpp vcf/textRecords.cpp vcf/genotypeStore.cpp

# packed vectors, the bit-vector handle and the self-test drivers
BITVECTOR_SOURCES = bitvector/bitArrayVector.cpp bitvector/handle.cpp bitvector/selftest.cpp \
                    bitvector/exercise.cpp

PACKAGE_SOURCES = $(ENTRY_SOURCES) $(HOST_SOURCES) $(PARALLEL_SOURCES) $(ENGINE_SOURCES) \
                  $(SCAN_SOURCES) $(INPUT_SOURCES) $(PLINK_SOURCES) $(PLINKTEXT_SOURCES) \
                  $(VCF_SOURCES) $(BITVECTOR_SOURCES)
