#pragma once

#include <Inventor/SbBasic.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// A read-write mutex. The writer may lock again (for writing or reading) while it holds
// the write lock; each lock needs its own unlock. Readers must not upgrade to writing.
class INVENTOR_API SbThreadRWMutex {
public:
    SbThreadRWMutex();
    ~SbThreadRWMutex();
    SbThreadRWMutex(const SbThreadRWMutex&) = delete;
    SbThreadRWMutex& operator=(const SbThreadRWMutex&) = delete;

    int writelock();
    int writeunlock();
    int readlock();
    int readunlock();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::thread::id m_writer;
    int m_writeDepth = 0;
    int m_readers = 0;
};
