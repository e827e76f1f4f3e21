// The prefetch gate: warm reads skip planning for a bounded number of reads, and a read
// that turns cold (major faults) or finds pages missing plans again; reads never change.

#include "vvBrickedSeismicReaderTestVolume.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvPrefetchGate.h"
#include "OivVolumeNodes/vv/vvReadPlan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace readertest;

namespace {

#if !defined(_WIN32)
long majorFaultsOfProcess() {
    struct rusage usage;
    return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_majflt : 0;
}
#endif

TEST(PrefetchGateTest, SkipsAfterAllResidentForABoundedNumberOfReadsOnly) {
    vvPrefetchGate gate;
    EXPECT_TRUE(gate.shouldPlan()); // nothing known yet
    gate.readDone(true, false);
    EXPECT_TRUE(gate.shouldPlan()); // pages were missing: keep planning
    gate.readDone(true, true);
    for (int read = 0; read < vvPrefetchGate::SKIPPED_READS; ++read) {
        EXPECT_FALSE(gate.shouldPlan()) << read;
        EXPECT_FALSE(gate.shouldPlan()) << read; // every batch of the read
        gate.readDone(false, false);
    }
    EXPECT_TRUE(gate.shouldPlan()); // the bound: a re-check
    gate.readDone(true, false);
    EXPECT_TRUE(gate.shouldPlan());
}

#if !defined(_WIN32)
// A page dropped from the cache and then touched is a major fault of this thread.
TEST(PrefetchGateTest, MajorFaultEndsTheSkipping) {
    testsupport::TempDir dir;
    const std::string name = dir.file("pages.bin");
    {
        std::ofstream out(name, std::ios::binary);
        out << std::string(1 << 16, 'x');
    }
    const int fd = ::open(name.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fdatasync(fd), 0); // dirty pages are not dropped
    void* view = ::mmap(nullptr, 1 << 16, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(view, MAP_FAILED);

    vvPrefetchGate gate;
    gate.readDone(true, true);
    ASSERT_FALSE(gate.shouldPlan());
    const long before = majorFaultsOfProcess();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const volatile char touched = static_cast<const char*>(view)[4096 * 3];
    (void)touched;
    const bool faulted = majorFaultsOfProcess() != before;
    // The count is asked at most once an interval.
    std::this_thread::sleep_for(std::chrono::microseconds(2 * vvPrefetchGate::CHECK_INTERVAL_US));
    ::munmap(view, 1 << 16);
    ::close(fd);
    if (!faulted)
        GTEST_SKIP() << "the file system kept the page (no major fault to see)";
    EXPECT_TRUE(gate.shouldPlan());
}

// Only the pages of the ranges count, not the gaps between them that one residency check
// spans: a thin read's strided blocks leave such gaps uncached however warm the read is.
TEST(PrefetchGateTest, FileFoundResidentCountsTheRangesPagesNotTheGaps) {
    testsupport::TempDir dir;
    const std::string name = dir.file("gaps.bin");
    constexpr long PAGE = 4096, SIZE = 64 * PAGE;
    {
        std::ofstream out(name, std::ios::binary);
        out << std::string(SIZE, 'x');
    }
    vvFile file;
    ASSERT_TRUE(file.open(name.c_str(), true, true)); // random access: no read-ahead
    const int fd = ::open(name.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fdatasync(fd), 0);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    char page[PAGE];
    ASSERT_TRUE(file.readAt(0, PAGE, page));
    ASSERT_TRUE(file.readAt(16 * PAGE, PAGE, page));
    ASSERT_TRUE(file.mapView());
    unsigned char resident[SIZE / PAGE] = {};
    void* probe = ::mmap(nullptr, SIZE, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(probe, MAP_FAILED);
    ASSERT_EQ(::mincore(probe, SIZE, resident), 0);
    ::munmap(probe, SIZE);
    ::close(fd);
    if (!(resident[0] & 1) || !(resident[16] & 1) || (resident[8] & 1))
        GTEST_SKIP() << "the file system kept (or dropped) other pages than asked";

    const vvByteRange cached[] = {{0, PAGE}, {16 * PAGE, PAGE}};
    EXPECT_TRUE(file.prefetch(cached, 2));
    EXPECT_TRUE(file.prefetchFoundResident());
    const vvByteRange dropped{8 * PAGE, 100};
    EXPECT_TRUE(file.prefetch(&dropped, 1));
    EXPECT_FALSE(file.prefetchFoundResident());
}
#endif

// Reads of one reader, planned or not, deliver what a fresh reader's first read delivers.
TEST(PrefetchGateTest, RepeatedReadsOfAViewedFileReturnTheSameSamples) {
    testsupport::TempDir dir;
    const std::string name = dir.file("gate.bvx");
    BrickFileWriter w(name, SAMPLE_INT16, 128, 128, 128);
    bool ok = w.histogram(-1.0f, 1.0f);
    for (int bx = 0; bx < 2; ++bx)
        for (int by = 0; by < 2; ++by)
            for (int bz = 0; bz < 2; ++bz)
                ok = ok && patternBrick(w, bx, by, bz);
    ok = ok && w.liveMask(0, 0) && w.liveMask(0, 1) && w.liveMask(1, 1);
    ok =
        ok && w.mask(1, 0, 0, [](int u, int v) { return static_cast<unsigned char>((u + v) & 1); });
    ASSERT_TRUE(ok && w.close());

    const Box boxes[] = {
        {{0, 0, 0}, {128, 128, 128}},
        {{70, 0, 0}, {1, 128, 128}},
        {{0, 77, 0}, {128, 1, 128}},
        {{30, 31, 32}, {70, 71, 72}},
    };
    for (bool traceOrder : {false, true}) {
        vvBrickedSeismicReader reader;
        vvBrickedSeismicInfo info;
        ASSERT_TRUE(reader.open(name.c_str(), &info, traceOrder));
        for (const Box& b : boxes) {
            vvBrickedSeismicReader fresh;
            vvBrickedSeismicInfo freshInfo;
            ASSERT_TRUE(fresh.open(name.c_str(), &freshInfo, traceOrder));
            std::vector<float> expected(b.count());
            ASSERT_TRUE(fresh.readSubVolumeFloat(b.origin, b.size, expected.data()));
            // Past the bound, so that skipped and re-checked reads both come by.
            for (int read = 0; read < vvPrefetchGate::SKIPPED_READS + 3; ++read) {
                std::vector<float> got(b.count(), -7.0f);
                ASSERT_TRUE(reader.readSubVolumeFloat(b.origin, b.size, got.data()));
                ASSERT_EQ(got, expected) << b << " read " << read << " " << traceOrder;
            }
        }
    }
}

} // namespace
