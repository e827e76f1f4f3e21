/*
 * Opens arbitrary bytes as a bricked volume and checks that the reader and the adaptor on top of
 * it keep their promises. fuzzSeismicReader() splits the input into control bytes and file bytes,
 * opens a reader on a memory view of the file, and lets ReaderRun pick operations from the control
 * bytes. If a flag asks for it, runAdaptor() then takes the same file bytes through a temporary
 * file. Both parts draw from one control stream, so the order of draws is part of the input
 * format, and changing it gives existing seeds another meaning. Destinations are prefilled with a
 * canary to show writes that should not happen.
 */
#include "FuzzBuffer.h"
#include "FuzzControl.h"
#include "FuzzEntries.h"
#include "vvMemoryFile.h"

#include "OivVolumeNodes/toolkit/OivVRBvxFileReader.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace oivvnfuzz {

namespace {

// Only a name to pass to open(); the bytes come from the view set on the vvMemoryFile.
const char* const FILE_NAME = "fuzz.vbs";
// Not zero, so a destination that was merely cleared also counts as written.
const std::uint8_t CANARY = 0x5A;
// Destinations stay a few MiB at most; the box choice shrinks anything larger.
const std::uint64_t MAX_ELEMENTS = std::uint64_t(1) << 20;
// Brick edge in samples. Dividing a non-negative origin by it gives the brick index, as in
// outsideGrid().
const int BRICK = 64;
// Indexed by a control choice of 0 to 4, so reordering the entries changes what stored inputs
// read.
const int OUTPUT_FORMATS[5] = {SAMPLE_INT8, SAMPLE_UINT8, SAMPLE_INT16, SAMPLE_UINT16,
                               SAMPLE_FLOAT32};

// Every byte is the canary: the first is, and each equals the next (one memcmp).
bool untouched(const std::vector<std::uint8_t>& bytes) {
    // Comparing the buffer with itself shifted by one checks each neighbouring pair: 5A 5A 00
    // fails on the second pair. A single byte leaves a length of 0, which compares equal, and an
    // empty buffer counts as untouched.
    return bytes.empty() || (bytes[0] == CANARY &&
                             std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

// Product of the first axes sizes, in 64 bits. A negative size counts as 0 and makes the whole
// product 0.
std::uint64_t elementCount(const int size[3], int axes) {
    std::uint64_t n = 1;
    for (int a = 0; a < axes; ++a) {
        n *= static_cast<std::uint64_t>(std::max(size[a], 0));
    }
    return n;
}

// A request in samples of the current level. Whoever makes an origin or size bad must also clear
// valid, because readBox() sizes its destination by that flag.
struct Box {
    int origin[3] = {0, 0, 0};
    int size[3] = {1, 1, 1};
    bool valid = true; // origins >= 0 and sizes >= 1
};

// Runs a sequence of operations on one open reader. The level and the layout that one operation
// sets stay in force for the next ones, so the checks are made against whatever state the sequence
// has built up.
class ReaderRun {
public:
    ReaderRun(vvBrickedSeismicReader& reader, FuzzControl& control)
        : m_reader(reader), m_control(control) {}

    // Does at most 12 operations and tests for the end of the control bytes only between them, so
    // an operation that has started runs to its end.
    void run() {
        const int levels = m_reader.getLevelCount();
        OIVVN_FUZZ_CHECK(levels >= 1 && levels == m_reader.m_store.m_levelCount);
        if (m_control.exhausted()) {
            // No choices: a tile and a slice of every level, as a viewer would ask.
            for (int level = 0; level < levels && level < 4; ++level) {
                // Only levels 0 to 3 are visited. Each costs a 64 x 64 x 64 tile of 262144 bytes
                // and a one-sample-thick slice of 16384 bytes.
                OIVVN_FUZZ_CHECK(m_reader.setLevel(level));
                Box tile;
                tile.size[0] = tile.size[1] = tile.size[2] = BRICK;
                readBox(SAMPLE_INT8, tile);
                Box slice = tile;
                slice.size[0] = 1;
                readBox(SAMPLE_FLOAT32, slice);
            }
            return;
        }
        for (int op = 0; op < 12 && !m_control.exhausted(); ++op) {
            // Three of the eight values lead to a box read, which makes it the most frequent
            // operation.
            switch (m_control.byte() % 8) {
            case 0: {
                // One below and one above the legal range are included: with 2 levels the choice
                // is -1, 0, 1 or 2, and -1 and 2 must be refused.
                const int level = m_control.below(levels + 2) - 1;
                const int before = m_reader.m_level;
                const bool ok = m_reader.setLevel(level);
                OIVVN_FUZZ_CHECK(ok == (level >= 0 && level < levels));
                // A refused level must leave the current one in place, since later operations take
                // their grid from it.
                OIVVN_FUZZ_CHECK(m_reader.m_level == (ok ? level : before));
                break;
            }
            case 1:
            case 2:
            case 3: {
                // Two statements: the choices must come off the stream in a fixed order.
                const int format = OUTPUT_FORMATS[m_control.below(5)];
                readBox(format, pickBox());
                break;
            }
            case 4:
                readMask();
                break;
            case 5:
                histogram();
                break;
            case 6:
                // Flips the layout of an open reader directly; partsAgainstWhole() reads the same
                // field to find its samples.
                m_reader.m_traceOrder = !m_reader.m_traceOrder;
                break;
            default:
                partsAgainstWhole();
                break;
            }
        }
    }

private:
    // Fills n with the bricks per axis at the reader's current level, so it has to be asked again
    // after a setLevel(). An axis without bricks gives 0.
    void grid(int n[3]) const {
        for (int a = 0; a < 3; ++a) {
            n[a] = std::max(0, m_reader.m_store.levelBricks(m_reader.m_level, a));
        }
    }

    // Draws a box that may cross bricks or leave the grid and that is made invalid in 3 of 16
    // choices. The sizes gather around 8 and around multiples of 64, where a read changes from one
    // block or brick to the next.
    Box pickBox() {
        static const int SIZES[16] = {1, 1, 1, 2, 3, 7, 8, 9, 16, 57, 63, 64, 65, 100, 128, 130};
        int n[3];
        grid(n);
        Box box;
        for (int a = 0; a < 3; ++a) {
            // Mostly inside the level's grid; one brick past it now and then.
            const int brick = m_control.below(n[a] + 1);
            // With 2 bricks on this axis the index is 0, 1 or 2. Index 2 with an offset of 5 gives
            // origin 133, which outsideGrid() reports because 133 / 64 is 2.
            box.origin[a] = brick * BRICK + m_control.below(BRICK);
            box.size[a] = SIZES[m_control.below(16)];
        }
        const int refusal = m_control.below(16);
        if (refusal < 3) {
            // Axis and amount are drawn for all three refusals, even though a zero size has no use
            // for the amount, so each takes the same choices off the stream.
            const int axis = m_control.below(3);
            const int amount = m_control.byte();
            if (refusal == 0) {
                box.size[axis] = 0;
            } else if (refusal == 1) {
                // Starting from -1 keeps the value negative for an amount of 0 too.
                box.size[axis] = -1 - amount;
            } else {
                box.origin[axis] = -1 - amount;
            }
            box.valid = false;
        }
        // Halves the largest size, rounding up so that it never reaches 0. A box of 130 x 130 x
        // 130 has 2197000 elements, becomes 65 x 130 x 130 with 1098500, still over 1048576, and
        // then 65 x 65 x 130 with 549250.
        while (box.valid && elementCount(box.size, 3) > MAX_ELEMENTS) {
            int* largest = std::max_element(box.size, box.size + 3);
            *largest = (*largest + 1) / 2;
        }
        return box;
    }

    // Testing the origin is enough: a valid box grows upwards from it, so an origin inside the
    // grid touches a brick even if the box ends beyond. Negative origins must be sorted out first,
    // because -1 / 64 is 0 in C++.
    bool outsideGrid(const Box& box) const {
        int n[3];
        grid(n);
        for (int a = 0; a < 3; ++a) {
            if (box.origin[a] / BRICK >= n[a]) {
                return true;
            }
        }
        return false;
    }

    // Reads a box into a destination of exactly its size. A refused box, or one that
    // touches no brick of the grid, leaves the destination as it was.
    bool readBox(int format, const Box& box, FuzzBuffer* out = nullptr) {
        // An invalid box has no usable element count, so it gets a small fixed buffer that must
        // stay as it is.
        const std::size_t bytes = box.valid ? static_cast<std::size_t>(elementCount(box.size, 3)) *
                                                  vvBrickStore::sampleFormatSize(format)
                                            : 16;
        FuzzBuffer dest(bytes, CANARY);
        const bool ok = m_reader.readSubVolume(format, box.origin, box.size, dest.data());
        // For a box that does touch the grid the result is not checked here, since its bricks may
        // be missing or unreadable; the caller gets it.
        if (!box.valid || outsideGrid(box)) {
            OIVVN_FUZZ_CHECK(!ok);
            OIVVN_FUZZ_CHECK(untouched(dest.bytes()));
        }
        // Handed over last, after the canary check has looked at it.
        if (out) {
            *out = std::move(dest);
        }
        return ok;
    }

    // Works in two dimensions, on axes 0 and 1, with areas of up to 200 x 200 traces that may
    // start one tile past the grid.
    void readMask() {
        int n[3];
        grid(n);
        int origin[2], size[2];
        for (int a = 0; a < 2; ++a) {
            const int brick = m_control.below(n[a] + 1);
            origin[a] = brick * BRICK + m_control.below(BRICK);
            size[a] = 1 + m_control.below(200);
        }
        std::vector<std::uint8_t> dest(static_cast<std::size_t>(size[0]) * size[1], CANARY);
        // Only a tile the directories hold but the file cannot deliver may fail the read,
        // and then the reader says so.
        m_reader.clearReadStatus();
        if (!m_reader.readTraceMask(origin, size, dest.data()))
            OIVVN_FUZZ_CHECK(m_reader.readStatus() == vvBrickStore::STATUS_READ_FAILED);
        // Refused areas: nothing is written, whatever the answer.
        int bad[2] = {size[0], 0};
        // The area has a second size of 0, so it covers no trace and these bytes have to keep the
        // canary.
        std::vector<std::uint8_t> none(16, CANARY);
        m_reader.readTraceMask(origin, bad, none.data());
        OIVVN_FUZZ_CHECK(untouched(none));
    }

    // Asks twice and expects the same answer. The bins are compared only when both calls succeed,
    // because the arrays are not initialised and hold nothing defined otherwise.
    void histogram() {
        float min1 = 0, max1 = 0, min2 = 0, max2 = 0;
        unsigned bins1[256], bins2[256];
        const bool first = m_reader.getHistogram(&min1, &max1, bins1);
        const bool second = m_reader.getHistogram(&min2, &max2, bins2);
        OIVVN_FUZZ_CHECK(first == second);
        if (first && second) {
            OIVVN_FUZZ_CHECK(std::memcmp(bins1, bins2, sizeof bins1) == 0);
        }
    }

    // A box inside one brick read on its own (through column blocks when it is thin)
    // holds the same samples as the same place of the whole brick, in either layout.
    void partsAgainstWhole() {
        // An axis without bricks leaves no brick to choose from, so an empty level ends here.
        int n[3];
        grid(n);
        if (n[0] == 0 || n[1] == 0 || n[2] == 0) {
            return;
        }
        const int format = OUTPUT_FORMATS[m_control.below(5)];
        Box whole;
        Box part;
        for (int a = 0; a < 3; ++a) {
            // The whole box starts on a brick edge and spans exactly one brick.
            whole.origin[a] = m_control.below(n[a]) * BRICK;
            whole.size[a] = BRICK;
            const int offset = m_control.below(BRICK);
            part.origin[a] = whole.origin[a] + offset;
            // Offset plus size stays within 64: an offset of 60 allows sizes 1 to 4. The part
            // therefore lies inside the whole, which the index arithmetic below relies on.
            part.size[a] = 1 + m_control.below(BRICK - offset);
        }
        // Bits 0 and 1 thin axes 0 and 1 separately. Shrinking a size to 1 cannot push the part
        // out of its brick.
        const std::uint8_t thin = m_control.byte();
        if (thin & 1) {
            part.size[0] = 1;
        }
        if (thin & 2) {
            part.size[1] = 1;
        }
        FuzzBuffer wholeBytes, partBytes, again;
        const bool wholeOk = readBox(format, whole, &wholeBytes);
        const bool partOk = readBox(format, part, &partBytes);
        // Same box twice: the same bytes (nothing may come from memory the read did not fill).
        const bool againOk = readBox(format, part, &again);
        // Checked before the early return, so two failed reads must agree as well, both in their
        // result and in the bytes they leave.
        OIVVN_FUZZ_CHECK(partOk == againOk);
        OIVVN_FUZZ_CHECK(partBytes.bytes() == again.bytes());
        if (!wholeOk || !partOk) {
            return;
        }
        const std::size_t e = static_cast<std::size_t>(vvBrickStore::sampleFormatSize(format));
        // The layout does not change between the reads above and this line, so one copy describes
        // both buffers.
        const bool traceOrder = m_reader.m_traceOrder;
        // Element index of (x, y, z): z runs fastest in trace order, x otherwise. For size 2 x 3 x
        // 4 the sample (1, 0, 0) is element 12 in trace order and element 1 in the other layout.
        auto index = [traceOrder](const int size[3], int x, int y, int z) {
            const std::size_t s0 = size[0], s1 = size[1], s2 = size[2];
            return traceOrder ? z + s2 * (y + s1 * x) : x + s0 * (y + s1 * z);
        };
        for (int z = 0; z < part.size[2]; ++z) {
            for (int y = 0; y < part.size[1]; ++y) {
                for (int x = 0; x < part.size[0]; ++x) {
                    // Moves the coordinate from the part's origin to the whole brick's; the result
                    // stays within 0 to 63.
                    const int wx = part.origin[0] - whole.origin[0] + x;
                    const int wy = part.origin[1] - whole.origin[1] + y;
                    const int wz = part.origin[2] - whole.origin[2] + z;
                    const std::size_t p = index(part.size, x, y, z) * e;
                    const std::size_t w = index(whole.size, wx, wy, wz) * e;
                    if (std::memcmp(partBytes.data() + p, wholeBytes.data() + w, e) != 0) {
                        // The negated string is false, so the check fails and carries the text as
                        // its message. The first difference ends the comparison.
                        OIVVN_FUZZ_CHECK(!"a sample of a part differs from the whole brick");
                        return;
                    }
                }
            }
        }
    }

    // References only: the caller keeps the reader and the control stream alive for the whole run.
    vvBrickedSeismicReader& m_reader;
    FuzzControl& m_control;
};

// The adaptor opens files by name only, so it gets the input as a temporary file: one
// name per process (parallel fuzz jobs share the directory), removed after every use.
class TemporaryFile {
public:
    // Objects of this class share one name within the process, so only one may exist at a time; a
    // second would overwrite the file and remove it under the first.
    TemporaryFile() : m_name(processName()) {}
    // The overload with an error code does not throw, so a file that was never created is no
    // problem here.
    ~TemporaryFile() {
        std::error_code error;
        std::filesystem::remove(m_name, error);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Replaces the file's content, then extends it to minimumSize if that is larger. With size 0
    // the file is still created, but empty.
    bool write(const std::uint8_t* data, std::size_t size, std::uint64_t minimumSize) {
        {
            // The inner scope closes the stream before the file is resized; otherwise buffered
            // bytes could still be written afterwards.
            std::ofstream out(m_name, std::ios::binary | std::ios::trunc);
            if (size > 0) {
                out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
            }
            if (!out) {
                return false;
            }
        }
        std::error_code error;
        if (minimumSize > size) {
            // Grows the file with a hole, so a few bytes stand for megabytes of zeros.
            std::filesystem::resize_file(m_name, minimumSize, error);
        }
        return !error;
    }
    const std::string& name() const { return m_name; }

private:
    static std::string processName() {
        // Made on first use and kept for the life of the process. Two random numbers keep parallel
        // processes apart, and the current directory serves when there is no temporary one.
        static const std::string name = [] {
            std::error_code error;
            std::filesystem::path dir = std::filesystem::temp_directory_path(error);
            if (error) {
                dir = ".";
            }
            std::random_device random;
            const std::string leaf =
                "oivvn-fuzz-" + std::to_string(random()) + "-" + std::to_string(random()) + ".vbs";
            return (dir / leaf).string();
        }();
        return name;
    }

    std::string m_name;
};

// Gives the checks access to what the adaptor holds.
class AdaptorProbe : public OivVRBvxFileReader {
public:
    AdaptorProbe() = default;
    AdaptorProbe(const AdaptorProbe& other) = default;
    AdaptorProbe& operator=(const AdaptorProbe& other) = default;
    // info_ and reader_ are members of the base class, which is why the probe derives from it
    // instead of wrapping it.
    const vvBrickedSeismicInfo& info() const { return info_; }
    bool isOpen() const { return reader_.m_isOpen; }
    int levelCount() { return reader_.getLevelCount(); }
};

// Formats that delivers() rejects count as one byte per element too; their buffer is only there to
// be checked for staying untouched.
int adaptorElementBytes(int sampleFormat) {
    return sampleFormat == SAMPLE_INT16 ? 2 : sampleFormat == SAMPLE_FLOAT32 ? 4 : 1;
}

// The formats the checks expect the adaptor to hand out. For any other, readTile() and getData()
// must still return 1 but write nothing.
bool delivers(int sampleFormat) {
    return sampleFormat == SAMPLE_INT8 || sampleFormat == SAMPLE_INT16 ||
           sampleFormat == SAMPLE_FLOAT32;
}

// Clamps instead of wrapping: 49152 becomes 32767, where a plain cast would typically turn it
// negative.
short toShort(int value) {
    return static_cast<short>(std::min(32767, std::max(-32768, value)));
}

// Each buffer holds one full 64 x 64 x 64 tile whatever box is asked for, so a coarse level's
// larger box must still fit into it.
void readTiles(AdaptorProbe& adaptor, FuzzControl& control, int tiles) {
    const int format = adaptor.info().m_sampleFormat;
    const std::size_t bytes = std::size_t(BRICK * BRICK * BRICK) * adaptorElementBytes(format);
    const int levels = std::max(1, adaptor.levelCount());
    for (int t = 0; t < tiles; ++t) {
        short lo[3], hi[3];
        // The choice can be one past the coarsest level, which asks for a box twice as wide as
        // that level's bricks cover.
        const int level = control.below(levels + 1);
        const bool odd = control.below(8) == 7;
        for (int a = 0; a < 3; ++a) {
            if (odd) {
                // One choice in eight takes arbitrary corners, which may be negative or have the
                // upper one below the lower.
                lo[a] = static_cast<short>(control.u16());
                hi[a] = static_cast<short>(control.u16());
            } else {
                // A tile covers more level 0 samples the coarser it is: at level 1 the edge is
                // 128, and a choice of 1 gives the box from 128 to 255, both ends included.
                const int edge = BRICK << level;
                const int first = control.below(4) * edge;
                lo[a] = toShort(first);
                hi[a] = toShort(first + edge - 1);
            }
        }
        FuzzBuffer buffer(bytes, CANARY);
        unsigned char* pointer = buffer.data();
        const SbBox3s box(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
        OIVVN_FUZZ_CHECK(adaptor.readTile(t, pointer, box) == 1);
        // The samples belong in the caller's buffer; the adaptor may not redirect the pointer to
        // memory of its own.
        OIVVN_FUZZ_CHECK(pointer == buffer.data());
        if (!delivers(format) || !adaptor.isOpen()) {
            OIVVN_FUZZ_CHECK(untouched(buffer.bytes()));
        }
    }
}

void getData(AdaptorProbe& adaptor, FuzzControl& control) {
    const int format = adaptor.info().m_sampleFormat;
    // As with setLevel() above, the choice runs from -1 to one past the last level.
    const int level = control.below(adaptor.levelCount() + 2) - 1;
    short lo[3], hi[3];
    int extent[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = static_cast<short>(control.below(200) - 8);
        // Between -4 and 75, so empty and inverted boxes occur. The upper corner is inclusive: an
        // extent of 0 puts it one below the lower corner.
        extent[a] = control.below(80) - 4;
        hi[a] = toShort(lo[a] + extent[a] - 1);
        extent[a] = hi[a] - lo[a] + 1;
    }
    const int size[3] = {extent[0], extent[1], extent[2]};
    // A single axis without extent makes the box invalid, and then the 16-byte buffer has to stay
    // untouched.
    const bool valid = size[0] > 0 && size[1] > 0 && size[2] > 0;
    const std::size_t bytes =
        valid ? static_cast<std::size_t>(elementCount(size, 3)) * adaptorElementBytes(format) : 16;
    FuzzBuffer buffer(bytes, CANARY);
    void* pointer = buffer.data();
    const SbBox3s box(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    OIVVN_FUZZ_CHECK(adaptor.getData(level, box, pointer) == 1);
    OIVVN_FUZZ_CHECK(pointer == buffer.data());
    if (!valid || !delivers(format) || !adaptor.isOpen()) {
        OIVVN_FUZZ_CHECK(untouched(buffer.bytes()));
    }
}

void runAdaptor(const FuzzFileInput& input, FuzzControl& control) {
    // Declared before the adaptors, so it is destroyed after them and the file is removed only
    // when they are gone.
    TemporaryFile file;
    const bool written = file.write(input.file, input.fileSize, input.minimumSize);
    OIVVN_FUZZ_CHECK(written && "the adaptor's temporary file could not be written");
    if (!written) {
        return;
    }
    AdaptorProbe adaptor;
    adaptor.setBVXFileName(file.name().c_str());
    SbBox3f box(0, 0, 0, 0, 0, 0);
    // Preset to values that the checks below do not expect from an opened file, so it shows
    // whether getDataChar() wrote them. If the file does not open they must come back unchanged.
    SoVolumeData::DataType type = SoVolumeData::UNSIGNED_INT32;
    SbVec3s dim(-7, -7, -7);
    adaptor.getDataChar(box, type, dim);
    if (!adaptor.isOpen()) {
        OIVVN_FUZZ_CHECK(type == SoVolumeData::UNSIGNED_INT32);
        OIVVN_FUZZ_CHECK(dim == SbVec3s(-7, -7, -7));
    } else {
        const int format = adaptor.info().m_sampleFormat;
        // The data type is compared only for formats the adaptor delivers; the box below is the
        // same for all of them.
        if (delivers(format)) {
            const SoVolumeData::DataType expected =
                format == SAMPLE_INT8    ? SoVolumeData::SIGNED_BYTE
                : format == SAMPLE_INT16 ? SoVolumeData::SIGNED_SHORT
                                         : SoVolumeData::FLOAT;
            OIVVN_FUZZ_CHECK(type == expected);
        }
        OIVVN_FUZZ_CHECK(box == SbBox3f(-1, -1, -1, 1, 1, 1));
    }
    // From here on the calls are made whether or not the file opened, and those that return a
    // status must still report 1.
    SbVec3s tile;
    OIVVN_FUZZ_CHECK(adaptor.getTileSize(tile) == 1 && tile == SbVec3s(64, 64, 64));
    double min = 0, max = 0;
    int64_t imin = 0, imax = 0;
    OIVVN_FUZZ_CHECK(adaptor.getMinMax(min, max) == 1);
    OIVVN_FUZZ_CHECK(adaptor.getMinMax(imin, imax) == 1);
    adaptor.getFileMinMax(min, max);
    SbVec3d origin, first, second, vertical;
    adaptor.getSpan(origin, first, second, vertical);
    std::vector<int> along0, along1;
    adaptor.getAnnotation(along0, along1);
    // One annotation value per position on the axis. A negative size in the info counts as 0 and
    // must give an empty list.
    OIVVN_FUZZ_CHECK(along0.size() ==
                     static_cast<std::size_t>(std::max(0, adaptor.info().m_size[0])));
    OIVVN_FUZZ_CHECK(along1.size() ==
                     static_cast<std::size_t>(std::max(0, adaptor.info().m_size[1])));

    readTiles(adaptor, control, 3);
    getData(adaptor, control);

    // A copy has a reader of its own: it opens the file for itself, and the two never free
    // each other's state.
    AdaptorProbe copy(adaptor);
    copy.getDataChar(box, type, dim);
    readTiles(copy, control, 1);
    // Unlike the copy, this one gets no getDataChar() call, so readTiles() meets the reader just
    // as assignment leaves it.
    AdaptorProbe assigned;
    assigned = adaptor;
    readTiles(assigned, control, 1);
}

} // namespace

int fuzzSeismicReader(const std::uint8_t* data, std::size_t size) {
    FuzzFileInput input(data, size);
    vvMemoryFile file;
    // The view may be longer than the bytes supplied: minimumSize brings back the trailing zeros
    // that were cut from a seed.
    file.setView(input.file, input.fileSize, input.minimumSize);
    {
        vvBrickedSeismicReader reader(&file);
        vvBrickedSeismicInfo info;
        // Flag 1 chooses the layout. It must be kept by the reader even when the open fails, as
        // the check below asks.
        const bool traceOrder = (input.flags & 1) != 0;
        const bool opened = reader.open(FILE_NAME, &info, traceOrder);
        OIVVN_FUZZ_CHECK(opened == reader.m_isOpen);
        OIVVN_FUZZ_CHECK(reader.m_traceOrder == traceOrder);
        if (!opened) {
            // A reader that failed to open has no levels and must refuse each request without
            // writing to the destination, here the 4 bytes of one float sample.
            OIVVN_FUZZ_CHECK(reader.getLevelCount() == 0);
            OIVVN_FUZZ_CHECK(!reader.setLevel(0));
            float lo = 0, hi = 0;
            unsigned bins[256];
            OIVVN_FUZZ_CHECK(!reader.getHistogram(&lo, &hi, bins));
            const int origin[3] = {0, 0, 0}, one[3] = {1, 1, 1};
            std::vector<std::uint8_t> dest(4, CANARY);
            OIVVN_FUZZ_CHECK(!reader.readSubVolumeFloat(origin, one, dest.data()));
            OIVVN_FUZZ_CHECK(untouched(dest));
        } else {
            ReaderRun run(reader, input.control);
            run.run();
        }
        // Called after a failed open as well; either way the reader and the memory file under it
        // must end up closed.
        reader.close();
        OIVVN_FUZZ_CHECK(!reader.m_isOpen && !file.isOpen());
    }
    // Flag 2 runs the adaptor too, even if the reader refused the file. It continues with the
    // control bytes that ReaderRun left over.
    if (input.flags & 2) {
        runAdaptor(input, input.control);
    }
    return 0;
}

} // namespace oivvnfuzz
