/*
 * Opens a bricked file, refuses it if its records are bad, and wraps the library reader so that
 * failed reads become exceptions. Each read selects its level, clears the last system error, runs
 * the library call and passes the outcome through checked. The reader keeps the current level and
 * read status between calls, so these steps belong together.
 */
#include "format/BvxVolume.h"

#include "format/HistogramBuilder.h"
#include "util/BvxError.h"
#include "util/FileAccess.h"

#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

BvxVolume::BvxVolume(const std::string& path) : m_file(FileAccess::make()), m_reader(m_file.get()) {
    const bool opened = m_reader.open(path.c_str(), &m_info, true);
    // A refused file is closed again: only then is the name looked at once more, for why.
    m_records = opened ? std::make_unique<vvFileChecker>(path, m_reader.m_store)
                       : std::make_unique<vvFileChecker>(path, FileAccess::make());
    // Errors in the records are reported first, as they say more; the reader's own reason serves
    // when the checker finds nothing wrong.
    if (m_records->problems().hasErrors()) {
        if (!m_records->opened())
            throw BvxError(BvxError::cannotOpen(path));
        throw BvxError(path + ": " + m_records->problems().firstError() +
                       " (bvx check lists every problem)");
    }
    if (!opened)
        throw BvxError(path + ": " + m_reader.reason());
}

vvSurveyGeometry BvxVolume::numberedGeometry() const {
    const vvSurveyGeometry g = geometry();
    const std::string problem = g.numberingProblem();
    if (!problem.empty())
        throw BvxError(m_records->path() + ": its line numbering does not fit 32 bits: " + problem +
                       " (bvx check lists every problem)");
    return g;
}

// Closes the reader while the file and the checker that share its store still exist.
BvxVolume::~BvxVolume() {
    m_reader.close();
}

// A failure in the reader's report outweighs the delivered flag, so a partly filled box is not
// returned as a result.
bool BvxVolume::checked(bool delivered) {
    if (!m_reader.report().failed())
        return delivered;
    // Clears the status so that, if the caller catches the exception, the next read is not blamed
    // for this failure.
    m_reader.clearReadStatus();
    const std::uint32_t error = vvFile::lastError();
    throw BvxError("cannot read " + m_records->path() +
                   ": a brick or trace-mask tile it lists could not be read" +
                   (error != 0 ? " (" + BvxError::systemReason() + ")" : ""));
}

bool BvxVolume::readNative(int level, const int origin[3], const int size[3], void* dest) {
    if (!m_reader.setLevel(level))
        return false;
    // Without this an error left by earlier work could be quoted as the cause of this read's
    // failure.
    vvFile::setLastError(0);
    return checked(m_reader.readSubVolume(m_info.m_sampleFormat, origin, size, dest));
}

bool BvxVolume::readFloat(int level, const int origin[3], const int size[3], float* dest) {
    if (!m_reader.setLevel(level))
        return false;
    vvFile::setLastError(0);
    return checked(m_reader.readSubVolumeFloat(origin, size, dest));
}

bool BvxVolume::readMask(int level, const int origin[2], const int size[2], std::uint8_t* dest) {
    // Cleared before the level is chosen, so even a false return leaves every trace of the area
    // dead.
    std::memset(dest, 0, static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]));
    if (!m_reader.setLevel(level))
        return false;
    vvFile::setLastError(0);
    return checked(m_reader.readTraceMask(origin, size, dest));
}

double BvxVolume::histogramClip(double percent) {
    unsigned int bins[256];
    float lo = 0.0f, hi = 0.0f;
    // Asked first, so that 0 stands for an absent histogram while an unreadable one throws.
    if (!m_records->hasHistogram())
        return 0.0;
    vvFile::setLastError(0);
    if (!m_reader.getHistogram(&lo, &hi, bins)) {
        const std::uint32_t error = vvFile::lastError();
        throw BvxError("cannot read " + m_records->path() +
                       ": its histogram record could not be read" +
                       (error != 0 ? " (" + BvxError::systemReason() + ")" : ""));
    }
    std::array<std::uint32_t, HistogramBuilder::BIN_COUNT> counts;
    std::copy(bins, bins + 256, counts.begin());
    // At 99 per cent these are the 1 and 99 per cent points; if they are -800 and 1200, the result
    // is 1200.
    const double low = HistogramBuilder::percentile(counts, 100.0 - percent, lo, hi);
    const double high = HistogramBuilder::percentile(counts, percent, lo, hi);
    return std::max(std::fabs(low), std::fabs(high));
}
