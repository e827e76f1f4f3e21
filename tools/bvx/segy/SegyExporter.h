#pragma once

#include <segyio/segy.h>

#include <cstdint>
#include <string>

class ProgressBar;
class vvBrickedSeismicInfo;
struct vvSurveyGeometry;

// `bvx export`: writes a bricked file's level 0 as a SEG-Y file of IEEE float traces, one
// per grid position in inline-major order, with the geometry in the headers: inline and
// crossline numbers, CDP coordinates from the corners (with a coordinate scalar), sample
// count, interval and delay time (with a time scalar where the first sample needs one: a
// fraction of a millisecond, or beyond 16 bits); dead traces are all zero and flagged dead. The
// textual header records the file's sample format and exact value range (SegyTextHeader), so an
// import of the result rebuilds the same codes.
class SegyExporter {
public:
    // The largest sample interval a SEG-Y header holds (16 bits, microseconds).
    static constexpr int MAX_INTERVAL_US = 65535;

    struct Options {
        int inlineByte = SEGY_TR_INLINE;
        int crosslineByte = SEGY_TR_CROSSLINE;
        // Microseconds per step along the trace; 0 takes the file's own (1000 unless bvx
        // wrote it in microseconds).
        int microsecondsPerStep = 0;
    };

    struct Summary {
        std::uint64_t traces = 0;
        std::uint64_t deadTraces = 0;
        // Integer codes whose decoded float does not encode back to themselves; such a
        // file cannot round-trip exactly through float samples.
        int inexactCodes = 0;
    };

    SegyExporter(const Options& options, ProgressBar& progress);

    Summary write(const std::string& bvxPath, const std::string& segyPath);

private:
    std::string textHeader(const vvSurveyGeometry& g, const vvBrickedSeismicInfo& info,
                           long long intervalUs, long long firstUs) const;
    void traceHeader(const vvSurveyGeometry& g, int i, int j, bool live, int scalar,
                     long long intervalUs, long long delay, int timeScalar, char* header) const;

    Options m_options;
    ProgressBar& m_progress;
};
