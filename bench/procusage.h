#pragma once

#include <sys/types.h>

// What a process uses, from /proc.
namespace ProcUsage {

// User plus system CPU time so far, seconds; NaN once the process is gone.
double cpuSeconds(pid_t pid);
// Resident set size, KiB; NaN once the process is gone.
double rssKiB(pid_t pid);

} // namespace ProcUsage
