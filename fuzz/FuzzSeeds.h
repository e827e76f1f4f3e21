#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starting inputs of the fuzz targets. The bricked files among them are written by the
// brick store's own write side: every sample format, several levels, constant and missing
// bricks, with and without masks and histogram. Each holds one brick with data, written
// last, whose trailing zeros are cut off; the first control byte asks for a minimum file
// size that gives them back, so a seed of a few KiB reads as the whole valid file.
namespace oivvnfuzz {

struct FuzzSeed {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Targets by name: "brick_store", "seismic_reader", "scene_reader". Empty for any other.
std::vector<FuzzSeed> seedsFor(const std::string& target);

// When the environment names a directory in OIVVN_FUZZ_WRITE_SEEDS, writes the target's
// seeds there, one file each, and ends the process (0 on success). The fuzz tests call the
// fuzzer binary itself this way to lay out a fresh corpus before each run.
void writeSeedsIfAsked(const std::string& target);

} // namespace oivvnfuzz
