/*
 * Exercises vvFile against real files in a temporary directory: opening, positioning, reading and
 * writing, range locks, operations by file name, and the mapped view. Expected contents come from
 * patternBytes, and results are checked through a second object or the standard library where the
 * object's own answer would not be enough. Many tests run a table of cases through one loop, and
 * in some each step starts from the state the previous one left. Order matters around atEnd and
 * lastError, since both reflect the calling thread's last error and later calls such as tell or
 * size reset it.
 */
#include "OivVolumeNodes/vv/vvFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::patternBytes;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// The first position that no longer fits in 32 bits. Adding a small number to it exposes code that
// drops the high word, because the low word alone names a valid place near the start.
constexpr std::uint64_t GiB4 = std::uint64_t{1} << 32;
// The first value that turns negative when taken as a signed 64-bit offset, which is why the
// positions from here on are expected to be refused.
constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << 63;

// getName writes no terminator when the name fills the length given. The buffer is therefore
// zeroed and one byte less than its size is offered, which leaves a zero at the end in any case.
std::string storedName(vvFile& file) {
    char buffer[300];
    std::memset(buffer, 0, sizeof buffer);
    file.getName(static_cast<int>(sizeof buffer - 1), buffer);
    return buffer;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own directory and may
// reuse leaf names such as a.bin.
class VvFileTest : public ::testing::Test {
protected:
    // A file of `size` pattern bytes; returns its name.
    std::string makeFile(const std::string& leaf, std::size_t size) {
        const std::string name = dir.file(leaf);
        writeAll(name, patternBytes(size));
        return name;
    }

    testsupport::TempDir dir;
};

// Every operation of an object without a file: nothing moves, nothing is reported.
void expectClosed(vvFile& file) {
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.isWritable());
    EXPECT_EQ(storedName(file), "");
    EXPECT_EQ(file.tell(), 0u);
    EXPECT_EQ(file.size(), 0u);
    EXPECT_EQ(file.sizeKiB(), 0.0);
    // tell() answers 0 both at the start of a file and without one. getPosition tells the two
    // apart by its result, and must leave the caller's variable alone when it fails.
    std::uint64_t position = 12345;
    EXPECT_FALSE(file.getPosition(&position));
    EXPECT_EQ(position, 12345u);
    std::uint8_t byte = 0;
    EXPECT_FALSE(file.readShared(0, 1, &byte));
    EXPECT_FALSE(file.seek(0));
    EXPECT_FALSE(file.seekToBegin());
    EXPECT_FALSE(file.seekToEnd());
    EXPECT_FALSE(file.skip(1));
    EXPECT_FALSE(file.seekRelative(-1));

    std::uint8_t buffer[4] = {9, 9, 9, 9};
    EXPECT_FALSE(file.read(4, buffer));
    EXPECT_EQ(file.readSome(4, buffer), 0u);
    EXPECT_FALSE(file.readAt(0, 4, buffer));
    EXPECT_EQ(file.readSomeAt(0, 4, buffer), 0u);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_FALSE(file.write(4, buffer));
    EXPECT_EQ(file.writeSome(4, buffer), 0u);
    EXPECT_FALSE(file.writeAt(0, 4, buffer));
    EXPECT_EQ(file.writeSomeAt(0, 4, buffer), 0u);

    // Locks reach the system with the invalid handle, which refuses them.
    EXPECT_FALSE(file.tryLock(0, 4, true));
    EXPECT_FALSE(file.tryLock(0, 4, false));
    EXPECT_FALSE(file.lock(0, 4, false));
    EXPECT_FALSE(file.unlock(0, 4));

    // atEnd is answered from the thread's last error. Planting the end-of-file value first shows
    // that a closed object says false even then, instead of repeating a leftover from another
    // call.
    vvFile::setLastError(vvFile::ERROR_EOF);
    EXPECT_FALSE(file.atEnd());
}

TEST_F(VvFileTest, NewObjectIsClosedAndReadOnly) {
    vvFile file;
    // An object that has opened nothing counts as read-only. After the first open or create the
    // flag tells what was last asked for, as the tests below check.
    EXPECT_TRUE(file.isReadOnly());
    expectClosed(file);
}

TEST_F(VvFileTest, ClosedObjectAfterUseReportsNothing) {
    const std::string name = makeFile("a.bin", 64);
    vvFile file;
    ASSERT_TRUE(file.open(name.c_str(), false, true));
    // A position other than 0 before closing makes the later check that tell() is 0 mean
    // something.
    ASSERT_TRUE(file.seek(10));
    file.close();
    expectClosed(file);
    EXPECT_FALSE(file.isReadOnly()); // kept across close
    file.close();                    // a second close is harmless
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readAll(name), patternBytes(64));
}

// One object goes through all the steps, so each flag must come from the latest attempt. The
// failed attempts count too: after create the flag is false, and the failed read-only open that
// follows must turn it to true although no file is open.
TEST_F(VvFileTest, ReadOnlyFlagFollowsEachOpenAndCreate) {
    const std::string existing = makeFile("a.bin", 8);
    const std::string missing = dir.file("missing.bin");
    struct Step {
        const char* what;
        bool create;
        const std::string* name;
        bool readOnly;
        bool opens;
    };
    const Step steps[] = {
        {"open read-write", false, &existing, false, true},
        {"open read-only", false, &existing, true, true},
        {"failed open read-write", false, &missing, false, false},
        {"create", true, &existing, false, true},
        {"failed open read-only", false, &missing, true, false},
        {"open sequential read-write", false, &existing, false, true},
    };
    vvFile file;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const bool opened = step.create ? file.create(step.name->c_str(), true)
                                        : file.open(step.name->c_str(), step.readOnly, true);
        EXPECT_EQ(opened, step.opens);
        EXPECT_EQ(file.isOpen(), step.opens);
        EXPECT_EQ(file.isReadOnly(), step.readOnly);
        // Being writable needs both an open file and a read-write request. After a failed
        // read-write open isReadOnly and isWritable are therefore both false.
        EXPECT_EQ(file.isWritable(), step.opens && !step.readOnly);
        EXPECT_EQ(storedName(file), step.opens ? *step.name : std::string());
    }
}

// A failed open does not fall back to the file that was open before. Callers that want to keep the
// old file have to try the new name with another object.
TEST_F(VvFileTest, FailedOpenClosesThePreviousFile) {
    const std::string name = makeFile("a.bin", 8);
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "read-write");
        vvFile file;
        ASSERT_TRUE(file.open(name.c_str(), true, true));
        EXPECT_FALSE(file.open(dir.file("missing.bin").c_str(), readOnly, true));
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.size(), 0u);
        EXPECT_EQ(storedName(file), "");
        // Opening read-write must not create a missing file; that is left to create.
        EXPECT_FALSE(fs::exists(dir.file("missing.bin")));
        EXPECT_FALSE(file.open(nullptr, readOnly, true));
        EXPECT_FALSE(file.isOpen());
    }
}

TEST_F(VvFileTest, CreateMakesOrEmptiesTheFile) {
    const std::string existing = makeFile("a.bin", 100);
    const std::string fresh = dir.file("b.bin");
    for (const std::string* name : {&existing, &fresh}) {
        SCOPED_TRACE(*name);
        vvFile file;
        ASSERT_TRUE(file.create(name->c_str(), true));
        EXPECT_TRUE(file.isWritable());
        EXPECT_EQ(file.size(), 0u);
        EXPECT_EQ(file.tell(), 0u);
        // Closed before the file system is asked, so the size found is that of the finished file
        // and not a state seen through an open handle.
        file.close();
        EXPECT_TRUE(fs::exists(*name));
        EXPECT_EQ(fs::file_size(*name), 0u);
    }
    // create makes the file but not the directories above it. The flag checked below is false
    // although nothing was opened, because asking to create already counts as asking to write.
    vvFile file;
    EXPECT_FALSE(file.create(dir.file("no-such-dir/c.bin").c_str(), true));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.isReadOnly());
}

TEST_F(VvFileTest, DirectoriesAreNotFiles) {
    const std::string sub = dir.file("sub");
    fs::create_directory(sub);
    vvFile file;
    // POSIX systems let a directory be opened for reading, so the refusal cannot be left to the
    // system call there. The loss would otherwise show only at the first read.
    EXPECT_FALSE(file.open(sub.c_str(), true, true));
    EXPECT_FALSE(file.open(sub.c_str(), false, true));
    EXPECT_FALSE(file.create(sub.c_str(), true));
    EXPECT_FALSE(vvFile::fileExists(sub.c_str()));
    EXPECT_EQ(vvFile::fileSize(sub.c_str()), 0u);
    EXPECT_FALSE(vvFile::deleteFile(sub.c_str()));
    EXPECT_TRUE(fs::is_directory(sub));
}

TEST_F(VvFileTest, WriteThenReadBackWithoutBuffering) {
    const std::string name = dir.file("a.bin");
    const std::vector<std::uint8_t> data = patternBytes(1000, 3);
    vvFile writer;
    ASSERT_TRUE(writer.create(name.c_str(), true));
    // write and writeSome both continue at the file pointer, so the 400 bytes of the second call
    // land behind the first 600 and the pointer ends at 1000.
    ASSERT_TRUE(writer.write(600, data.data()));
    EXPECT_EQ(writer.writeSome(400, data.data() + 600), 400u);
    EXPECT_EQ(writer.tell(), 1000u);
    EXPECT_EQ(writer.size(), 1000u);
    EXPECT_DOUBLE_EQ(writer.sizeKiB(), 1000.0 / 1024.0);

    // A second object sees every byte at once: nothing waits in a buffer. create shares
    // reading with others.
    vvFile reader;
    ASSERT_TRUE(reader.open(name.c_str(), true, false));
    EXPECT_EQ(reader.size(), 1000u);
    std::vector<std::uint8_t> back(1000);
    ASSERT_TRUE(reader.read(1000, back.data()));
    EXPECT_EQ(back, data);

    const std::uint8_t patch[3] = {0xAA, 0xBB, 0xCC};
    // A positioned write moves the pointer too: it ends at 10 + 3 = 13, not back at 1000 where the
    // sequential writes had stopped.
    ASSERT_TRUE(writer.writeAt(10, 3, patch));
    EXPECT_EQ(writer.tell(), 13u);
    std::uint8_t got[3] = {};
    ASSERT_TRUE(reader.readAt(10, 3, got));
    EXPECT_EQ(std::memcmp(got, patch, 3), 0);
    EXPECT_EQ(reader.tell(), 13u);

    EXPECT_EQ(writer.writeSomeAt(998, 3, patch), 3u); // extends the file by one
    EXPECT_EQ(reader.size(), 1001u);
    // The patch covers 998 to 1000, so from 999 two bytes are left of the three requested.
    // readSomeAt reports 2 and delivers the patch's second and third byte.
    EXPECT_EQ(reader.readSomeAt(999, 3, got), 2u);
    EXPECT_EQ(got[0], 0xBB);
    EXPECT_EQ(got[1], 0xCC);
}

TEST_F(VvFileTest, OpenReadWriteChangesInPlace) {
    const std::string name = makeFile("a.bin", 10);
    vvFile file;
    ASSERT_TRUE(file.open(name.c_str(), false, true));
    EXPECT_EQ(file.size(), 10u);
    const std::uint8_t patch[2] = {0xEE, 0xFF};
    ASSERT_TRUE(file.writeAt(4, 2, patch));
    // The handle is closed before the file is read back by other means. The length must still be
    // 10, since opening read-write does not empty the file.
    file.close();
    std::vector<std::uint8_t> expected = patternBytes(10);
    expected[4] = 0xEE;
    expected[5] = 0xFF;
    EXPECT_EQ(readAll(name), expected);
}

TEST_F(VvFileTest, TwoObjectsMayShareOneFile) {
    const std::string name = makeFile("a.bin", 16);
    vvFile a;
    vvFile b;
    ASSERT_TRUE(a.open(name.c_str(), false, true));
    ASSERT_TRUE(b.open(name.c_str(), false, true));
    const std::uint8_t byte = 0x5A;
    ASSERT_TRUE(a.writeAt(3, 1, &byte));
    std::uint8_t got = 0;
    ASSERT_TRUE(b.readAt(3, 1, &got));
    EXPECT_EQ(got, byte);
    EXPECT_EQ(b.tell(), 4u);
    EXPECT_EQ(a.tell(), 4u);
    ASSERT_TRUE(b.seek(9));
    EXPECT_EQ(a.tell(), 4u); // each object keeps its own position
}

TEST_F(VvFileTest, WritesAreRefusedWithoutAWritableFile) {
    const std::string name = makeFile("a.bin", 32);
    vvFile readOnly;
    ASSERT_TRUE(readOnly.open(name.c_str(), true, true));
    vvFile closed;
    // This object was opened read-write, so its read-only flag stays false after close. Its writes
    // must be refused because nothing is open, which a test of the flag alone would miss.
    ASSERT_TRUE(closed.open(name.c_str(), false, true));
    closed.close();
    vvFile never;

    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* what;
        vvFile* file;
    };
    for (const Case& c :
         {Case{"read-only", &readOnly}, Case{"closed", &closed}, Case{"never opened", &never}}) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.file->isWritable());
        EXPECT_FALSE(c.file->write(8, data));
        EXPECT_EQ(c.file->writeSome(8, data), 0u);
        EXPECT_FALSE(c.file->writeAt(4, 8, data));
        // Position 40 lies past the 32 bytes of the file. If this write got through, the file
        // would grow, and the size check after the loop would show it.
        EXPECT_EQ(c.file->writeSomeAt(40, 8, data), 0u);
    }
    EXPECT_EQ(readOnly.size(), 32u);
    readOnly.close();
    EXPECT_EQ(readAll(name), patternBytes(32));
}

// Each case goes through the sequential, the positioned and the shared read, which must agree on
// one rule: the end is reported only when fewer bytes arrive than were requested. So 6 bytes at 4
// read whole with no end reported, 16 at 4 give 6 and the end, and 0 bytes at 10 are a complete
// read.
TEST_F(VvFileTest, ReadsNearTheEnd) {
    const std::string name = makeFile("a.bin", 10);
    const std::vector<std::uint8_t> data = patternBytes(10);
    struct Case {
        std::uint64_t position;
        std::uint32_t request;
        std::uint32_t available;
    };
    const Case cases[] = {
        {0, 10, 10}, {0, 4, 4},  {0, 16, 10}, {4, 6, 6}, {4, 16, 6},
        {9, 2, 1},   {10, 1, 0}, {25, 4, 0},  {3, 0, 0}, {10, 0, 0},
    };
    vvFile file;
    ASSERT_TRUE(file.open(name.c_str(), true, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.position << ", " << c.request << " bytes");
        const bool short_ = c.available < c.request;

        // One byte more than requested is set aside, so that buffer[got] exists and can prove
        // nothing was written behind the data, even when the read is complete.
        std::vector<std::uint8_t> buffer(c.request + 1, 0xCD);
        ASSERT_TRUE(file.seek(c.position));
        const std::uint32_t got = file.readSome(c.request, buffer.data());
        // Taken before anything else touches the file, because the tell() further down clears the
        // last error that atEnd looks at.
        const bool atEnd = file.atEnd();
        EXPECT_EQ(got, c.available);
        EXPECT_EQ(atEnd, short_);
        for (std::uint32_t i = 0; i < got; ++i) {
            EXPECT_EQ(buffer[i], data[c.position + i]);
        }
        EXPECT_EQ(buffer[got], 0xCD); // nothing written beyond what was read
        EXPECT_EQ(file.tell(), c.position + got);

        ASSERT_TRUE(file.seek(c.position));
        const bool whole = file.read(c.request, buffer.data());
        EXPECT_EQ(file.atEnd(), short_);
        EXPECT_EQ(whole, !short_);

        EXPECT_EQ(file.readAt(c.position, c.request, buffer.data()), !short_);
        EXPECT_EQ(file.readSomeAt(c.position, c.request, buffer.data()), c.available);

        // The positional read answers the same wherever the file pointer stands.
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xCD});
        // The pointer is set to a place unrelated to the case. A shared read that used it instead
        // of its own argument would return bytes from 7 onward.
        ASSERT_TRUE(file.seek(7));
        EXPECT_EQ(file.readShared(c.position, c.request, buffer.data()), !short_);
        EXPECT_EQ(file.atEnd(), short_);
        // A short shared read reports failure, yet the bytes that do exist must have arrived, so
        // the loop runs to the number available.
        for (std::uint32_t i = 0; i < c.available; ++i) {
            EXPECT_EQ(buffer[i], data[c.position + i]);
        }
    }
}

// Eight threads use one object without a lock, which works only because readShared takes its
// position as an argument. With seek followed by read, another thread could move the common
// pointer between the two calls.
TEST_F(VvFileTest, ThreadsReadOneObjectAtOnce) {
    constexpr std::size_t SIZE = 1 << 16;
    const std::string name = makeFile("a.bin", SIZE);
    const std::vector<std::uint8_t> data = patternBytes(SIZE);
    vvFile file;
    ASSERT_TRUE(file.open(name.c_str(), true, true));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::uint8_t buffer[97];
            for (int i = 0; i < 400; ++i) {
                // The steps scatter the reads over the file so that the threads overlap
                // irregularly; thread 0 goes from 0 to 104729 % 65439 = 39290. The modulus keeps
                // at most 65438 as a start, so 97 bytes fit before the end and a short read is a
                // real error.
                const std::size_t at =
                    (static_cast<std::size_t>(t) * 7919 + i * 104729) % (SIZE - 97);
                if (!file.readShared(at, 97, buffer) ||
                    std::memcmp(buffer, data.data() + at, sizeof buffer) != 0)
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Mismatches are only counted inside the threads and judged once here, after all of them have
    // been joined.
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(VvFileTest, AtEndIsTheThreadsLastErrorUntilTheNextPositioning) {
    const std::string name = makeFile("a.bin", 4);
    vvFile file;
    ASSERT_TRUE(file.open(name.c_str(), true, true));
    std::uint8_t buffer[8];
    // 8 bytes are requested from a file of 4, so the read is short and leaves the end-of-file
    // value behind as the last error.
    EXPECT_EQ(file.readSome(8, buffer), 4u);
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(vvFile::lastError(), vvFile::ERROR_EOF);
    EXPECT_EQ(file.tell(), 4u); // positioning clears the last error
    EXPECT_FALSE(file.atEnd());
    EXPECT_EQ(vvFile::lastError(), vvFile::ERROR_NONE);

    // The pointer already stands at 4, the end, so nothing is left to read and the end is reported
    // again.
    EXPECT_FALSE(file.read(8, buffer));
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.size(), 4u); // so does the size query
    EXPECT_FALSE(file.atEnd());

    // The value is per thread: one thread's end of file is not another's. (Only the
    // values our calls leave are compared: starting and joining a thread are system
    // calls of their own, which may change this thread's value.)
    EXPECT_FALSE(file.readAt(2, 8, buffer));
    ASSERT_TRUE(file.atEnd());
    // Starts as true so that the expected false can only come from the new thread, which has made
    // no short read of its own.
    bool freshAtEnd = true;
    std::thread([&] { freshAtEnd = file.atEnd(); }).join();
    EXPECT_FALSE(freshAtEnd);

    // Clears this thread's value first. The thread started next runs into the end of the file, and
    // its result must not show up here although both use the same object.
    ASSERT_TRUE(file.seekToBegin());
    bool otherAtEnd = false;
    std::thread([&] {
        std::uint8_t bytes[8];
        otherAtEnd = !file.readAt(1, 8, bytes) && file.atEnd();
    }).join();
    EXPECT_TRUE(otherAtEnd);
    EXPECT_FALSE(file.atEnd());
}

TEST_F(VvFileTest, PositionsTheSystemRefuses) {
    const std::string name = makeFile("a.bin", 16);
    vvFile file;
    // Opened read-write, so the writes below are refused for their position and not for a missing
    // right to write.
    ASSERT_TRUE(file.open(name.c_str(), false, true));
    const std::uint8_t data[4] = {1, 2, 3, 4};
    // The cases start at 2^63. The one at UINT64_MAX - 3 is special because 4 bytes from there end
    // exactly at 2^64, which wraps to 0 and would look like a range inside the file.
    for (std::uint64_t position : {TOP_BIT, TOP_BIT + 40, UINT64_MAX - 3, UINT64_MAX}) {
        SCOPED_TRACE(testing::Message() << "position " << position);
        ASSERT_TRUE(file.seek(5));
        EXPECT_FALSE(file.seek(position));
        // Stored at once, since the tell() below would reset it. The error must differ from end of
        // file, or callers would take a refused position for a normal short read.
        const std::uint32_t reason = vvFile::lastError();
        EXPECT_NE(reason, vvFile::ERROR_NONE);
        EXPECT_NE(reason, vvFile::ERROR_EOF);
        EXPECT_FALSE(file.atEnd());
        EXPECT_EQ(file.tell(), 5u); // the position stays where it was

        std::uint8_t buffer[4] = {0xCD, 0xCD, 0xCD, 0xCD};
        EXPECT_FALSE(file.readAt(position, 4, buffer));
        EXPECT_EQ(file.readSomeAt(position, 4, buffer), 0u);
        EXPECT_EQ(buffer[0], 0xCD);
        EXPECT_EQ(file.tell(), 5u);
        EXPECT_FALSE(file.writeAt(position, 4, data));
        EXPECT_EQ(file.writeSomeAt(position, 4, data), 0u);
    }
    // Neither writeAt nor writeSomeAt may have left anything, not even a longer file. The
    // comparison after close confirms the same for the contents.
    EXPECT_EQ(file.size(), 16u);
    file.close();
    EXPECT_EQ(readAll(name), patternBytes(16));
}

TEST_F(VvFileTest, RelativeMovesAndTheirLimits) {
    const std::string name = makeFile("a.bin", 100);
    vvFile file;
    ASSERT_TRUE(file.open(name.c_str(), true, true));
    enum Op { SEEK, BEGIN, END, SKIP, RELATIVE };
    struct Step {
        Op op;
        std::int64_t argument;
        bool ok;
        std::uint64_t position; // after the step
    };
    // The steps form one chain, each starting where the last one ended. From 8, moving by -9 would
    // give -1, so it is refused and the position stays 8. INT64_MIN is refused at 0 and has no
    // positive counterpart in 64 bits, so code that negates it would overflow. The last step goes
    // from 4 GiB + 3 down to 3 and needs the high word as well.
    const Step steps[] = {
        {SEEK, 10, true, 10},
        {SKIP, 5, true, 15},
        {RELATIVE, -7, true, 8},
        {RELATIVE, -9, false, 8}, // before the start
        {RELATIVE, 0, true, 8},
        // The skip distance is unsigned: the largest value moves 4 GiB - 1 forward.
        {SKIP, 0xFFFFFFFF, true, 8 + 0xFFFFFFFFull},
        {RELATIVE, -static_cast<std::int64_t>(0xFFFFFFFFull), true, 8},
        {END, 0, true, 100},
        {SKIP, 0, true, 100},
        {RELATIVE, 28, true, 128}, // past the end is a valid position
        {BEGIN, 0, true, 0},
        {RELATIVE, INT64_MIN, false, 0},
        {SEEK, static_cast<std::int64_t>(GiB4 + 3), true, GiB4 + 3},
        {RELATIVE, -static_cast<std::int64_t>(GiB4), true, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "op " << s.op << " by " << s.argument);
        bool ok = false;
        switch (s.op) {
        case SEEK:
            ok = file.seek(static_cast<std::uint64_t>(s.argument));
            break;
        case BEGIN:
            ok = file.seekToBegin();
            break;
        case END:
            ok = file.seekToEnd();
            break;
        case SKIP:
            // The table keeps 0xFFFFFFFF as a positive 64-bit number. The cast hands it on
            // unchanged as the largest unsigned distance, where a signed 32-bit reading would make
            // it -1.
            ok = file.skip(static_cast<std::uint32_t>(s.argument));
            break;
        case RELATIVE:
            ok = file.seekRelative(s.argument);
            break;
        }
        EXPECT_EQ(ok, s.ok);
        // 999 is no expected position in the table, so a getPosition that succeeds without writing
        // its result is caught.
        std::uint64_t position = 999;
        EXPECT_TRUE(file.getPosition(&position));
        EXPECT_EQ(position, s.position);
        EXPECT_EQ(file.tell(), s.position);
    }
    EXPECT_EQ(file.size(), 100u); // moving alone never grows the file
}

TEST_F(VvFileTest, PositionsBeyondFourGiB) {
    const std::string name = dir.file("sparse.bin");
    const std::uint64_t far = GiB4 + 40; // low word 40: a lost high word lands at 40
    const std::uint8_t marker = 0x7E;
    {
        vvFile file;
        ASSERT_TRUE(file.create(name.c_str(), true));
        // Zeros cover the place where a write with a lost high word would land. Reading 40 back as
        // 0 later shows that the marker did not end up there.
        const std::uint8_t head[64] = {};
        ASSERT_TRUE(file.write(64, head));
        ASSERT_TRUE(file.writeAt(far, 1, &marker));
        EXPECT_EQ(file.tell(), far + 1);
        EXPECT_EQ(file.size(), far + 1);
        EXPECT_DOUBLE_EQ(file.sizeKiB(), static_cast<double>(far + 1) / 1024.0);
    }
    // By now the writer has gone out of scope and closed its handle. The queries by name must
    // report the full 64-bit size as well, not only those of an open object.
    EXPECT_EQ(vvFile::fileSize(name.c_str()), far + 1);
    EXPECT_DOUBLE_EQ(vvFile::fileSizeKiB(name.c_str()), static_cast<double>(far + 1) / 1024.0);

    vvFile file;
    ASSERT_TRUE(file.open(name.c_str(), true, true));
    std::uint8_t got = 0;
    ASSERT_TRUE(file.readAt(far, 1, &got));
    EXPECT_EQ(got, marker);
    EXPECT_EQ(file.tell(), far + 1);
    ASSERT_TRUE(file.readAt(40, 1, &got));
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(file.readAt(far - 1, 1, &got)); // the hole reads as zeros
    EXPECT_EQ(got, 0u);

    ASSERT_TRUE(file.seekToEnd());
    std::uint64_t position = 0;
    ASSERT_TRUE(file.getPosition(&position));
    EXPECT_EQ(position, far + 1);
    // The file is far + 1 bytes long, so one step back from the end stands on the marker, its last
    // byte. A read of 4 from there gets 1 and reports the end.
    ASSERT_TRUE(file.seekRelative(-1));
    std::uint8_t tail[4] = {};
    EXPECT_EQ(file.readSome(4, tail), 1u);
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(tail[0], marker);
}

// Each case splits the buffer into name, zero padding and untouched rest. A caller who needs a
// terminated string must offer more than the length of the name, as with strncpy.
TEST_F(VvFileTest, GetNameCopiesLikeStrncpy) {
    const std::string name = makeFile("named.bin", 1);
    const int length = static_cast<int>(name.size());
    vvFile file;
    ASSERT_TRUE(file.open(name.c_str(), true, true));
    struct Case {
        int maxLength;
        int copied;     // characters of the name that arrive
        int zeroPadded; // zeros after them
    };
    const Case cases[] = {
        {length + 5, length, 5}, // terminated and padded with zeros
        {length + 1, length, 1},
        {length, length, 0}, // exactly the name: no terminator
        {3, 3, 0},
        {1, 1, 0},
        {0, 0, 0}, // nothing at all
        {-4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "maxLength " << c.maxLength);
        // The buffer is 16 longer than the name and the largest case writes 5 beyond it, so at
        // least 11 marks remain to reveal an overrun.
        std::vector<char> dest(name.size() + 16, '#');
        file.getName(c.maxLength, dest.data());
        EXPECT_EQ(std::string(dest.data(), c.copied), name.substr(0, c.copied));
        for (int i = c.copied; i < c.copied + c.zeroPadded; ++i) {
            EXPECT_EQ(dest[i], '\0') << "at " << i;
        }
        for (std::size_t i = c.copied + c.zeroPadded; i < dest.size(); ++i) {
            EXPECT_EQ(dest[i], '#') << "at " << i;
        }
    }
}

TEST_F(VvFileTest, LongNamesAreCutTo259Characters) {
    makeFile("long.bin", 1);
    // The same file under a name of 300 characters, lengthened with "./" steps.
    const std::string leaf = "/long.bin";
    // The loop below can only lengthen a path. A temporary directory with a very long name would
    // make the 300 characters unreachable or the test meaningless, so that is ruled out first.
    ASSERT_LT(dir.path().size() + leaf.size(), 260u);
    std::string name = dir.path();
    // Each "/." adds two characters and stays in the same directory. With a 20-character
    // directory, 20 + 9 + 2 * 135 = 299, no further pair fits, and the single slash added after
    // the loop makes 300.
    while (name.size() + leaf.size() + 2 <= 300) {
        name += "/.";
    }
    if (name.size() + leaf.size() < 300) {
        name += "/";
    }
    name += leaf;
    ASSERT_EQ(name.size(), 300u);

    vvFile file;
    if (!file.open(name.c_str(), true, true)) {
        EXPECT_EQ(storedName(file), "");
        GTEST_SKIP() << "this system refuses a 300-character file name";
    }
    // The file was reached under its full name; only the copy kept for getName is cut.
    EXPECT_EQ(file.size(), 1u);
    char dest[300];
    std::memset(dest, '#', sizeof dest);
    // 300 are offered but 259 are stored, so the rest is filled with zeros and the result can be
    // read as a terminated string.
    file.getName(300, dest);
    EXPECT_EQ(std::string(dest), name.substr(0, 259));
}

// Ranges include their first byte and exclude their end. Against [10, 30) the range of 11 bytes
// from 0 collides on byte 10 alone, and the one starting at 29 on byte 29 alone, while [30, 40)
// and [0, 10) only touch it and are granted.
TEST_F(VvFileTest, ExclusiveAndSharedRangeLocks) {
    const std::string name = makeFile("a.bin", 100);
    struct Case {
        const char* what;
        bool firstShared;
        bool secondShared;
        std::uint64_t offset;
        std::uint64_t length;
        bool grantedWhileHeld;
    };
    // The first object holds [10, 30).
    const Case cases[] = {
        {"exclusive vs exclusive", false, false, 20, 5, false},
        {"exclusive vs shared", false, true, 20, 5, false},
        {"shared vs exclusive", true, false, 0, 11, false},
        {"shared vs shared", true, true, 10, 20, true},
        {"exclusive vs overlapping end", false, false, 29, 10, false},
        {"exclusive vs range just after", false, false, 30, 10, true},
        {"exclusive vs range just before", false, false, 0, 10, true},
        {"exclusive vs range far beyond the end", false, false, 1000, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both objects live in one process and must still exclude each other. Classic POSIX record
        // locks belong to the process and would not conflict here, so the lock has to be tied to
        // the open file.
        vvFile first;
        vvFile second;
        ASSERT_TRUE(first.open(name.c_str(), false, true));
        ASSERT_TRUE(second.open(name.c_str(), false, true));
        ASSERT_TRUE(first.tryLock(10, 20, c.firstShared));
        EXPECT_EQ(second.tryLock(c.offset, c.length, c.secondShared), c.grantedWhileHeld);
        if (c.grantedWhileHeld) {
            EXPECT_TRUE(second.unlock(c.offset, c.length));
        }
        EXPECT_TRUE(first.unlock(10, 20));
        // The same request succeeds once the first lock is gone, which shows that an earlier
        // refusal came from the holder and not from the range or the mode.
        EXPECT_TRUE(second.tryLock(c.offset, c.length, c.secondShared));
        EXPECT_TRUE(second.unlock(c.offset, c.length));
    }
}

TEST_F(VvFileTest, ReadOnlyObjectsShareLocksWithWriters) {
    const std::string name = makeFile("a.bin", 100);
    vvFile reader;
    vvFile writer;
    ASSERT_TRUE(reader.open(name.c_str(), true, true));
    ASSERT_TRUE(writer.open(name.c_str(), false, true));
    // A read-only object may take shared locks. [0, 50) and the writer's [40, 60) overlap in 40 to
    // 49, so the exclusive request fails and the shared one is granted beside it.
    ASSERT_TRUE(reader.tryLock(0, 50, true));
    EXPECT_FALSE(writer.tryLock(40, 20, false));
    EXPECT_TRUE(writer.tryLock(40, 20, true));
    EXPECT_TRUE(writer.unlock(40, 20));
    EXPECT_TRUE(reader.unlock(0, 50));
    ASSERT_TRUE(writer.tryLock(40, 20, false));
    EXPECT_FALSE(reader.tryLock(0, 50, true));
    EXPECT_TRUE(writer.unlock(40, 20));
    EXPECT_TRUE(reader.tryLock(0, 50, true));
}

TEST_F(VvFileTest, LockRangesAtTheEdges) {
    const std::string name = makeFile("a.bin", 100);
    vvFile first;
    vvFile second;
    ASSERT_TRUE(first.open(name.c_str(), false, true));
    ASSERT_TRUE(second.open(name.c_str(), false, true));

    // A length of zero holds no bytes: the ranges starting there or after stay free.
    ASSERT_TRUE(first.tryLock(10, 0, false));
    EXPECT_TRUE(second.tryLock(10, 20, false));
    EXPECT_TRUE(second.unlock(10, 20));
    // A range well behind the empty lock is tried as well, because in POSIX record locks a length
    // of 0 means everything up to the end of the file. Passing it on unchanged would block this
    // range.
    EXPECT_TRUE(second.tryLock(50, 10, false));
    EXPECT_TRUE(second.unlock(50, 10));
    EXPECT_TRUE(first.unlock(10, 0));

    // The widest range holds everything, beyond 4 GiB too.
    ASSERT_TRUE(first.tryLock(0, UINT64_MAX, false));
    EXPECT_FALSE(second.tryLock(GiB4 + 5, 1, true));
    EXPECT_FALSE(second.tryLock(0, 1, true));
    EXPECT_TRUE(first.unlock(0, UINT64_MAX));
    EXPECT_TRUE(second.tryLock(GiB4 + 5, 1, true));
    EXPECT_TRUE(second.unlock(GiB4 + 5, 1));

    // Ranges above 4 GiB keep their high words.
    ASSERT_TRUE(first.tryLock(GiB4 + 10, GiB4, false));
    EXPECT_TRUE(second.tryLock(10, 10, false)); // the same low words, 4 GiB lower
    EXPECT_TRUE(second.unlock(10, 10));
    // The lock runs from 4 GiB + 10 for 4 GiB, so its last byte is 8 GiB + 9 and the first free
    // one 8 GiB + 10. Both sides of that edge are checked.
    EXPECT_FALSE(second.tryLock(2 * GiB4 + 9, 1, false));
    EXPECT_TRUE(second.tryLock(2 * GiB4 + 10, 1, false));
    EXPECT_TRUE(second.unlock(2 * GiB4 + 10, 1));
    EXPECT_TRUE(first.unlock(GiB4 + 10, GiB4));
}

TEST_F(VvFileTest, LockWaitsUntilTheRangeIsFree) {
    const std::string name = makeFile("a.bin", 100);
    vvFile holder;
    vvFile waiter;
    ASSERT_TRUE(holder.open(name.c_str(), false, true));
    ASSERT_TRUE(waiter.open(name.c_str(), false, true));
    ASSERT_TRUE(holder.lock(0, 50, false)); // free: granted at once

    // The flag is read while the thread may still be running and has to be atomic. granted is a
    // plain bool because it is read only after join.
    std::atomic<bool> returned{false};
    bool granted = false;
    std::thread thread([&] {
        granted = waiter.lock(20, 10, true);
        returned = true;
    });
    // Gives a lock call that does not wait time to return, so that the check below can catch it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load());
    EXPECT_TRUE(holder.unlock(0, 50));
    thread.join();
    EXPECT_TRUE(granted);
    // The waiter's lock on [20, 30) is shared, so the probe has to ask for an exclusive one; a
    // shared request would be granted and show nothing.
    EXPECT_FALSE(holder.tryLock(25, 1, false)); // the waiter holds it now
    // Released from another thread than the one that took it: the lock belongs to the object, not
    // to the thread.
    EXPECT_TRUE(waiter.unlock(20, 10));
    EXPECT_TRUE(holder.tryLock(25, 1, false));
}

TEST_F(VvFileTest, LocksEndWithTheHandle) {
    const std::string name = makeFile("a.bin", 100);
    vvFile second;
    ASSERT_TRUE(second.open(name.c_str(), false, true));
    {
        vvFile first;
        ASSERT_TRUE(first.open(name.c_str(), false, true));
        ASSERT_TRUE(first.tryLock(0, 100, false));
        EXPECT_FALSE(second.tryLock(0, 100, true));
        // Closed without unlock. The range must be free afterwards, as the exclusive lock at the
        // end of the test confirms.
        first.close();
        EXPECT_FALSE(first.tryLock(0, 100, false));
    }
    EXPECT_TRUE(second.tryLock(0, 100, false));
}

// An empty file and a missing one both have size 0, so a caller who needs to tell them apart has
// to ask fileExists.
TEST_F(VvFileTest, NamedFileQueries) {
    const std::string name = makeFile("a.bin", 1500);
    const std::string empty = makeFile("empty.bin", 0);
    const std::string missing = dir.file("missing.bin");
    struct Case {
        const std::string* name;
        bool exists;
        std::uint64_t size;
    };
    vvFile object; // exists() does not depend on the object's own file
    for (const Case& c :
         {Case{&name, true, 1500}, Case{&empty, true, 0}, Case{&missing, false, 0}}) {
        SCOPED_TRACE(*c.name);
        EXPECT_EQ(vvFile::fileExists(c.name->c_str()), c.exists);
        EXPECT_EQ(object.exists(c.name->c_str()), c.exists);
        EXPECT_EQ(vvFile::fileSize(c.name->c_str()), c.size);
        EXPECT_DOUBLE_EQ(vvFile::fileSizeKiB(c.name->c_str()), static_cast<double>(c.size) / 1024);
    }
    EXPECT_FALSE(object.isOpen());
    EXPECT_FALSE(fs::exists(missing)); // the queries create nothing

    EXPECT_TRUE(vvFile::deleteFile(name.c_str()));
    EXPECT_FALSE(fs::exists(name));
    // Deleting a name that is no longer there is a failure, not a silent success, so the result
    // tells whether this call removed the file.
    EXPECT_FALSE(vvFile::deleteFile(name.c_str()));
    EXPECT_FALSE(vvFile::deleteFile(missing.c_str()));
    EXPECT_FALSE(vvFile::fileExists(name.c_str()));
}

// Marks a file read-only for the length of a test; the temporary directory must stay
// removable afterwards.
class ReadOnlyMark {
public:
    explicit ReadOnlyMark(std::string name) : m_name(std::move(name)) {
        fs::permissions(m_name,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    ~ReadOnlyMark() {
        // The overload with an error code does not throw. An exception leaving a destructor would
        // end the whole test program.
        std::error_code ec;
        fs::permissions(m_name, fs::perms::owner_write, fs::perm_options::add, ec);
    }
    // A copy would give write permission back when it is destroyed, while the first object is
    // still supposed to hold the file read-only.
    ReadOnlyMark(const ReadOnlyMark&) = delete;
    ReadOnlyMark& operator=(const ReadOnlyMark&) = delete;

private:
    std::string m_name;
};

// Source and target differ in length and pattern, 20 bytes against 30, so the contents found under
// each name tell which file is there. A refused rename must leave both as they were, the target
// included, even when overwriting was allowed but not possible.
TEST_F(VvFileTest, RenameFile) {
    struct Case {
        const char* what;
        bool fromExists;
        bool toExists;
        bool toReadOnly;
        bool overwrite;
        bool renamed;
    };
    const Case cases[] = {
        {"onto a free name", true, false, false, false, true},
        {"onto a free name, overwrite", true, false, false, true, true},
        {"onto an existing name", true, true, false, false, false},
        {"onto an existing name, overwrite", true, true, false, true, true},
        {"onto an undeletable name, overwrite", true, true, true, true, false},
        {"onto an undeletable name", true, true, true, false, false},
        {"missing source", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A directory for each case keeps files left by one case from deciding the next.
        testsupport::TempDir here;
        const std::string from = here.file("from.bin");
        const std::string to = here.file("to.bin");
        if (c.fromExists) {
            writeAll(from, patternBytes(20, 1));
        }
        if (c.toExists) {
            writeAll(to, patternBytes(30, 2));
        }
        {
            // Held by pointer because only some cases mark the target. The block around it gives
            // write permission back before the files are checked and the directory is removed.
            std::unique_ptr<ReadOnlyMark> mark;
            if (c.toReadOnly) {
                mark = std::make_unique<ReadOnlyMark>(to);
            }
            EXPECT_EQ(vvFile::renameFile(from.c_str(), to.c_str(), c.overwrite), c.renamed);
        }
        if (c.renamed) {
            EXPECT_FALSE(fs::exists(from));
            EXPECT_EQ(readAll(to), patternBytes(20, 1));
            continue;
        }
        EXPECT_EQ(fs::exists(from), c.fromExists);
        if (c.fromExists) {
            EXPECT_EQ(readAll(from), patternBytes(20, 1));
        }
        EXPECT_EQ(fs::exists(to), c.toExists);
        if (c.toExists) {
            EXPECT_EQ(readAll(to), patternBytes(30, 2));
        }
    }
}

// Identity is that of the file on disk, not of the path. The hard link has an unrelated name and
// counts as the same file, while the copy with equal bytes does not.
TEST_F(VvFileTest, SameFileHoweverSpelt) {
    const std::string a = makeFile("a.bin", 4);
    const std::string copy = makeFile("copy.bin", 4);
    const std::string link = dir.file("link.bin");
    fs::create_hard_link(a, link);
    const std::string leaf = fs::path(dir.path()).filename().string();
    struct Case {
        std::string other;
        bool same;
    };
    const Case cases[] = {
        {a, true},
        {dir.file("./a.bin"), true},
        {dir.file("../" + leaf + "/a.bin"), true},
        {link, true},
        {copy, false},
        {dir.file("missing.bin"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vvFile::isSameFile(a.c_str(), c.other.c_str()), c.same) << c.other;
    // Two equal names are not enough when nothing exists under them, so comparing the strings
    // first and answering true would be wrong.
    EXPECT_FALSE(
        vvFile::isSameFile(dir.file("missing.bin").c_str(), dir.file("missing.bin").c_str()));
    EXPECT_FALSE(vvFile::isSameFile(nullptr, a.c_str()));
}

TEST_F(VvFileTest, FlushFileAndDirectory) {
    const std::string name = makeFile("a.bin", 4);
    // Its parent directory does not exist either, so there is nothing flushFile could open.
    const std::string missing = dir.file("missing/b.bin");
    EXPECT_TRUE(vvFile::flushFile(name.c_str()));
    // Takes the name of the file, not of the directory that holds it.
    EXPECT_TRUE(vvFile::flushDirectoryOf(name.c_str()));
    EXPECT_FALSE(vvFile::flushFile(missing.c_str()));
    EXPECT_FALSE(vvFile::flushFile(nullptr));
    EXPECT_FALSE(vvFile::flushDirectoryOf(nullptr));
    EXPECT_EQ(readAll(name).size(), 4u);
}

TEST_F(VvFileTest, ReadOnlyFilesCannotBeDeleted) {
    const std::string name = makeFile("a.bin", 4);
    {
        ReadOnlyMark mark(name);
        EXPECT_TRUE(vvFile::fileExists(name.c_str()));
        // POSIX unlink looks at the permissions of the directory and not of the file, so there the
        // refusal has to be made by deleteFile itself.
        EXPECT_FALSE(vvFile::deleteFile(name.c_str()));
        EXPECT_TRUE(fs::exists(name));
    }
    EXPECT_TRUE(vvFile::deleteFile(name.c_str()));
    EXPECT_FALSE(fs::exists(name));
}

// What the brick store does: a plain new and a delete through the base.
TEST_F(VvFileTest, DestructionClosesTheFile) {
    const std::string name = dir.file("a.bin");
    vvFile* file = new vvFile;
    ASSERT_TRUE(file->create(name.c_str(), true));
    const std::vector<std::uint8_t> data = patternBytes(50);
    ASSERT_TRUE(file->write(50, data.data()));
    ASSERT_TRUE(file->tryLock(0, 50, false));
    // Neither close nor unlock is called first. The destructor alone must leave the 50 bytes in
    // the file and free the range.
    delete file;
    EXPECT_EQ(readAll(name), data);
    vvFile other;
    ASSERT_TRUE(other.open(name.c_str(), false, true));
    EXPECT_TRUE(other.tryLock(0, 50, false)); // the lock went with the handle
    other.close();
    EXPECT_TRUE(vvFile::deleteFile(name.c_str()));
}

// The view holds the file's bytes while it is open; what lies outside it is not handed out,
// an empty or closed file has none, and close() ends it.
TEST_F(VvFileTest, ViewHoldsTheOpenFile) {
    const std::string name = makeFile("view.bin", 100000);
    const std::vector<std::uint8_t> data = patternBytes(100000);
    vvFile file;
    EXPECT_FALSE(file.mapView()); // closed
    ASSERT_TRUE(file.open(name.c_str(), true, true));
    ASSERT_TRUE(file.mapView());
    EXPECT_TRUE(file.mapView()); // already there
    const unsigned char* all = file.viewAt(0, data.size());
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::memcmp(all, data.data(), data.size()), 0);
    // The last 10 of 100000 bytes are available, and the pointer lies at the same distance from
    // the start of the view. One byte more crosses the end and yields null, not a shortened range.
    EXPECT_EQ(file.viewAt(99990, 10), all + 99990);
    EXPECT_EQ(file.viewAt(99990, 11), nullptr);
    EXPECT_EQ(file.viewAt(100001, 0), nullptr);
    EXPECT_EQ(file.viewAt(TOP_BIT, 1), nullptr);
    // 1 + (2^64 - 1) wraps to 0, so a bound computed from the sum would accept this range.
    EXPECT_EQ(file.viewAt(1, ~std::uint64_t{0}), nullptr);
    // The positional reads work beside the view.
    std::vector<std::uint8_t> part(10);
    ASSERT_TRUE(file.readAt(500, 10, part.data()));
    EXPECT_EQ(std::memcmp(part.data(), all + 500, 10), 0);
    int runs = 0;
    // The callback captures nothing and reaches its counter through the context pointer, so it can
    // be passed as a plain function. The count shows that it ran exactly once.
    EXPECT_TRUE(file.runOnView([](void* n) { ++*static_cast<int*>(n); }, &runs));
    EXPECT_EQ(runs, 1);
    file.close();
    EXPECT_FALSE(file.hasView());
    EXPECT_EQ(file.viewAt(0, 1), nullptr);

    const std::string empty = makeFile("empty.bin", 0);
    // The object is reused after close, so the view of the first file must not carry over to the
    // empty one.
    ASSERT_TRUE(file.open(empty.c_str(), true, true));
    EXPECT_FALSE(file.mapView());
    EXPECT_EQ(file.viewAt(0, 0), nullptr);
    EXPECT_TRUE(file.runOnView([](void* n) { ++*static_cast<int*>(n); }, &runs));
    EXPECT_EQ(runs, 2); // without a view fn simply runs
}

// Carries the arguments of a copy through the single void pointer that runOnView passes to its
// callback. The vector must already hold at least size bytes, since the copy does not enlarge it.
struct ViewCopy {
    const unsigned char* from;
    std::size_t size;
    std::vector<std::uint8_t>* to;
};

// Another process shortens a mapped file. Windows refuses while the view exists; elsewhere
// the pages past the new end fault, and a read of them under the guard fails instead of
// ending the process. The view's other pages and the next reads stay usable.
TEST_F(VvFileTest, FileShortenedUnderTheViewFailsTheReadNotTheProcess) {
    constexpr std::size_t SIZE = 1 << 20;
    const std::string name = makeFile("shrunk.bin", SIZE);
    vvFile file;
    ASSERT_TRUE(file.open(name.c_str(), true, true));
    ASSERT_TRUE(file.mapView());
    const unsigned char* view = file.viewAt(0, SIZE);
    ASSERT_NE(view, nullptr);
    // Half the file is enough room for the larger of the two copies, the tail of SIZE / 2 bytes.
    std::vector<std::uint8_t> copy(SIZE / 2);
    // Does nothing but a memcpy and owns nothing, so no resource is left behind if a fault keeps
    // it from finishing.
    auto copyOut = [](void* context) {
        auto* c = static_cast<ViewCopy*>(context);
        std::memcpy(c->to->data(), c->from, c->size);
    };
    ViewCopy head{view, 4096, &copy};
    ASSERT_TRUE(file.runOnView(copyOut, &head)); // pages it in while the file is whole

    std::error_code ec;
    fs::resize_file(name, 4096, ec);
#if defined(_WIN32)
    EXPECT_TRUE(ec) << "a mapped file was shortened";
    EXPECT_EQ(fs::file_size(name), SIZE);
#else
    ASSERT_FALSE(ec) << ec.message();
    // Starts at 524288, far behind the new end at 4096, so the pages it touches are wholly outside
    // the shortened file even where pages are larger than 4 KiB.
    ViewCopy tail{view + SIZE / 2, SIZE / 2, &copy};
    EXPECT_FALSE(file.runOnView(copyOut, &tail));
    EXPECT_FALSE(file.runOnView(copyOut, &tail)); // and again: the guard is re-armed
    EXPECT_TRUE(file.runOnView(copyOut, &head));  // the page still in the file reads
    // The failed copies used the same buffer, so the comparison also shows that the last head copy
    // really ran and wrote the bytes still in the file.
    EXPECT_EQ(std::memcmp(copy.data(), patternBytes(4096).data(), 4096), 0);
#endif
    file.close();
}

} // namespace
