/*
 * Checks that sample format names and codes convert both ways, and that having a name does not
 * make a format writable.
 */
#include "OivVolumeNodes/vv/vvSampleFormats.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

TEST(vvSampleFormats, NamesAndTheFormatsBvxWrites) {
    EXPECT_EQ(vvSampleFormats::parse("int8"), SAMPLE_INT8);
    EXPECT_EQ(vvSampleFormats::parse("uint16"), SAMPLE_UINT16);
    EXPECT_EQ(vvSampleFormats::parse("int16"), SAMPLE_INT16);
    EXPECT_EQ(vvSampleFormats::parse("float"), SAMPLE_FLOAT32);
    // An unknown or empty name gives -1, a code that isWritable refuses as well.
    EXPECT_EQ(vvSampleFormats::parse("double"), -1);
    EXPECT_EQ(vvSampleFormats::parse(""), -1);
    for (int code : {SAMPLE_INT8, SAMPLE_UINT8, SAMPLE_INT16, SAMPLE_UINT16, SAMPLE_FLOAT32})
        EXPECT_EQ(vvSampleFormats::parse(vvSampleFormats::name(code)), code);
    EXPECT_STREQ(vvSampleFormats::name(5), "unknown");
    EXPECT_TRUE(vvSampleFormats::isWritable(SAMPLE_INT8));
    EXPECT_TRUE(vvSampleFormats::isWritable(SAMPLE_FLOAT32));
    // uint16 parses like the others but cannot be written, so a successful parse does not replace
    // this check.
    EXPECT_FALSE(vvSampleFormats::isWritable(SAMPLE_UINT16));
    EXPECT_FALSE(vvSampleFormats::isWritable(-1));
}

} // namespace
