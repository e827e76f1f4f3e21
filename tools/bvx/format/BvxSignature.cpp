/*
 * Writes and recognises the mark that tells files written by bvx from others. stamp() reopens a
 * finished file, finds the info header through the file header and overwrites its three reserved
 * floats in place. isStamped() and microsecondsPerStep() work on an info header that is already
 * decoded and never touch the file.
 */
#include "format/BvxSignature.h"

#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvByteOrder.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvFileHeader.h"
#include "OivVolumeNodes/vv/vvInfoHeader.h"

#include <cstdint>
#include <cstring>

namespace {

const std::uint8_t MARK[4] = {'B', 'V', 'X', 1};

float markValue() {
    return vvByteOrder::getF32(MARK);
}

// Compares bit patterns, because the mark is four bytes that merely travel as a float; its numeric
// value has no meaning.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

void BvxSignature::stamp(const std::string& path, int microsecondsPerStep) {
    vvFile file;
    std::uint8_t headerBytes[vvFileHeader::SIZE];
    if (!file.open(path.c_str(), false, true) || !file.readAt(0, vvFileHeader::SIZE, headerBytes))
        throw BvxError("cannot reopen " + path + " to mark it");
    vvFileHeader header;
    header.decode(headerBytes);
    std::uint8_t reserved[12];
    vvByteOrder::putF32(reserved, markValue());
    vvByteOrder::putF32(reserved + 4, static_cast<float>(RULE_VERSION));
    vvByteOrder::putF32(reserved + 8, static_cast<float>(microsecondsPerStep));
    // A zero position would put the mark inside the file header, so the test below rejects it
    // before writeAt runs.
    const std::uint64_t at = header.infoHeaderPosition.value() + vvInfoHeader::OFFSET_RESERVED;
    if (header.infoHeaderPosition.isZero() || !file.writeAt(at, sizeof reserved, reserved))
        throw BvxError("cannot mark " + path + " as written by bvx");
    file.close();
}

bool BvxSignature::isStamped(const vvInfoHeader& header) {
    return sameBits(header.reserved[0], markValue()) &&
           header.reserved[1] == static_cast<float>(RULE_VERSION);
}

int BvxSignature::microsecondsPerStep(const vvInfoHeader& header) {
    if (!isStamped(header))
        return 1000;
    const float us = header.reserved[2];
    // Anything other than exactly 1 counts as milliseconds.
    return us == 1.0f ? 1 : 1000;
}
