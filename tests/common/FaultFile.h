/*
 * Breaks one chosen file operation and leaves the others to the real implementation. Each override
 * opens a Scope, which counts the call in the plan if it is an outermost one and decides whether
 * it is the faulted one; the override then fakes the failure or forwards to the base class. Arm
 * the plan first, run the code under test, then read the count and the fired flag. Raising the
 * target from 1 until a run ends without firing covers the operations of that run one by one.
 */
#pragma once

#include "OivVolumeNodes/vv/vvFile.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace testsupport {

// A real file whose operations are counted; the armed one fails (nothing moves) or, for a
// transfer, comes up short (half the bytes move, and the whole-buffer forms report false).
// Only the outermost call counts: the base class's positioned transfers call seek and the
// plain transfer through the same table, and those are parts of one operation.
//
// The count lives in a plan, the file's own or one that several files share: a run that
// opens many files (a command of the tool) is swept over all of its operations at once.
class FaultFile : public vvFile {
public:
    // Short differs from Fail only in the transfers; the other operations fail alike in both
    // modes.
    enum class Mode { Fail, Short };

    struct Plan {
        std::mutex lock; // files of one plan may be used from several threads
        // Operations are numbered from 1: the count is raised before it is compared, so a target
        // of 0 never matches.
        long target = 0; // 0: no fault
        Mode mode = Mode::Fail;
        long count = 0;
        bool fired = false;
        // Not cleared by arm, so the names gather over a whole sweep.
        std::set<std::string> kinds;

        void arm(long operation, Mode how) {
            const std::lock_guard<std::mutex> hold(lock);
            target = operation;
            mode = how;
            count = 0;
            fired = false;
        }
    };

    FaultFile() : m_plan(&m_ownPlan) {}
    explicit FaultFile(Plan& shared) : m_plan(&shared) {}

    void arm(long operation, Mode mode) { m_plan->arm(operation, mode); }
    // These three read the plan without taking its lock, so call them when no other thread is
    // using a file of the plan.
    long operations() const { return m_plan->count; }
    bool fired() const { return m_plan->fired; }
    const std::set<std::string>& kinds() const { return m_plan->kinds; }

    bool create(const char* name, bool randomAccess) override {
        Scope s(*this, "create");
        if (s.fault) {
            // A faulted create or open still closes whatever was open, so later calls can't go on
            // working with the earlier file.
            vvFile::close();
            m_readOnly = false;
            return false;
        }
        return vvFile::create(name, randomAccess);
    }
    bool open(const char* name, bool readOnly, bool randomAccess) override {
        Scope s(*this, "open");
        if (s.fault) {
            vvFile::close();
            m_readOnly = readOnly;
            return false;
        }
        return vvFile::open(name, readOnly, randomAccess);
    }
    bool read(std::uint32_t size, void* buffer) override {
        Scope s(*this, "read");
        if (s.fault) {
            shortRead(size, buffer);
            return false;
        }
        return vvFile::read(size, buffer);
    }
    bool write(std::uint32_t size, const void* buffer) override {
        Scope s(*this, "write");
        if (s.fault) {
            shortWrite(size, buffer);
            return false;
        }
        return vvFile::write(size, buffer);
    }
    bool readAt(std::uint64_t position, std::uint32_t size, void* buffer) override {
        Scope s(*this, "readAt");
        if (s.fault) {
            // The seek runs in both modes, so even a Fail can move the position. In Short mode,
            // readAt(100, 9, buffer) seeks to 100, asks for 4 bytes and still reports false.
            if (vvFile::seek(position)) {
                shortRead(size, buffer);
            }
            return false;
        }
        return vvFile::readAt(position, size, buffer);
    }
    bool writeAt(std::uint64_t position, std::uint32_t size, const void* buffer) override {
        Scope s(*this, "writeAt");
        if (s.fault) {
            if (vvFile::seek(position)) {
                shortWrite(size, buffer);
            }
            return false;
        }
        return vvFile::writeAt(position, size, buffer);
    }
    std::uint32_t readSome(std::uint32_t size, void* buffer) override {
        Scope s(*this, "readSome");
        // Here the caller learns the count: a faulted call for 9 bytes returns at most 4 in Short
        // mode and 0 in Fail mode.
        return s.fault ? shortRead(size, buffer) : vvFile::readSome(size, buffer);
    }
    std::uint32_t writeSome(std::uint32_t size, const void* buffer) override {
        Scope s(*this, "writeSome");
        return s.fault ? shortWrite(size, buffer) : vvFile::writeSome(size, buffer);
    }
    std::uint32_t readSomeAt(std::uint64_t position, std::uint32_t size, void* buffer) override {
        Scope s(*this, "readSomeAt");
        if (s.fault) {
            return vvFile::seek(position) ? shortRead(size, buffer) : 0;
        }
        return vvFile::readSomeAt(position, size, buffer);
    }
    std::uint32_t writeSomeAt(std::uint64_t position, std::uint32_t size,
                              const void* buffer) override {
        Scope s(*this, "writeSomeAt");
        if (s.fault) {
            return vvFile::seek(position) ? shortWrite(size, buffer) : 0;
        }
        return vvFile::writeSomeAt(position, size, buffer);
    }
    bool seek(std::uint64_t position) override {
        Scope s(*this, "seek");
        // The fault is tested first, so the base class isn't called and the position stays where
        // it was.
        return !s.fault && vvFile::seek(position);
    }
    bool seekToBegin() override {
        Scope s(*this, "seekToBegin");
        return !s.fault && vvFile::seekToBegin();
    }
    bool seekToEnd() override {
        Scope s(*this, "seekToEnd");
        return !s.fault && vvFile::seekToEnd();
    }
    bool skip(std::uint32_t distance) override {
        Scope s(*this, "skip");
        return !s.fault && vvFile::skip(distance);
    }
    bool seekRelative(std::int64_t distance) override {
        Scope s(*this, "seekRelative");
        return !s.fault && vvFile::seekRelative(distance);
    }
    std::uint64_t tell() override {
        Scope s(*this, "tell");
        // A faulted tell looks like the start of the file; getPosition reports the failure apart
        // from the value.
        return s.fault ? 0 : vvFile::tell();
    }
    bool getPosition(std::uint64_t* position) override {
        Scope s(*this, "getPosition");
        if (s.fault) {
            if (position) {
                *position = 0;
            }
            return false;
        }
        return vvFile::getPosition(position);
    }
    std::uint64_t size() override {
        Scope s(*this, "size");
        return s.fault ? 0 : vvFile::size();
    }
    double sizeKiB() override {
        Scope s(*this, "sizeKiB");
        return s.fault ? 0.0 : vvFile::sizeKiB();
    }
    bool tryLock(std::uint64_t offset, std::uint64_t length, bool shared) override {
        Scope s(*this, "tryLock");
        return !s.fault && vvFile::tryLock(offset, length, shared);
    }
    bool lock(std::uint64_t offset, std::uint64_t length, bool shared) override {
        Scope s(*this, "lock");
        return !s.fault && vvFile::lock(offset, length, shared);
    }
    bool unlock(std::uint64_t offset, std::uint64_t length) override {
        Scope s(*this, "unlock");
        // A faulted unlock doesn't reach the base class, so a lock that was held stays held.
        return !s.fault && vvFile::unlock(offset, length);
    }

private:
    // Counts an outermost operation and tells whether it is the armed one.
    struct Scope {
        // The depth goes up here and down in the destructor, which runs after the return
        // expression has been evaluated. Overrides that the base class calls meanwhile find a
        // depth above 0, so they aren't counted and their fault stays false. m_depth has no lock,
        // so two threads must not use one file at once.
        Scope(FaultFile& f, const char* kind) : file(f), outer(f.m_depth++ == 0) {
            if (outer) {
                Plan& plan = *file.m_plan;
                const std::lock_guard<std::mutex> hold(plan.lock);
                ++plan.count;
                plan.kinds.insert(kind);
                fault = plan.count == plan.target;
                // Stays true until the next arm; later operations are still counted but forwarded
                // as usual.
                plan.fired = plan.fired || fault;
            }
        }
        ~Scope() { --file.m_depth; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        FaultFile& file;
        bool outer;
        bool fault = false;
    };

    std::uint32_t shortRead(std::uint32_t size, void* buffer) {
        // The division rounds down: 9 bytes become 4, and 1 byte becomes 0, so a short transfer of
        // one byte moves nothing.
        return m_plan->mode == Mode::Short ? vvFile::readSome(size / 2, buffer) : 0;
    }
    std::uint32_t shortWrite(std::uint32_t size, const void* buffer) {
        return m_plan->mode == Mode::Short ? vvFile::writeSome(size / 2, buffer) : 0;
    }

    Plan m_ownPlan;
    // Points at m_ownPlan or at a shared plan, which must outlive this file.
    Plan* m_plan;
    int m_depth = 0;
};

} // namespace testsupport
