#ifndef TAVILOR_UNIT_RUNNER_H
#define TAVILOR_UNIT_RUNNER_H

// Runs numbered units of work on threads started for the run, and hands each
// finished unit to the calling thread in unit order. Everything a scan does in
// parallel goes through here; nothing here knows R.
//
// Conventions
// - Units are numbered 0 .. nUnits - 1. work(unit, context) runs on a worker
//   thread, or on the calling thread when one thread is asked for (or none can
//   be started). deliver(unit) runs on the calling thread, in ascending unit
//   order, after work(unit) has returned; a delivered unit's results are
//   visible to the calling thread.
// - poll(nFinished) runs on the calling thread as the run starts and at least
//   every pollInterval while it goes on, with the number of units whose work
//   has returned (in any order: the progress of the run); returning false
//   stops the run (an interrupt). Work learns of a stop through context.keepGoing(), which
//   it should ask between pairs; with the work on the calling thread,
//   keepGoing() is also where the calling thread polls.
// - An exception that leaves work(unit) fails the run at that unit: units
//   before it still run and are delivered, later ones are abandoned, and the
//   run reports the failure of the first failing unit, so that the outcome and
//   everything delivered are the same for every thread count.
// - Workers never wait for the calling thread (which may be inside R, in a
//   progress handler, for as long as that takes) but for one reason: the
//   results of finished units that wait for delivery, as work declares them
//   with context.hold(bytes), exceed maxHeldBytes. Then no unit past the next
//   one to deliver is started until delivery brings them below the bound: the
//   memory of results held is bounded by maxHeldBytes plus the results of the
//   units running.
// - With callingThreadFree, the work runs on a thread started for it even
//   when one thread is asked for, so that the calling thread's polls (and the
//   progress handlers they run) never hold the work up.
// - Every thread has ended when run() returns.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

class UnitRunner;

class UnitContext {
public:
    // False once the run is stopping or this unit's result can no longer be
    // delivered; the work should then return as soon as it can.
    bool keepGoing()
    {
        if (unit >= limit->load(std::memory_order_relaxed))
            return false;
        return !pollsInline || pollInline();
    }

    // Which worker runs the unit: 0 .. threads - 1, for per-thread scratch.
    int worker() const { return workerIndex; }

    // The unit's result holds this many bytes (more) until it is delivered.
    void hold(std::size_t bytes) { held += bytes; }

private:
    friend class UnitRunner;
    bool pollInline();

    std::size_t unit = 0;
    std::size_t held = 0;
    const std::atomic<std::size_t> *limit = nullptr;
    int workerIndex = 0;
    bool pollsInline = false;
    UnitRunner *runner = nullptr;
};

enum class RunOutcome { finished, stopped, failed };

struct RunResult {
    RunOutcome outcome = RunOutcome::finished;
    std::string message; // of the failure
};

struct RunOptions {
    int threads = 1;
    std::size_t maxHeldBytes = static_cast<std::size_t>(-1);
    bool callingThreadFree = false;
    std::chrono::milliseconds pollInterval{50};
};

class UnitRunner {
public:
    using Work = std::function<void(std::size_t unit, UnitContext &context)>;
    using Deliver = std::function<void(std::size_t unit)>;
    using Poll = std::function<bool(std::size_t nFinished)>;

    // The number of workers a run of nUnits units with this many threads
    // uses: the size of per-worker scratch.
    static int workersFor(std::size_t nUnits, int threads);

    static RunResult run(std::size_t nUnits, const Work &work, const Deliver &deliver,
                         const Poll &poll, const RunOptions &options);

private:
    friend class UnitContext;
    UnitRunner(std::size_t nUnits, const Work &work, const Deliver &deliver, const Poll &poll,
               const RunOptions &options);
    RunResult runInline();
    RunResult runThreaded(int nWorkers);
    void workerLoop(int workerIndex);
    bool pollNow();
    bool pollIfDue();
    void fail(std::size_t unit, const std::string &message);
    RunResult result() const;

    std::size_t nUnits;
    const Work &work;
    const Deliver &deliver;
    const Poll &poll;
    RunOptions options;

    // Units at or above the limit are not started, and running ones stop.
    std::atomic<std::size_t> limit;
    std::atomic<std::size_t> nextUnit{0};
    std::atomic<std::size_t> nFinished{0};
    std::size_t nDelivered = 0;
    bool stopped = false;
    std::size_t failedUnit;
    std::string failure;
    std::chrono::steady_clock::time_point lastPoll;

    struct Shared;
    Shared *shared = nullptr;
};

// Runs body(begin, end) over blocks of at most grain of 0 .. n - 1, in no
// particular order, on the threads of options, with the polling of a run.
RunResult parallelFor(std::size_t n, std::size_t grain,
                      const std::function<void(std::size_t begin, std::size_t end)> &body,
                      const UnitRunner::Poll &poll, const RunOptions &options);

#endif
