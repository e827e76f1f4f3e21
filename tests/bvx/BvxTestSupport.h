#pragma once

#include "util/ProgressBar.h"

#include <segyio/segy.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bvxtest {

// What a bvx command line gave back: its exit status and everything it printed.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs `bvx` with the given arguments in-process.
Outcome bvx(std::vector<std::string> args);

// A progress bar that draws nothing, for the classes that want one.
ProgressBar& silentProgress();

// A small 3D post-stack SEG-Y file, made with segyio's own API.
struct SegyRecipe {
    int inlines = 6;
    int crosslines = 5;
    int samples = 20;
    int firstInline = 100;
    int inlineStep = 1;
    int firstCrossline = 300;
    int crosslineStep = 2;
    int intervalUs = 4000;
    int delayMs = 0;
    int timeScalar = 0; // trace header bytes 215-216, written when not 0
    int format = 5;     // IEEE float
    int scalar = -100;
    int measurementSystem = 1;
    // World position of trace (i, j): origin plus i * di plus j * dj.
    double x0 = 500000.0, y0 = 6000000.0;
    double dxi = 20.0, dyi = 10.0, dxj = -5.0, dyj = 12.5;
    std::function<float(int i, int j, int k)> value = [](int i, int j, int k) {
        return static_cast<float>((i + 1) * 0.5 - j * 0.25 + (k % 7) * 0.125 - 0.6);
    };
    std::function<bool(int i, int j)> present = [](int, int) { return true; };
    // Line numbers of trace (i, j); empty: first + index * step.
    std::function<std::pair<int, int>(int i, int j)> numbering;
    int inlineByte = SEGY_TR_INLINE;
    int crosslineByte = SEGY_TR_CROSSLINE;
    // Traces whose identification code says "dead" (2).
    std::function<bool(int i, int j)> flaggedDead = [](int, int) { return false; };
    // Order of the traces in the file.
    enum Order { INLINE_SORTED, CROSSLINE_SORTED, SHUFFLED };
    Order order = INLINE_SORTED;
    bool littleEndian = false;
    // Revision 2's byte-order word in the binary header (0x01020304 in the file's order).
    bool byteOrderWord = false;
};

// The trace positions (i, j) of a recipe in file order.
std::vector<std::pair<int, int>> traceOrder(const SegyRecipe& recipe);

void writeSegy(const std::string& path, const SegyRecipe& recipe);

// A synthetic bricked file of the given size and format, written quietly.
void writeSynth(const std::string& path, int format, int n0, int n1, int n2,
                std::uint64_t seed = 1);

// A whole level of a bricked file through the library's reader, in trace order, in the
// file's own sample type (T must match it), and its stored trace mask.
template <class T> std::vector<T> readLevel(const std::string& path, int level, int dims[3]);
std::vector<std::uint8_t> readMask(const std::string& path, int level);

// Directory entry of a brick or mask tile, decoded from the file's bytes.
std::uint64_t brickEntry(const std::string& path, int level, int bx, int by, int bz);
std::uint64_t maskEntry(const std::string& path, int level, int bx, int by);

} // namespace bvxtest
