#include "OivVolumeNodes/vv/vvBrickStore.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvByteOrder.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvReadPlan.h"
#include "OivVolumeNodes/vv/vvRounding.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace {

constexpr std::uint64_t MAX_TRANSFER = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t ENTRY_BYTES = vvFilePosition::SIZE;

// Stands in for the buffer of a zero-length transfer, so the file never sees a null pointer.
std::uint8_t g_emptyBuffer[1];

// True when [position, position + length) lies inside a file of fileSize bytes.
bool fitsInFile(std::uint64_t position, std::uint64_t length, std::uint64_t fileSize) {
    return position <= fileSize && length <= fileSize - position;
}

// Every sample receives the fill value in the sample width, in the file's byte order, so a
// constant brick is indistinguishable from a payload of the same value.
void fillSamples(void* dest, std::uint32_t count, int bytesPerSample, float fillValue) {
    auto* out = static_cast<std::uint8_t*>(dest);
    if (bytesPerSample == 1) {
        const int code = vvRoundToCode(fillValue, -128, 127);
        std::memset(out, static_cast<std::uint8_t>(code & 0xFF), count);
    } else if (bytesPerSample == 2) {
        const int code = vvRoundToCode(fillValue, -32768, 32767);
        std::uint8_t pattern[2];
        vvByteOrder::putU16(pattern, static_cast<std::uint16_t>(code & 0xFFFF));
        for (std::uint32_t i = 0; i < count; ++i) {
            std::memcpy(out + 2 * static_cast<std::size_t>(i), pattern, 2);
        }
    } else {
        std::uint8_t pattern[4];
        vvByteOrder::putF32(pattern, fillValue);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::memcpy(out + 4 * static_cast<std::size_t>(i), pattern, 4);
        }
    }
}

vvFilePosition entryAt(const std::uint8_t* directory, int count, std::int64_t index) {
    vvFilePosition entry;
    if (directory && index >= 0 && index < count) {
        entry.decode(directory + static_cast<std::size_t>(index) * ENTRY_BYTES);
    }
    return entry;
}

void setEntryAt(std::uint8_t* directory, int count, std::int64_t index,
                const vvFilePosition& entry) {
    if (directory && index >= 0 && index < count) {
        entry.encode(directory + static_cast<std::size_t>(index) * ENTRY_BYTES);
    }
}

std::uint64_t directoryBytes(int count) {
    return static_cast<std::uint64_t>(count) * ENTRY_BYTES;
}

// The level geometry of the sizes, when its directories can each be moved in one 32-bit
// transfer.
bool buildGeometryWithinTransferLimit(const std::int32_t size[3], vvLevelGeometry* levels) {
    return levels->build(size) && directoryBytes(levels->brickCount()) <= MAX_TRANSFER &&
           directoryBytes(levels->maskCount()) <= MAX_TRANSFER;
}

std::uint8_t* allocateZeroed(std::uint64_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    auto* p = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)];
    if (p) {
        std::memset(p, 0, static_cast<std::size_t>(bytes));
    }
    return p;
}

// Reads a record whole at its position; the record changes only when the read succeeds.
template <class Record>
bool readRecordAt(vvFile* file, const vvFilePosition& position, Record* record) {
    std::uint8_t bytes[Record::SIZE];
    if (!file->readAt(position.value(), Record::SIZE, bytes)) {
        return false;
    }
    record->decode(bytes);
    return true;
}

// Writes a record whole at its position, with the status a record write sets: 0 and
// STATUS_WRITE_FAILED when it fails, else its size. Position 0 is the file header's place,
// never another record's.
template <class Record>
int writeRecordAt(vvFile* file, const vvFilePosition& position, const Record& record,
                  std::int32_t* status) {
    *status = vvBrickStore::STATUS_WRITE_FAILED;
    if (!file || position.isZero()) {
        return 0;
    }
    std::uint8_t bytes[Record::SIZE];
    record.encode(bytes);
    if (!file->writeAt(position.value(), Record::SIZE, bytes)) {
        return 0;
    }
    *status = vvBrickStore::STATUS_OK;
    return static_cast<int>(Record::SIZE);
}

// Calls copy(stored, described) for every field that the info header and the description
// record share, the header's field first: open copies one way, create the other.
template <class Header, class Info, class Copy>
void forEachSurveyField(Header& header, Info& info, Copy copy) {
    copy(header.sampleFormat, info.m_sampleFormat);
    copy(header.coordinateUnit, info.m_coordinateUnit);
    for (int a = 0; a < 3; ++a) {
        copy(header.size[a], info.m_size[a]);
        copy(header.start[a], info.m_start[a]);
        copy(header.increment[a], info.m_increment[a]);
    }
    for (int k = 0; k < 4; ++k) {
        copy(header.cornerAnnotation0[k], info.m_cornerAnnotation0[k]);
        copy(header.cornerAnnotation1[k], info.m_cornerAnnotation1[k]);
        copy(header.cornerX[k], info.m_cornerX[k]);
        copy(header.cornerY[k], info.m_cornerY[k]);
    }
}

std::shared_ptr<vvFile> makeOwnFile() {
    try {
        return std::make_shared<vvFile>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

struct vvBrickStore::OpenFile {
    std::shared_ptr<vvFile> file; // a caller's file is held without being owned
    bool own = false;
    // A caller's file may read only through its one file pointer: one read at a time.
    std::mutex positionLock;
};

vvBrickStore::vvBrickStore(vvFile* file)
    : m_levelCount(0), m_fillValue(0.0f), m_file(file), m_ownsFile(false), m_givenFile(file),
      m_status(STATUS_OK), m_bytesPerSample(0), m_maskDirectoryUnread(false) {
    if (!m_file) {
        m_ownFile = makeOwnFile();
        m_file = m_ownFile.get();
        m_ownsFile = m_file != nullptr;
    }
}

vvBrickStore::~vvBrickStore() {
    close();
}

int vvBrickStore::sampleFormatSize(int code) {
    // A code that names no format counts one byte, as the format says; open refuses it.
    const int bytes = vvSampleFormatBytes(code);
    return bytes != 0 ? bytes : 1;
}

std::int64_t vvBrickStore::brickIndex(int bx, int by, int bz, int slot) const {
    return m_levels.brickIndex(bx, by, bz, slot);
}

std::int64_t vvBrickStore::maskIndex(int bx, int by, int slot) const {
    return m_levels.maskIndex(bx, by, slot);
}

vvFilePosition vvBrickStore::brickEntry(std::int64_t index) const {
    return entryAt(m_brickDirectory.get(), m_levels.brickCount(), index);
}

vvFilePosition vvBrickStore::maskEntry(std::int64_t index) const {
    return entryAt(m_maskDirectory.get(), m_levels.maskCount(), index);
}

int vvBrickStore::levelBricks(int level, int axis) const {
    return m_levels.slotBricks(slotOf(level), axis);
}

int vvBrickStore::slotOf(int level) const {
    // m_levelCount is public; never let it lead outside the tables actually built.
    const std::int64_t slot = static_cast<std::int64_t>(m_levelCount) - 1 - level;
    if (slot < 0 || slot >= m_levelCount || slot >= m_levels.levelCount()) {
        return -1;
    }
    return static_cast<int>(slot);
}

bool vvBrickStore::isFileOpen() const {
    return m_file && m_file->isOpen();
}

void vvBrickStore::discardGeometry() {
    m_levels.clear();
    m_levelCount = 0;
    m_brickDirectory.reset();
    m_maskDirectory.reset();
}

bool vvBrickStore::installGeometry(const vvLevelGeometry& levels) {
    discardGeometry();
    const std::uint64_t brickBytes = directoryBytes(levels.brickCount());
    const std::uint64_t maskBytes = directoryBytes(levels.maskCount());
    if (brickBytes > MAX_TRANSFER || maskBytes > MAX_TRANSFER) {
        return false;
    }
    std::unique_ptr<std::uint8_t[]> bricks(allocateZeroed(brickBytes));
    std::unique_ptr<std::uint8_t[]> masks(allocateZeroed(maskBytes));
    if ((brickBytes != 0 && !bricks) || (maskBytes != 0 && !masks)) {
        return false;
    }
    m_levels = levels;
    m_levelCount = levels.levelCount();
    m_brickDirectory = std::move(bricks);
    m_maskDirectory = std::move(masks);
    return true;
}

// ---------------------------------------------------------------------------------------
// Read side

bool vvBrickStore::open(const char* fileName, vvBrickedSeismicInfo* info) {
    clearReason();
    if (!info) {
        return false;
    }
    close();
    m_endPosition = vvFilePosition();
    discardGeometry();
    m_maskDirectoryUnread = false;

    if (!m_file || !m_file->open(fileName, true, true)) {
        refuse(STATUS_OPEN_FAILED, "cannot open the file", "");
        return false;
    }
    const std::uint64_t fileSize = m_file->size();
    vvLevelGeometry levels;
    if (!readFileHeader(fileSize) || !checkMagic() || !checkVersion() ||
        !checkRequiredPositions() || !readInfoHeader(info, fileSize) || !checkSampleFormat() ||
        !askForRecords(fileSize) || !readHistogram(info, fileSize) || !checkSizes(&levels) ||
        !checkFileBacksDirectories(levels, fileSize) || !loadDirectories(levels, fileSize)) {
        return failOpen();
    }
    // Without it (out of memory) the store reads alone.
    try {
        m_openFile = std::make_shared<OpenFile>();
        // The aliasing form holds a caller's file without owning it.
        m_openFile->file =
            m_ownsFile ? m_ownFile : std::shared_ptr<vvFile>(std::shared_ptr<void>(), m_file);
        m_openFile->own = m_ownsFile;
    } catch (const std::bad_alloc&) {
        m_openFile.reset();
    }
    return true;
}

bool vvBrickStore::openSharing(const vvBrickStore& other) {
    if (&other == this) {
        return m_openFile != nullptr;
    }
    clearReason();
    close();
    m_endPosition = vvFilePosition();
    discardGeometry();
    m_maskDirectoryUnread = false;
    // A copy, taken before anything else: `other` may close meanwhile, the file stays.
    const std::shared_ptr<OpenFile> shared = other.m_openFile;
    if (!shared || !other.isFileOpen()) {
        return refuse(STATUS_OPEN_FAILED, "no file open for reading to share", "");
    }
    if (!installGeometry(other.m_levels)) {
        discardGeometry();
        return refuse(STATUS_OPEN_FAILED, "out of memory for the directories", "");
    }
    std::memcpy(m_brickDirectory.get() ? m_brickDirectory.get() : g_emptyBuffer,
                other.m_brickDirectory.get() ? other.m_brickDirectory.get() : g_emptyBuffer,
                static_cast<std::size_t>(directoryBytes(m_levels.brickCount())));
    std::memcpy(m_maskDirectory.get() ? m_maskDirectory.get() : g_emptyBuffer,
                other.m_maskDirectory.get() ? other.m_maskDirectory.get() : g_emptyBuffer,
                static_cast<std::size_t>(directoryBytes(m_levels.maskCount())));
    m_header = other.m_header;
    m_infoHeader = other.m_infoHeader;
    m_histogram = other.m_histogram;
    m_levelCount = other.m_levelCount;
    m_fillValue = other.m_fillValue;
    m_bytesPerSample = other.m_bytesPerSample;
    m_maskDirectoryUnread = other.m_maskDirectoryUnread;
    m_openFile = shared;
    m_file = shared->file.get();
    m_ownsFile = shared->own;
    m_status = STATUS_OK;
    return true;
}

void vvBrickStore::clearReason() {
    m_reason.clear();
    m_reasonKind.clear();
    m_reasonPlace.clear();
}

bool vvBrickStore::refuse(int status, const char* kind, std::string place) {
    // A URL that failed to open or read says why (the network's answer, naming the object).
    const std::string remote = vvFile::remoteFailure();
    if (!remote.empty() && (status == STATUS_OPEN_FAILED || status == STATUS_READ_FAILED)) {
        place = place.empty() ? remote : place + " (" + remote + ")";
    }
    m_status = status;
    m_reasonKind = kind;
    m_reasonPlace = std::move(place);
    m_reason = m_reasonPlace.empty() ? m_reasonKind : m_reasonKind + ": " + m_reasonPlace;
    return false;
}

namespace {

std::string text(std::uint64_t n) {
    return std::to_string(n);
}

std::string sizesText(const std::int32_t size[3]) {
    return std::to_string(size[0]) + " x " + std::to_string(size[1]) + " x " +
           std::to_string(size[2]);
}

// Where a record that does not fit lies: "N bytes at P in a file of S bytes".
std::string pastTheEnd(std::uint64_t position, std::uint64_t length, std::uint64_t fileSize) {
    return text(length) + " bytes at " + text(position) + " in a file of " + text(fileSize) +
           " bytes";
}

} // namespace

bool vvBrickStore::readFileHeader(std::uint64_t fileSize) {
    m_status = STATUS_READ_FAILED;
    std::uint8_t bytes[vvFileHeader::SIZE];
    if (!m_file->seekToBegin() || !m_file->read(vvFileHeader::SIZE, bytes)) {
        if (fileSize < vvFileHeader::SIZE) {
            return refuse(STATUS_READ_FAILED, "not a bricked volume file",
                          "shorter than the " + text(vvFileHeader::SIZE) + "-byte file header (" +
                              text(fileSize) + " bytes)");
        }
        return refuse(STATUS_READ_FAILED, "cannot read the file header", "");
    }
    m_header.decode(bytes);
    m_status = STATUS_OK;
    return true;
}

bool vvBrickStore::checkMagic() {
    if (m_header.hasValidMagic()) {
        return true;
    }
    return refuse(STATUS_BAD_FILE, "not a bricked volume file", "no \"VBS\" magic at its start");
}

bool vvBrickStore::checkVersion() {
    const std::string found = "version " + std::to_string(m_header.version);
    if (m_header.version > vvFileHeader::CURRENT_VERSION) {
        return refuse(STATUS_BAD_VERSION, "unsupported version",
                      found + " (only version 1 exists)");
    }
    if (m_header.version == 0) {
        return refuse(STATUS_NO_VERSION, "unsupported version", found + " (only version 1 exists)");
    }
    return true;
}

bool vvBrickStore::checkRequiredPositions() {
    // The format gives these no status of their own; refused as a file that is not sound.
    if (m_header.infoHeaderPosition.isZero()) {
        return refuse(STATUS_BAD_FILE, "no info header", "its position is 0");
    }
    if (m_header.brickDirectoryPosition.isZero()) {
        return refuse(STATUS_BAD_FILE, "no brick directory", "its position is 0");
    }
    return true;
}

bool vvBrickStore::readInfoHeader(vvBrickedSeismicInfo* info, std::uint64_t fileSize) {
    m_status = STATUS_READ_FAILED;
    const vvFilePosition& at = m_header.infoHeaderPosition;
    if (!fitsInFile(at.value(), vvInfoHeader::SIZE, fileSize)) {
        return refuse(STATUS_READ_FAILED, "info header past the end of the file",
                      pastTheEnd(at.value(), vvInfoHeader::SIZE, fileSize));
    }
    if (!readRecordAt(m_file, at, &m_infoHeader)) {
        return refuse(STATUS_READ_FAILED, "cannot read the info header", "at " + text(at.value()));
    }
    m_status = STATUS_OK;

    m_bytesPerSample = sampleFormatSize(m_infoHeader.sampleFormat);
    forEachSurveyField(m_infoHeader, *info,
                       [](const auto& stored, auto& described) { described = stored; });
    return true;
}

bool vvBrickStore::checkSampleFormat() {
    // A code that names no format has no width: reads would each have to guess one.
    if (vvSampleFormatIsNamed(m_infoHeader.sampleFormat)) {
        return true;
    }
    return refuse(STATUS_BAD_FILE, "unknown sample format",
                  "code " + std::to_string(m_infoHeader.sampleFormat) +
                      " names no format (codes 0 to 7 do)");
}

// The histogram and both directories asked for at once before they are read one by one: a
// remote file fetches them side by side (one round trip), a local one gets the advice.
// Advice only: the checks that follow judge the records as before.
bool vvBrickStore::askForRecords(std::uint64_t fileSize) {
    try {
        vvReadPlan plan;
        const auto add = [&](const vvFilePosition& at, std::uint64_t length) {
            if (!at.isZero() && length != 0 && fitsInFile(at.value(), length, fileSize)) {
                plan.add(at.value(), length);
            }
        };
        add(m_header.histogramPosition, vvHistogramRecord::SIZE);
        vvLevelGeometry levels;
        const std::int32_t* size = m_infoHeader.size;
        if (size[0] >= 0 && size[1] >= 0 && size[2] >= 0 &&
            buildGeometryWithinTransferLimit(size, &levels)) {
            add(m_header.brickDirectoryPosition, directoryBytes(levels.brickCount()));
            add(m_header.traceMaskDirectoryPosition, directoryBytes(levels.maskCount()));
        }
        plan.finish(); // handed over sorted and merged, as every plan is
        if (!plan.empty()) {
            m_file->prefetch(plan.ranges(), plan.count());
        }
    } catch (const std::bad_alloc&) {
        // No memory for the plan: the records are read without the advice.
    }
    return true;
}

bool vvBrickStore::readHistogram(vvBrickedSeismicInfo* info, std::uint64_t fileSize) {
    // A file written without a histogram has position 0; reading there would take the file
    // header's bytes for a value range, so such a file has the range 0 ... 0.
    if (m_header.histogramPosition.isZero()) {
        m_histogram.reset();
    } else {
        m_status = STATUS_READ_FAILED;
        const vvFilePosition& at = m_header.histogramPosition;
        if (!fitsInFile(at.value(), vvHistogramRecord::SIZE, fileSize)) {
            return refuse(STATUS_READ_FAILED, "histogram record past the end of the file",
                          pastTheEnd(at.value(), vvHistogramRecord::SIZE, fileSize));
        }
        if (!readRecordAt(m_file, at, &m_histogram)) {
            return refuse(STATUS_READ_FAILED, "cannot read the histogram record",
                          "at " + text(at.value()));
        }
        m_status = STATUS_OK;
    }
    info->m_maxValue = m_histogram.maxValue;
    info->m_minValue = m_histogram.minValue;
    return true;
}

bool vvBrickStore::checkSizes(vvLevelGeometry* levels) {
    const std::int32_t* size = m_infoHeader.size;
    if (size[0] < 0 || size[1] < 0 || size[2] < 0) {
        return refuse(STATUS_BAD_FILE, "negative volume size", sizesText(size));
    }
    // Sizes come from the file: refuse any whose directories could not be held before
    // allocating anything for them.
    if (!buildGeometryWithinTransferLimit(size, levels)) {
        return refuse(STATUS_BAD_FILE, "volume too large",
                      "the directories of " + sizesText(size) +
                          " samples would not fit the format");
    }
    return true;
}

bool vvBrickStore::checkFileBacksDirectories(const vvLevelGeometry& levels,
                                             std::uint64_t fileSize) {
    const std::uint64_t brickBytes = directoryBytes(levels.brickCount());
    const std::uint64_t bricksAt = m_header.brickDirectoryPosition.value();
    if (!fitsInFile(bricksAt, brickBytes, fileSize)) {
        return refuse(STATUS_BAD_FILE, "brick directory past the end of the file",
                      pastTheEnd(bricksAt, brickBytes, fileSize));
    }
    // The sizes must be backed by the file. With samples on every axis the brick directory,
    // which has to fit, bounds them and the mask directory. A volume with an empty axis has
    // no bricks, so its other sizes (callers size per-trace tables by them) and its mask
    // directory (allocated on loading) are held to the same measure: each would have to fit
    // the file as a directory of 8-byte entries.
    bool backed = directoryBytes(levels.maskCount()) <= fileSize;
    for (int a = 0; a < 3; ++a) {
        backed = backed && directoryBytes(levels.levelBricks(0, a)) <= fileSize;
    }
    if (!backed) {
        return refuse(STATUS_BAD_FILE, "volume larger than the file can hold",
                      sizesText(m_infoHeader.size) + " samples in a file of " + text(fileSize) +
                          " bytes");
    }
    return true;
}

bool vvBrickStore::loadDirectories(const vvLevelGeometry& levels, std::uint64_t fileSize) {
    const std::uint64_t brickBytes = directoryBytes(levels.brickCount());
    const std::uint64_t maskBytes = directoryBytes(levels.maskCount());
    if (!installGeometry(levels)) {
        // The checks already passed: out of memory.
        return refuse(STATUS_READ_FAILED, "out of memory for the directories",
                      text(brickBytes + maskBytes) + " bytes");
    }
    if (brickBytes != 0 &&
        !m_file->readAt(m_header.brickDirectoryPosition.value(),
                        static_cast<std::uint32_t>(brickBytes), m_brickDirectory.get())) {
        return refuse(STATUS_READ_FAILED, "cannot read the brick directory",
                      "" + text(brickBytes) + " bytes at " +
                          text(m_header.brickDirectoryPosition.value()));
    }

    // Masks are optional: a directory that is absent, does not fit or cannot be read leaves
    // every tile absent. One that fits but did not read may hold any tile, so holdsMaskTile
    // then answers yes for every column: a read that needs a tile fails rather than find
    // nothing.
    const vvFilePosition& maskPosition = m_header.traceMaskDirectoryPosition;
    if (!maskPosition.isZero() && maskBytes != 0 &&
        fitsInFile(maskPosition.value(), maskBytes, fileSize)) {
        if (!m_file->readAt(maskPosition.value(), static_cast<std::uint32_t>(maskBytes),
                            m_maskDirectory.get())) {
            std::memset(m_maskDirectory.get(), 0, static_cast<std::size_t>(maskBytes));
            m_maskDirectoryUnread = true;
        }
    }
    // The view lives as long as the file stays open; without one, reads stay positional.
    if (m_ownsFile)
        m_file->mapView();
    return true;
}

bool vvBrickStore::failOpen() {
    close();
    m_endPosition = vvFilePosition();
    discardGeometry();
    return false;
}

void vvBrickStore::close() {
    if (m_file && m_file->isWritable()) {
        writeDirectories();
        writeHeader();
    }
    // Stores that share the file go on reading it: the last of them closes it.
    const bool othersRead = m_openFile && m_openFile.use_count() > 1;
    if (m_file && !othersRead) {
        m_file->close();
    }
    if (m_openFile) {
        m_openFile.reset();
        if (othersRead && m_ownsFile && m_file == m_ownFile.get()) {
            m_ownFile = makeOwnFile(); // the open one is theirs now
        }
        m_file = m_givenFile ? m_givenFile : m_ownFile.get();
        m_ownsFile = !m_givenFile && m_file != nullptr;
    }
    m_endPosition = vvFilePosition();
}

bool vvBrickStore::readBrick(int bx, int by, int bz, int level, void* dest, int part) {
    if (part >= BLOCKS_PER_BRICK || !dest) {
        return false;
    }
    const int slot = slotOf(level);
    if (slot < 0 || !isFileOpen()) {
        return false;
    }
    const vvFilePosition entry = brickEntry(m_levels.brickIndex(bx, by, bz, slot));
    if (entry.isZero()) {
        return false;
    }
    const bool whole = part < 0;
    if (entry.isConstantMarker()) {
        fillSamples(dest, whole ? BRICK_SAMPLES : BLOCK_SAMPLES, m_bytesPerSample, m_fillValue);
        return true;
    }
    const std::uint32_t blockBytes = static_cast<std::uint32_t>(m_bytesPerSample) * BLOCK_SAMPLES;
    const std::uint32_t size = whole ? blockBytes * BLOCKS_PER_BRICK : blockBytes;
    const std::uint64_t offset = whole ? 0 : static_cast<std::uint64_t>(part) * blockBytes;
    if (entry.value() > std::numeric_limits<std::uint64_t>::max() - offset) {
        return false;
    }
    return readStored(entry.value() + offset, size, dest);
}

const unsigned char* vvBrickStore::brickView(int bx, int by, int bz, int level) const {
    const int slot = slotOf(level);
    if (slot < 0 || !m_ownsFile || !m_file || !m_file->hasView()) {
        return nullptr;
    }
    const vvFilePosition entry = brickEntry(m_levels.brickIndex(bx, by, bz, slot));
    if (entry.isZero() || entry.isConstantMarker()) {
        return nullptr;
    }
    return m_file->viewAt(entry.value(),
                          static_cast<std::uint64_t>(m_bytesPerSample) * BRICK_SAMPLES);
}

bool vvBrickStore::brickBytes(int bx, int by, int bz, int level, vvByteRange* range) const {
    const int slot = slotOf(level);
    if (slot < 0 || !range) {
        return false;
    }
    const vvFilePosition entry = brickEntry(m_levels.brickIndex(bx, by, bz, slot));
    const std::uint64_t size = static_cast<std::uint64_t>(m_bytesPerSample) * BRICK_SAMPLES;
    if (entry.isZero() || entry.isConstantMarker() ||
        entry.value() > std::numeric_limits<std::uint64_t>::max() - size) {
        return false;
    }
    *range = {entry.value(), size};
    return true;
}

bool vvBrickStore::maskTileBytes(int bx, int by, int level, vvByteRange* range) const {
    const int slot = slotOf(level);
    if (slot < 0 || !range) {
        return false;
    }
    const vvFilePosition entry = maskEntry(m_levels.maskIndex(bx, by, slot));
    if (entry.isZero() ||
        entry.value() > std::numeric_limits<std::uint64_t>::max() - MASK_TILE_BYTES) {
        return false;
    }
    *range = {entry.value(), MASK_TILE_BYTES};
    return true;
}

bool vvBrickStore::runOnView(void (*fn)(void*), void* context) const {
    if (!m_file) {
        fn(context);
        return true;
    }
    return m_file->runOnView(fn, context);
}

namespace {

struct ViewCopy {
    const unsigned char* from;
    void* to;
    std::size_t size;
};

void copyFromView(void* context) {
    const auto* copy = static_cast<const ViewCopy*>(context);
    std::memcpy(copy->to, copy->from, copy->size);
}

} // namespace

bool vvBrickStore::readStored(std::uint64_t position, std::uint32_t size, void* dest) {
    const unsigned char* view = m_ownsFile ? m_file->viewAt(position, size) : nullptr;
    if (!view) {
        // Stores that share the file may read it on other threads at this moment.
        if (m_ownsFile) {
            return m_file->readShared(position, size, dest);
        }
        if (m_openFile) {
            const std::lock_guard<std::mutex> lock(m_openFile->positionLock);
            return m_file->readAt(position, size, dest);
        }
        return m_file->readAt(position, size, dest);
    }
    // The view has no read-around: more than a page is asked for as one range, or each of
    // its pages would be a fault and a disk read of its own.
    constexpr std::uint32_t PAGE_BYTES = 4096;
    if (size > PAGE_BYTES) {
        const vvByteRange range{position, size};
        m_file->prefetch(&range, 1);
    }
    ViewCopy copy{view, dest, size};
    return m_file->runOnView(copyFromView, &copy);
}

bool vvBrickStore::readTraceMaskTile(int bx, int by, int level, unsigned char* dest, int part) {
    if (part >= BLOCKS_PER_BRICK || !dest) {
        return false;
    }
    const int slot = slotOf(level);
    if (slot < 0 || !isFileOpen()) {
        return false;
    }
    const vvFilePosition entry = maskEntry(m_levels.maskIndex(bx, by, slot));
    if (entry.isZero()) {
        return false;
    }
    const bool whole = part < 0;
    const std::uint64_t offset = whole ? 0 : static_cast<std::uint64_t>(part) * MASK_BLOCK_BYTES;
    if (entry.value() > std::numeric_limits<std::uint64_t>::max() - offset) {
        return false;
    }
    return readStored(entry.value() + offset, whole ? MASK_TILE_BYTES : MASK_BLOCK_BYTES, dest);
}

bool vvBrickStore::holdsBrick(int bx, int by, int bz, int level) const {
    const int slot = slotOf(level);
    return slot >= 0 && !brickEntry(m_levels.brickIndex(bx, by, bz, slot)).isZero();
}

bool vvBrickStore::holdsMaskTile(int bx, int by, int level) const {
    const int slot = slotOf(level);
    if (slot < 0) {
        return false;
    }
    const std::int64_t index = m_levels.maskIndex(bx, by, slot);
    if (m_maskDirectoryUnread) {
        return index >= 0 && index < m_levels.maskCount();
    }
    return !maskEntry(index).isZero();
}

bool vvBrickStore::getHistogram(float* maxValue, float* minValue, unsigned int bins[256]) {
    if (m_header.histogramPosition.isZero() || !m_file) {
        return false;
    }
    std::uint8_t bytes[vvHistogramRecord::SIZE];
    if (!readStored(m_header.histogramPosition.value(), vvHistogramRecord::SIZE, bytes)) {
        return false;
    }
    m_histogram.decode(bytes);
    if (maxValue) {
        *maxValue = m_histogram.maxValue;
    }
    if (minValue) {
        *minValue = m_histogram.minValue;
    }
    if (bins) {
        for (int i = 0; i < vvHistogramRecord::BIN_COUNT; ++i) {
            bins[i] = m_histogram.bins[i];
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Write side

bool vvBrickStore::create(const char* fileName, const vvBrickedSeismicInfo* info) {
    m_status = STATUS_OK;
    clearReason();
    close();
    m_endPosition = vvFilePosition();
    // The previous file's tables must not leak into the new file if create fails halfway.
    discardGeometry();
    m_maskDirectoryUnread = false;
    if (!info) {
        return false;
    }
    // Sizes whose directories could not be held are refused before anything is created.
    vvLevelGeometry levels;
    if (!buildGeometryWithinTransferLimit(info->m_size, &levels)) {
        m_status = STATUS_BAD_FILE;
        return false;
    }
    if (!m_file || !m_file->create(fileName, true)) {
        m_status = STATUS_BAD_FILE;
        return false;
    }

    m_header.reset();
    m_header.version = vvFileHeader::CURRENT_VERSION;
    if (writeHeader() == 0) {
        return failCreate();
    }
    m_endPosition = vvFilePosition(0, vvFileHeader::SIZE);
    m_header.infoHeaderPosition = m_endPosition;

    // The reserved floats keep what the record holds; the value range reaches the file only
    // through setHistogram.
    // (The format code and the unit keep their low byte.)
    forEachSurveyField(m_infoHeader, *info, [](auto& stored, const auto& described) {
        stored = static_cast<std::remove_reference_t<decltype(stored)>>(described);
    });
    // From the stored code, so that a reader of this file agrees on the brick size.
    m_bytesPerSample = sampleFormatSize(m_infoHeader.sampleFormat);

    const int written = writeInfoHeader();
    m_endPosition.add(static_cast<std::uint32_t>(written));
    if (written == 0) {
        return failCreate();
    }
    if (writeHeader() == 0) {
        return failCreate();
    }
    if (!installGeometry(levels)) {
        m_status = STATUS_WRITE_FAILED; // out of memory
        return failCreate();
    }
    writeDirectories(); // a failure shows only in m_status
    m_file->seekToEnd();
    return true;
}

bool vvBrickStore::failCreate() {
    close();
    m_endPosition = vvFilePosition();
    m_status = STATUS_WRITE_FAILED; // the write that failed, not the clean-up in close()
    return false;
}

int vvBrickStore::writeHeader() {
    m_status = STATUS_WRITE_FAILED;
    std::uint8_t bytes[vvFileHeader::SIZE];
    m_header.encode(bytes);
    if (!m_file || !m_file->seekToBegin() || !m_file->write(vvFileHeader::SIZE, bytes)) {
        return 0;
    }
    m_status = STATUS_OK;
    return static_cast<int>(vvFileHeader::SIZE);
}

int vvBrickStore::writeInfoHeader() {
    return writeRecordAt(m_file, m_header.infoHeaderPosition, m_infoHeader, &m_status);
}

int vvBrickStore::writeHistogramRecord() {
    return writeRecordAt(m_file, m_header.histogramPosition, m_histogram, &m_status);
}

bool vvBrickStore::writeDirectories() {
    m_status = STATUS_WRITE_FAILED;
    if (!m_file) {
        return false;
    }
    // Counts are bounded by installGeometry, so each directory is one 32-bit transfer.
    const auto brickBytes = static_cast<std::uint32_t>(directoryBytes(m_levels.brickCount()));
    const auto maskBytes = static_cast<std::uint32_t>(directoryBytes(m_levels.maskCount()));
    const void* brickData = m_brickDirectory ? m_brickDirectory.get() : g_emptyBuffer;
    const void* maskData = m_maskDirectory ? m_maskDirectory.get() : g_emptyBuffer;

    // A directory whose first write fails gives its place back, so that a later append does
    // not land where the directory was meant to go.
    const bool brickAppended = m_header.brickDirectoryPosition.isZero();
    if (brickAppended) {
        m_header.brickDirectoryPosition = m_endPosition;
    }
    if (!m_file->writeAt(m_header.brickDirectoryPosition.value(), brickBytes, brickData)) {
        if (brickAppended) {
            m_header.brickDirectoryPosition = vvFilePosition();
        }
        return false;
    }
    if (brickAppended) {
        m_endPosition.add(brickBytes);
        if (writeHeader() == 0) {
            return false;
        }
    }

    const bool maskAppended = m_header.traceMaskDirectoryPosition.isZero();
    if (maskAppended) {
        m_header.traceMaskDirectoryPosition = m_endPosition;
    }
    if (!m_file->writeAt(m_header.traceMaskDirectoryPosition.value(), maskBytes, maskData)) {
        if (maskAppended) {
            m_header.traceMaskDirectoryPosition = vvFilePosition();
        }
        m_status = STATUS_WRITE_FAILED;
        return false;
    }
    if (maskAppended) {
        m_endPosition.add(maskBytes);
        return writeHeader() != 0;
    }
    m_status = STATUS_OK;
    return true;
}

bool vvBrickStore::writeBrick(int bx, int by, int bz, int level, const void* src) {
    const int slot = slotOf(level);
    if (slot < 0 || !src || !m_file) {
        return false;
    }
    const std::int64_t index = m_levels.brickIndex(bx, by, bz, slot);
    const vvFilePosition entry = brickEntry(index);
    const bool fresh = entry.isZero() || entry.isConstantMarker();
    const vvFilePosition position = fresh ? m_endPosition : entry;
    const std::uint32_t size =
        static_cast<std::uint32_t>(m_bytesPerSample) * static_cast<std::uint32_t>(BRICK_SAMPLES);
    if (!m_file->writeAt(position.value(), size, src)) {
        return false;
    }
    if (fresh) {
        setEntryAt(m_brickDirectory.get(), m_levels.brickCount(), index, position);
        m_endPosition.add(size);
    }
    return true;
}

bool vvBrickStore::markBrickConstant(int bx, int by, int bz, int level) {
    const int slot = slotOf(level);
    if (slot >= 0) {
        setEntryAt(m_brickDirectory.get(), m_levels.brickCount(),
                   m_levels.brickIndex(bx, by, bz, slot), vvFilePosition::constantMarker());
    }
    return true;
}

bool vvBrickStore::writeTraceMaskTile(int bx, int by, int level, const unsigned char* src) {
    const int slot = slotOf(level);
    if (slot < 0 || !src || !m_file) {
        return false;
    }
    const std::int64_t index = m_levels.maskIndex(bx, by, slot);
    const vvFilePosition entry = maskEntry(index);
    const bool fresh = entry.isZero();
    const vvFilePosition position = fresh ? m_endPosition : entry;
    if (!m_file->writeAt(position.value(), MASK_TILE_BYTES, src)) {
        return false;
    }
    if (fresh) {
        setEntryAt(m_maskDirectory.get(), m_levels.maskCount(), index, position);
        m_endPosition.add(MASK_TILE_BYTES);
    }
    return true;
}

bool vvBrickStore::setHistogram(float maxValue, float minValue, const unsigned int bins[256]) {
    if (!bins) {
        return false;
    }
    m_histogram.maxValue = maxValue;
    m_histogram.minValue = minValue;
    for (int i = 0; i < vvHistogramRecord::BIN_COUNT; ++i) {
        m_histogram.bins[i] = bins[i];
    }
    const bool appended = m_header.histogramPosition.isZero();
    if (appended) {
        m_header.histogramPosition = m_endPosition;
    }
    if (writeHistogramRecord() == 0) {
        // Give the place back: a retry appends there again, and no brick is written over it.
        if (appended) {
            m_header.histogramPosition = vvFilePosition();
        }
        return false;
    }
    if (appended) {
        m_endPosition.add(vvHistogramRecord::SIZE);
        return writeHeader() != 0;
    }
    return true;
}
