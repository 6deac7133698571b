// systemMemory (.Call): how much memory a scan may still take, by each of the
// limits that bound it, so that the R functions can refuse a scan whose result
// would not fit before anything is allocated (R/memory.R). Linux only: where a
// figure cannot be read, it is NA.

// The streams come before R's headers, whose length macro would break them.
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "host/host.h"

namespace {

// Limits this large (cgroup v1's "no limit", 2^63 rounded to pages) bound
// nothing.
constexpr double unlimited = 4.6e18;

// The value in kB of the line "name: value kB" of a /proc file, in bytes;
// NaN without such a line.
double procBytes(const char *path, const std::string &name)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return 1024 * std::stod(line.substr(name.size() + 1));
    return NAN;
}

// The first number of a file (cgroup interface files); NaN when the file is
// missing or holds none ("max").
double fileNumber(const std::string &path)
{
    std::ifstream file(path);
    double value;
    if (!(file >> value))
        return NAN;
    return value;
}

// What the soft limit leaves beside the current use, NaN without a limit.
double limitLeft(int resource, double used)
{
    rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return NAN;
    return static_cast<double>(limit.rlim_cur) - used;
}

// The memory limit of this process's cgroup less what the cgroup uses: cgroup
// v2 (memory.max, memory.current) or v1 (memory.limit_in_bytes,
// memory.usage_in_bytes), at the path /proc/self/cgroup names or, inside a
// cgroup namespace, at the root of the mount.
double cgroupLeft()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        std::istringstream fields(line);
        std::string id, controllers, path;
        std::getline(fields, id, ':');
        std::getline(fields, controllers, ':');
        std::getline(fields, path);
        bool v2 = controllers.empty();
        if (!v2 && controllers.find("memory") == std::string::npos)
            continue;
        std::string mount = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
        const char *limitFile = v2 ? "/memory.max" : "/memory.limit_in_bytes";
        const char *usageFile = v2 ? "/memory.current" : "/memory.usage_in_bytes";
        for (const std::string &directory : {mount + path, mount}) {
            double limit = fileNumber(directory + limitFile);
            double usage = fileNumber(directory + usageFile);
            if (!std::isnan(limit) && !std::isnan(usage))
                return limit < unlimited ? limit - usage : NAN;
        }
    }
    return NAN;
}

} // namespace

extern "C" SEXP systemMemory()
{
    double figures[4] = {NAN, NAN, NAN, NAN};
    HostOutcome outcome = runGuarded([&] {
        figures[0] = procBytes("/proc/meminfo", "MemAvailable");
        figures[1] = limitLeft(RLIMIT_AS, procBytes("/proc/self/status", "VmSize"));
        figures[2] = limitLeft(RLIMIT_DATA, procBytes("/proc/self/status", "VmData"));
        figures[3] = cgroupLeft();
    });
    outcome.raise(R_NilValue);
    const char *names[] = {"available", "addressSpace", "dataSegment", "cgroup"};
    SEXP result = PROTECT(Rf_allocVector(REALSXP, 4));
    SEXP resultNames = PROTECT(Rf_allocVector(STRSXP, 4));
    for (int k = 0; k < 4; k++) {
        REAL(result)[k] = std::isnan(figures[k]) ? NA_REAL : std::fmax(figures[k], 0);
        SET_STRING_ELT(resultNames, k, Rf_mkChar(names[k]));
    }
    Rf_setAttrib(result, R_NamesSymbol, resultNames);
    UNPROTECT(2);
    return result;
}
