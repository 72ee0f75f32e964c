#pragma once

#include <time.h>

// Milliseconds on the monotonic clock: every time in the benchmark is on this clock.
inline double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

inline void sleepMs(double ms)
{
    if (ms <= 0)
        return;
    timespec ts;
    ts.tv_sec = time_t(ms / 1e3);
    ts.tv_nsec = long((ms - double(ts.tv_sec) * 1e3) * 1e6);
    nanosleep(&ts, nullptr);
}
