#include "BrickStoreTestSupport.h"

#include "OivVolumeNodes/vv/vvReadPlan.h"

#include <gtest/gtest.h>

#include <vector>

using namespace storetest;

namespace {

// Records what the store asks for ahead, and how many transfers had run by then.
class AskingFile : public RecordingMemoryFile {
public:
    std::vector<vvByteRange> asked;
    std::size_t transfersBefore = 0;
    int asks = 0;

    bool prefetch(const vvByteRange* ranges, std::size_t count) override {
        ++asks;
        transfersBefore = log.size();
        asked.assign(ranges, ranges + count);
        return true;
    }
};

bool covered(const std::vector<vvByteRange>& ranges, std::uint64_t at, std::uint32_t size) {
    for (const vvByteRange& r : ranges) {
        if (at >= r.offset && at + size <= r.offset + r.length) {
            return true;
        }
    }
    return false;
}

// A remote file pays one round trip per request batch: the histogram and both directories
// must be asked for together, before the first of them is read.
TEST(StoreRecordRequest, TheHistogramAndDirectoriesAreAskedForTogether) {
    for (const bool masks : {true, false}) {
        SCOPED_TRACE(masks ? "with masks" : "without masks");
        FileBuilder builder{300, 200, 1000, SAMPLE_FLOAT32};
        builder.withMasks = masks;
        AskingFile file;
        file.disk["v"] = builder.build();
        vvBrickStore store(&file);
        vvBrickedSeismicInfo info;
        ASSERT_TRUE(store.open("v", &info)) << store.reason();
        ASSERT_EQ(file.asks, 1);
        ASSERT_FALSE(file.asked.empty());
        // The file and info headers come first; every later read is of something asked for.
        EXPECT_EQ(file.transfersBefore, 2u);
        ASSERT_GT(file.log.size(), file.transfersBefore);
        for (std::size_t i = file.transfersBefore; i < file.log.size(); ++i) {
            EXPECT_TRUE(covered(file.asked, file.log[i].position, file.log[i].size))
                << "read of " << file.log[i].size << " at " << file.log[i].position;
        }
    }
}

} // namespace
