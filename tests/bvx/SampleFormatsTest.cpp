/*
 * Checks that sample format names and codes translate both ways, that unknown ones are reported,
 * and which formats can be written.
 */
#include "format/SampleFormats.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

TEST(SampleFormats, NamesAndTheFormatsBvxWrites) {
    EXPECT_EQ(SampleFormats::parse("int8"), SAMPLE_INT8);
    EXPECT_EQ(SampleFormats::parse("uint16"), SAMPLE_UINT16);
    EXPECT_EQ(SampleFormats::parse("int16"), SAMPLE_INT16);
    EXPECT_EQ(SampleFormats::parse("float"), SAMPLE_FLOAT32);
    EXPECT_EQ(SampleFormats::parse("double"), -1);
    EXPECT_EQ(SampleFormats::parse(""), -1);
    // Uint8 and uint16 have names that parse back, although uint16 is not writable; naming a
    // format and writing it are separate questions.
    for (int code : {SAMPLE_INT8, SAMPLE_UINT8, SAMPLE_INT16, SAMPLE_UINT16, SAMPLE_FLOAT32})
        EXPECT_EQ(SampleFormats::parse(SampleFormats::name(code)), code);
    EXPECT_STREQ(SampleFormats::name(5), "unknown");
    EXPECT_TRUE(SampleFormats::isWritable(SAMPLE_INT8));
    EXPECT_TRUE(SampleFormats::isWritable(SAMPLE_FLOAT32));
    EXPECT_FALSE(SampleFormats::isWritable(SAMPLE_UINT16));
    EXPECT_FALSE(SampleFormats::isWritable(-1));
}

} // namespace
