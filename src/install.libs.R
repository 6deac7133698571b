# The sources live in one folder per subsystem, so src/ itself holds no
# source file; installing the library from here (as R would by default)
# tells R CMD check that the package is built from these folders.
#
# The debugging information that R's default -g adds is four fifths of the
# library; the installed copy goes without it where a strip tool is at hand,
# unless TAVILOR_KEEP_DEBUG=1 asks to keep it (the sanitizer and valgrind runs
# do, for line numbers in their reports).
libs <- file.path(R_PACKAGE_DIR, paste0("libs", R_ARCH))
dir.create(libs, recursive = TRUE, showWarnings = FALSE)
library <- paste0("Tavilor", SHLIB_EXT)
file.copy(library, libs, overwrite = TRUE)
strip <- Sys.which("strip")
if (nzchar(strip) && !identical(Sys.getenv("TAVILOR_KEEP_DEBUG"), "1") &&
    .Platform$OS.type == "unix" && Sys.info()[["sysname"]] == "Linux")
  invisible(system2(strip, c("--strip-debug", shQuote(file.path(libs, library)))))
