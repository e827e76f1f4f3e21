/*
 * Runs the same sequence of start, advance and finish on a disabled and an enabled bar, and
 * inspects the text each one wrote to its stream.
 */
#include "util/ProgressBar.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(ProgressBar, DrawsOnlyWhenEnabled) {
    std::ostringstream quiet, loud;
    ProgressBar off(quiet, false), on(loud, true);
    for (ProgressBar* bar : {&off, &on}) {
        bar->start("work", 4);
        bar->advance(2);
        bar->finish();
    }
    EXPECT_TRUE(quiet.str().empty());
    const std::string shown = loud.str();
    EXPECT_NE(shown.find("work ["), std::string::npos);
    // Two of four steps are half the work.
    EXPECT_NE(shown.find(" 50.0%"), std::string::npos);
    EXPECT_NE(shown.find("100.0%"), std::string::npos);
    EXPECT_EQ(shown.back(), '\n');
}

} // namespace
