#include "processorshare.h"

#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <cmath>
#include <ctime>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

// Long enough to see a share of a core that the scheduler gives in slices of a few ms.
const int MeasureMs = 300;
// A spinner on a core of its own measures a little under 1.0 (the clock reads, the kernel's
// ticks): a share this close to what a row needs is what the cores give when free.
const double MeasureTolerance = 0.02;

double seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int ProcessorShare::usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return QThread::idealThreadCount();
}

double ProcessorShare::measure(int threads)
{
    const int cores = usableCores();
    threads = qBound(1, threads, cores);
    // With a spinner for each core, each stays on its own: two on one core while the other
    // core has less to do would count only the busier one.
    std::vector<int> pinTo;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (threads == cores && sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                pinTo.push_back(c);
    std::vector<double> cpu(size_t(threads), 0.0);
    std::vector<std::thread> spinners;
    std::atomic<bool> go{false};
    for (int i = 0; i < threads; ++i)
        spinners.emplace_back([&cpu, &go, &pinTo, i] {
            if (size_t(i) < pinTo.size()) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(pinTo[size_t(i)], &one);
                sched_setaffinity(0, sizeof one, &one);
            }
            while (!go.load())
                std::this_thread::yield();
            const double start = seconds(CLOCK_THREAD_CPUTIME_ID);
            const double end = seconds(CLOCK_MONOTONIC) + MeasureMs / 1000.0;
            volatile unsigned spin = 0;
            while (seconds(CLOCK_MONOTONIC) < end)
                for (int k = 0; k < 1000; ++k)
                    spin = spin + 1;
            cpu[size_t(i)] = seconds(CLOCK_THREAD_CPUTIME_ID) - start;
        });
    go.store(true);
    for (std::thread &spinner : spinners)
        spinner.join();
    double total = 0;
    for (double c : cpu)
        total += c;
    return total / (MeasureMs / 1000.0);
}

QString ProcessorShare::shortOf(double needed)
{
    const int cores = usableCores();
    if (cores < needed)
        return QStringLiteral("holding this in real time needs %1 cores' worth of processor "
                              "time; this test may use %2 cores")
            .arg(needed)
            .arg(cores);
    // One spinner more than needed, where there is a core for it, sees a core that is free.
    const double got = measure(int(std::ceil(needed)) + 1);
    qInfo("processor time free for this test: %.2f cores' worth on the %d cores it may use", got,
          cores);
    if (got >= needed * (1 - MeasureTolerance))
        return QString();
    return QStringLiteral("holding this in real time needs %1 cores' worth of processor time; "
                          "the %2 cores this test may use give it %3 (shared with other work): "
                          "the machine is too busy for this row")
        .arg(needed)
        .arg(cores)
        .arg(got, 0, 'f', 2);
}
