#ifndef PROCESSORSHARE_H
#define PROCESSORSHARE_H

#include <QString>

// How much processor time this test gets now. A row that can only hold in real time (pictures on
// time, a picture that keeps changing) skips on a machine too busy for it, so that its failure
// means a fault of the product, not of the machine.
class ProcessorShare
{
public:
    // The cores this process may run on: a CI runner or `taskset` may give it fewer than the
    // machine has, and QThread::idealThreadCount() counts the machine's.
    static int usableCores();
    // Cores' worth of processor time that busy threads get over a short while on the cores this
    // process may use (at most THREADS of them): a core shared with other work counts for the
    // share it gives.
    static double measure(int threads);
    // Empty when the test has NEEDED cores' worth of processor time; otherwise why a real-time
    // row must skip. Logs what it measured.
    static QString shortOf(double needed);
};

// Skips the running test function unless the test has NEEDED cores' worth of processor time.
// Only for what holds in real time alone: a check that is right or wrong on any machine (the
// picture plays at all, one picture per picture, the right input, a figure) must have run
// before it, or run in a row of its own that never skips.
#define QUILLMERA_SKIP_UNLESS_PROCESSOR(needed)                                                    \
    do {                                                                                           \
        const QString quillmeraShort = ProcessorShare::shortOf(needed);                            \
        if (!quillmeraShort.isEmpty())                                                             \
            QSKIP(qPrintable(quillmeraShort));                                                     \
    } while (false)

#endif // PROCESSORSHARE_H
