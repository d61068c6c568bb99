// The board's one main loop: descriptors watched with poll and timers, all run on
// one thread, and work done in slices between the polls (the processor's). With
// nothing due the loop sleeps in poll without a time-out, so an idle board uses
// no CPU time.
//
// Time is in milliseconds of the monotonic clock; tests install a clock of their
// own and run the timers that are due with loop_run_due.
#pragma once

#include <cstdint>
#include <functional>

uint64_t loop_now();
void loop_set_clock(uint64_t (*clock)()); // null: the monotonic clock

// Runs fn once, delay ms from now. Ids are never 0, so 0 can mean "no timer".
int loop_add_timer(uint64_t delay_ms, std::function<void()> fn);
void loop_cancel_timer(int id);
// Runs every timer whose time has come, earliest first.
void loop_run_due();

// Watches a descriptor for the poll events given (replacing an earlier watch).
void loop_watch(int fd, short events, std::function<void(short revents)> handler);
void loop_set_events(int fd, short events);
void loop_unwatch(int fd);

// Work done a slice at a time: the loop calls it after every pass, and while it
// answers true (more to do) the next poll does not wait. Null: none.
void loop_set_work(bool (*work)());

// Polls and dispatches until loop_stop; SIGINT, SIGTERM and SIGHUP stop it too.
void loop_run();
void loop_stop();
// Forgets every watch, timer and the work.
void loop_reset();
