/*
 * Steps shared by the parallel scans: an environment switch, the turning of a run's outcome into
 * an exception, and the filling of a panel marker by marker, which passes its own outcome through
 * settle.
 */
#include "ldscan/scanSteps.h"

#include <cstdlib>
#include <cstring>

bool engineFitsRequested()
{
    const char *value = std::getenv("TAVILOR_DIRECT_ENGINE");
    return value && std::strcmp(value, "1") == 0;
}

void settle(const RunResult &result, const HostPoll &poll)
{
    if (result.outcome == RunOutcome::stopped) {
        // Comes first so that an unwind raised here takes precedence over the plain HostError
        // below.
        poll.throwUnwind();
        throw HostError("the scan was stopped");
    }
    if (result.outcome == RunOutcome::failed)
        throw HostError(result.message);
}

void buildPanel(MarkerPanel &panel, int threads, const std::function<void(int m)> &setMarker,
                HostPoll &poll)
{
    RunOptions options;
    options.threads = threads;
    RunResult result = parallelFor(
        static_cast<std::size_t>(panel.nMarker()), 64,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t m = begin; m < end; m++)
                setMarker(static_cast<int>(m));
        },
        [&](std::size_t) { return poll.interruptsOnly(); }, options);
    settle(result, poll);
}
