#pragma once

#include <cstdint>

// Counts the calls of operator new and operator delete made on the calling thread, so a test or
// benchmark can check that audio-thread code allocates and frees nothing:
//
//     AllocationCounter counter;
//     effect.process(block, frames, bpm);
//     EXPECT_EQ(counter.allocations(), 0);
//
// Every test program and benchmark links the replacement operators that feed it. Direct calls of
// malloc and free are not seen; the project's code allocates through new.
class AllocationCounter {
public:
    // Starts counting from zero on the calling thread.
    AllocationCounter();

    // Allocations and frees on the calling thread since construction or the last restart().
    int64_t allocations() const;
    int64_t frees() const;
    void restart();

private:
    int64_t allocationsAtStart = 0;
    int64_t freesAtStart = 0;
};
