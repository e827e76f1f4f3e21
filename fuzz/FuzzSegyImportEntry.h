#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The SEG-Y import target's body, shared by its libFuzzer driver and by the tool's tests,
// which replay the seeds and once-failing inputs. The bytes are written to a file and
// imported as `bvx import` does (one thread, a memory cap); the import may refuse with its
// own one-line reason (BvxError) and nothing else. A file it writes must then pass the full
// check. Either broken promise goes to the failure handler (FuzzEntries.h).
namespace oivvnfuzz {

int fuzzSegyImport(const std::uint8_t* data, std::size_t size);

// The folder the body works in: one per process, made on first use (under TMPDIR, else in
// memory where the system has a folder for it, else the system's temporary folder).
const std::string& segyWorkFolder();

} // namespace oivvnfuzz
