# The sources live in one folder per subsystem, so src/ itself holds no
# source file; installing the library from here (as R would by default)
# tells R CMD check that the package is built from these folders.
libs <- file.path(R_PACKAGE_DIR, paste0("libs", R_ARCH))
dir.create(libs, recursive = TRUE, showWarnings = FALSE)
file.copy(paste0("Tavilor", SHLIB_EXT), libs, overwrite = TRUE)
