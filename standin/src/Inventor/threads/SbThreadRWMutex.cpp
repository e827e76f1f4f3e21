/*
 * Lets several readers or one writer hold the lock, and lets the writer lock again. One mutex
 * guards the counters, and a condition variable wakes threads when the lock becomes free. Calls
 * return 0, or -1 for an unlock without a matching lock.
 */
#include <Inventor/threads/SbThreadRWMutex.h>

SbThreadRWMutex::SbThreadRWMutex() = default;

SbThreadRWMutex::~SbThreadRWMutex() = default;

int SbThreadRWMutex::writelock() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (m_writeDepth > 0 && m_writer == self) {
        ++m_writeDepth;
        return 0;
    }
    // Waits for the caller's own read locks as well, so a thread must release those before it asks
    // to write.
    m_cond.wait(lock, [this] { return m_writeDepth == 0 && m_readers == 0; });
    m_writer = self;
    m_writeDepth = 1;
    return 0;
}

int SbThreadRWMutex::writeunlock() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_writeDepth == 0 || m_writer != std::this_thread::get_id())
        return -1;
    if (--m_writeDepth == 0) {
        m_writer = std::thread::id();
        m_cond.notify_all();
    }
    return 0;
}

int SbThreadRWMutex::readlock() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_writeDepth > 0 && m_writer == std::this_thread::get_id()) {
        // The writer reading: count it as one more level of its own lock.
        ++m_writeDepth;
        return 0;
    }
    // Checks for an active writer, not a waiting one, so new readers may go first.
    m_cond.wait(lock, [this] { return m_writeDepth == 0; });
    ++m_readers;
    return 0;
}

int SbThreadRWMutex::readunlock() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The writer's reads were counted as write levels, so they are released here in the same way.
    if (m_writeDepth > 0 && m_writer == std::this_thread::get_id()) {
        if (--m_writeDepth == 0) {
            m_writer = std::thread::id();
            m_cond.notify_all();
        }
        return 0;
    }
    if (m_readers == 0)
        return -1;
    if (--m_readers == 0)
        m_cond.notify_all();
    return 0;
}
