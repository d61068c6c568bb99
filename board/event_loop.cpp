/*
 * Runs timers, descriptor watches and sliced work on one thread around poll, with all state in
 * file-level statics. Each pass of loop_run rebuilds the pollfd list with the signal pipe first,
 * calls the handlers of ready descriptors, then runs the due timers, then one slice of work, whose
 * answer decides whether the next poll waits. Timers sit in a map keyed by id, and the earliest is
 * found by scanning all of them. Signals reach the loop only as a byte written to a non-blocking
 * pipe.
 */
#include "event_loop.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "xmem.h"

struct timer {
    uint64_t due;
    std::function<void()> fn;
};

struct watch {
    short events;
    std::function<void(short)> handler;
};

static uint64_t (*clock_fn)() = nullptr;
static std::map<int, timer> timers;
static std::map<int, watch> watches;
static int next_timer_id = 1;
static bool stopping = false;
static bool (*work_fn)() = nullptr;
static bool work_left = false;
static int signal_pipe[2] = {-1, -1};

static uint64_t monotonic_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds: 2 s and 7,500,000 ns give 2007.
    return (uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000;
}

uint64_t loop_now()
{
    return clock_fn ? clock_fn() : monotonic_ms();
}

void loop_set_clock(uint64_t (*clock)())
{
    clock_fn = clock;
}

int loop_add_timer(uint64_t delay_ms, std::function<void()> fn)
{
    int id = next_timer_id++;
    // Once the counter passes the largest int it starts again at 1, so handed-out ids stay
    // positive and 0 keeps meaning "no timer".
    if (next_timer_id <= 0)
        next_timer_id = 1;
    timers[id] = {loop_now() + delay_ms, std::move(fn)};
    return id;
}

void loop_cancel_timer(int id)
{
    timers.erase(id);
}

// The id of the earliest timer, 0 when there is none.
static int earliest_timer()
{
    int best = 0;
    uint64_t due = 0;
    for (const auto &[id, t] : timers) {
        // The map runs in id order and only a strictly earlier time replaces the best, so among
        // equal times the lowest id wins.
        if (best == 0 || t.due < due) {
            best = id;
            due = t.due;
        }
    }
    return best;
}

void loop_run_due()
{
    // The earliest timer is looked up again after each call, because a callback may add or cancel
    // timers; one added with delay 0 inside a callback runs in this same call.
    for (int id = earliest_timer(); id != 0 && timers[id].due <= loop_now(); id = earliest_timer()) {
        // The function is moved out and its entry erased before the call, so the callback may
        // cancel its own id or add timers without touching the entry that is running.
        std::function<void()> fn = std::move(timers[id].fn);
        timers.erase(id);
        fn();
    }
}

void loop_watch(int fd, short events, std::function<void(short)> handler)
{
    watches[fd] = {events, std::move(handler)};
}

void loop_set_events(int fd, short events)
{
    auto found = watches.find(fd);
    if (found != watches.end())
        found->second.events = events;
}

void loop_unwatch(int fd)
{
    watches.erase(fd);
}

void loop_stop()
{
    stopping = true;
}

void loop_set_work(bool (*work)())
{
    work_fn = work;
    work_left = work != nullptr;
}

void loop_reset()
{
    timers.clear();
    watches.clear();
    stopping = false;
    work_fn = nullptr;
    work_left = false;
}

static void on_signal(int)
{
    char byte = 1;
    // Only write is called here, and the pipe is non-blocking, so a full pipe drops the byte
    // instead of blocking the handler.
    ssize_t ignored = write(signal_pipe[1], &byte, 1);
    (void)ignored;
}

static void catch_stop_signals()
{
    // The pipe and the handlers are set up once per process; later runs reuse them.
    if (signal_pipe[0] >= 0)
        return;
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        fatal_internal_error("boardsim: no pipe for signals");
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);
    // Writing to a closed peer then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
}

static int poll_timeout()
{
    if (work_left)
        return 0;
    int id = earliest_timer();
    if (id == 0)
        return -1;
    uint64_t now = loop_now(), due = timers[id].due;
    // Capped at 60000 ms so the cast to int cannot overflow: due 1500 with now 1000 gives 500.
    // With no timer, -1 lets poll wait indefinitely.
    return due <= now ? 0 : (int)std::min<uint64_t>(due - now, 60000);
}

void loop_run()
{
    catch_stop_signals();
    stopping = false;
    while (!stopping) {
        std::vector<pollfd> fds{{signal_pipe[0], POLLIN, 0}};
        for (const auto &[fd, w] : watches)
            fds.push_back({fd, w.events, 0});
        int ready = poll(fds.data(), fds.size(), poll_timeout());
        if (ready < 0 && errno != EINTR)
            fatal_internal_error("boardsim: poll failed");
        if (fds[0].revents != 0)
            break;
        // The watch is looked up by descriptor again because an earlier handler may have removed
        // it; the handler is copied so it survives if it replaces or removes its own watch.
        for (size_t i = 1; ready > 0 && i < fds.size() && !stopping; i++) {
            auto found = watches.find(fds[i].fd);
            if (fds[i].revents != 0 && found != watches.end()) {
                std::function<void(short)> handler = found->second.handler;
                handler(fds[i].revents);
            }
        }
        loop_run_due();
        // Left true only when a slice ran and asked for more, which makes the next poll return at
        // once.
        work_left = work_fn != nullptr && !stopping && work_fn();
    }
}
