/*
 * Worker threads claim unit numbers from an atomic counter and start those below an atomic limit;
 * lowering that limit is how a stop or a failure reaches them. Meanwhile the calling thread
 * delivers the next unit in order once it is marked done, and polls in between. One mutex guards
 * the done flags, the held bytes, the delivery position and the recorded failure. Without workers,
 * a single loop does the work, the delivery and the polls. Both ways end by turning the stop flag
 * and the first failed unit into the result.
 */
#include "parallel/unitRunner.h"

#include "messages/outOfMemory.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The message of whatever left a unit's work, copied while the exception lives.
std::string messageOf(std::exception_ptr caught)
{
    // Rethrowing is how the stored exception is sorted by type. std::bad_alloc derives from
    // std::exception, so its handler has to come first for the advice on memory to replace what().
    try {
        std::rethrow_exception(caught);
    } catch (const std::bad_alloc &) {
        return outOfMemoryMessage;
    } catch (const std::exception &error) {
        return error.what();
    } catch (...) {
        return "an unknown failure in the LD scan";
    }
}

} // namespace

// State of one threaded run. The mutex also guards nDelivered, failedUnit and failure while
// workers run; stopped and lastPoll need no lock, as they are touched by the calling thread alone.
struct UnitRunner::Shared {
    std::mutex mutex;
    std::condition_variable unitDone;   // wakes the calling thread
    std::condition_variable mayStart;   // wakes workers held back by maxHeldBytes
    std::vector<char> done;
    std::vector<std::size_t> heldBy;    // the bytes each finished unit holds
    std::size_t held = 0;               // by the finished units not delivered
};

// Three units on eight threads need 3 workers. The answer is at least 1, even for no units, so
// scratch sized by it is not empty.
int UnitRunner::workersFor(std::size_t nUnits, int threads)
{
    if (threads <= 1 || nUnits <= 1)
        return 1;
    return static_cast<int>(std::min<std::size_t>(nUnits, static_cast<std::size_t>(threads)));
}

// The three callbacks are kept by reference and must outlive the run. A failedUnit equal to nUnits
// means that no unit has failed, and a limit of nUnits lets all of them start.
UnitRunner::UnitRunner(std::size_t nUnits, const Work &work, const Deliver &deliver,
                       const Poll &poll, const RunOptions &options)
    : nUnits(nUnits), work(work), deliver(deliver), poll(poll), options(options),
      limit(nUnits), failedUnit(nUnits), lastPoll()
{
    // lastPoll long past: the first poll comes at once, so that progress can
    // show from the start
}

RunResult UnitRunner::run(std::size_t nUnits, const Work &work, const Deliver &deliver,
                          const Poll &poll, const RunOptions &options)
{
    UnitRunner runner(nUnits, work, deliver, poll, options);
    int nWorkers = workersFor(nUnits, options.threads);
    if (nWorkers > 1 || (options.callingThreadFree && nUnits > 0))
        return runner.runThreaded(nWorkers);
    return runner.runInline();
}

// The time is taken before poll runs, so the interval counts from the start of a poll, however
// long its handler takes. After a stop, poll is not called again, and a limit of 0 makes
// keepGoing() false for all units.
bool UnitRunner::pollNow()
{
    lastPoll = std::chrono::steady_clock::now();
    if (!stopped && !poll(nFinished.load())) {
        stopped = true;
        limit.store(0);
    }
    return !stopped;
}

bool UnitRunner::pollIfDue()
{
    if (std::chrono::steady_clock::now() - lastPoll >= options.pollInterval)
        return pollNow();
    return !stopped;
}

// Reached just from contexts with pollsInline set; workers leave it false and their runner null.
// The limit is read after the poll because the poll may have lowered it.
bool UnitContext::pollInline()
{
    return runner->pollIfDue() && unit < limit->load(std::memory_order_relaxed);
}

void UnitRunner::fail(std::size_t unit, const std::string &message)
{
    // the first failing unit in unit order is the one reported
    if (unit < failedUnit) {
        failedUnit = unit;
        failure = message;
    }
    // The limit may only go down: a plain store could undo a stop that has just set it to 0. If
    // units 7 and then 4 fail, it goes to 7 and then 4, and a later failure of 6 leaves it at 4. A
    // failed exchange reloads current, so the comparison is made afresh.
    std::size_t current = limit.load();
    while (unit < current && !limit.compare_exchange_weak(current, unit)) {
    }
}

RunResult UnitRunner::result() const
{
    RunResult outcome;
    // A stop takes precedence over a failure recorded in the same run.
    if (stopped) {
        outcome.outcome = RunOutcome::stopped;
    } else if (failedUnit < nUnits) {
        outcome.outcome = RunOutcome::failed;
        outcome.message = failure;
    }
    return outcome;
}

RunResult UnitRunner::runInline()
{
    UnitContext context;
    context.limit = &limit;
    context.pollsInline = true;
    context.runner = this;
    for (std::size_t unit = 0; unit < nUnits; unit++) {
        if (!pollIfDue() || unit >= limit.load())
            break;
        context.unit = unit;
        try {
            work(unit, context);
        } catch (...) {
            fail(unit, messageOf(std::current_exception()));
            break;
        }
        // The work may have returned early because keepGoing() saw the stop, so its result can be
        // incomplete and is not delivered.
        if (stopped)
            break;
        nFinished.store(unit + 1);
        deliver(unit);
        nDelivered = unit + 1;
    }
    return result();
}

void UnitRunner::workerLoop(int workerIndex)
{
    UnitContext context;
    context.limit = &limit;
    context.workerIndex = workerIndex;
    bool bounded = options.maxHeldBytes != static_cast<std::size_t>(-1);
    for (;;) {
        // The counter gives a unit to one worker only. Units are claimed in ascending order and
        // the limit does not rise, so a worker that draws one at or past the limit can end.
        std::size_t unit = nextUnit.fetch_add(1);
        if (unit >= limit.load())
            return;
        if (bounded) {
            // the next unit to deliver always starts, so that delivery goes on
            std::unique_lock<std::mutex> lock(shared->mutex);
            // With maxHeldBytes 100, 120 bytes held and nDelivered 4, unit 4 starts while unit 5
            // waits. The limit is part of the condition so that a stop or failure releases a
            // waiting worker.
            shared->mayStart.wait(lock, [&] {
                return unit <= nDelivered || shared->held <= options.maxHeldBytes ||
                       unit >= limit.load();
            });
            if (unit >= limit.load())
                return;
        }
        context.unit = unit;
        // The context is reused from unit to unit, so the bytes of the previous one must not be
        // counted again.
        context.held = 0;
        std::exception_ptr caught;
        try {
            work(unit, context);
        } catch (...) {
            caught = std::current_exception();
        }
        std::string message = caught ? messageOf(caught) : std::string();
        {
            // The failure lowers the limit under the same lock that sets the done flag. The
            // calling thread tests both under that lock, so it cannot take a failed unit for one
            // ready to deliver.
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (caught)
                fail(unit, message);
            shared->done[unit] = 1;
            shared->heldBy[unit] = context.held;
            shared->held += context.held;
        }
        nFinished.fetch_add(1);
        shared->unitDone.notify_one();
        if (caught) {
            // units held back by maxHeldBytes may now be past the limit
            shared->mayStart.notify_all();
        }
    }
}

RunResult UnitRunner::runThreaded(int nWorkers)
{
    Shared state;
    state.done.assign(nUnits, 0);
    state.heldBy.assign(nUnits, 0);
    shared = &state;
    std::vector<std::thread> workers;
    try {
        for (int w = 0; w < nWorkers; w++)
            workers.emplace_back(&UnitRunner::workerLoop, this, w);
    } catch (const std::system_error &) {
        // fewer threads than asked for: those that started do the work
    }
    // No unit has been claimed yet, so the inline loop can start from 0, even when
    // callingThreadFree was asked for.
    if (workers.empty()) {
        shared = nullptr;
        return runInline();
    }

    // The calling thread delivers every finished unit it can, in order, and
    // polls when a poll is due; a poll that takes long (a progress handler)
    // holds up delivery only, never the workers, but for maxHeldBytes.
    std::unique_lock<std::mutex> lock(state.mutex);
    // A failure at unit 6 sets the limit to 6, so the loop goes on until units 0 to 5 are
    // delivered.
    while (nDelivered < nUnits && nDelivered < limit.load()) {
        if (state.done[nDelivered]) {
            std::size_t unit = nDelivered;
            // Delivery runs unlocked so that workers can record their results meanwhile. The
            // unit's bytes count as held until deliver has returned.
            lock.unlock();
            deliver(unit);
            lock.lock();
            nDelivered = unit + 1;
            state.held -= state.heldBy[unit];
            state.mayStart.notify_all();
        } else if (std::chrono::steady_clock::now() - lastPoll < options.pollInterval) {
            // The lock is held from the test of the done flag to the wait, so a notification in
            // between is not lost. Waking early, or for a unit further on, just leads round the
            // loop again.
            state.unitDone.wait_until(lock, lastPoll + options.pollInterval);
        }
        if (std::chrono::steady_clock::now() - lastPoll >= options.pollInterval) {
            lock.unlock();
            pollNow();
            lock.lock();
            // Notifying after the lock is taken again matters: a worker that tested the old limit
            // is by then asleep and gets the wake-up.
            if (stopped)
                state.mayStart.notify_all();
        }
    }
    // Workers still running a unit past a failure see this through keepGoing(), and those held
    // back wake and end. The lock must be released before joining, since workers need it to
    // finish.
    limit.store(0);
    state.mayStart.notify_all();
    lock.unlock();
    for (std::thread &worker : workers)
        worker.join();
    shared = nullptr;
    return result();
}

RunResult parallelFor(std::size_t n, std::size_t grain,
                      const std::function<void(std::size_t begin, std::size_t end)> &body,
                      const UnitRunner::Poll &poll, const RunOptions &options)
{
    // A grain of 0 would divide by zero below.
    if (grain == 0)
        grain = 1;
    // Rounds up: n = 10 with grain 4 gives 3 units, covering 0 to 4, 4 to 8 and 8 to 10, ends
    // excluded. With n = 0 there are no units.
    std::size_t nUnits = (n + grain - 1) / grain;
    return UnitRunner::run(
        nUnits,
        [&](std::size_t unit, UnitContext &) {
            body(unit * grain, std::min(n, (unit + 1) * grain));
        },
        [](std::size_t) {}, poll, options);
}
