/*
 * Describes a volume, held in memory or read through a SoVolumeReader, and serves it as
 * equal-sized tiles at several resolution levels. current() settles the characteristics that
 * sizes, levels and tile loads build on. getTile looks in a least-recently-used cache and on a
 * miss loads through loadTileThrough, which asks the reader for a finished tile or picks samples
 * from memory or slices. Buffers come from a pool shared by the nodes. A mutex guards the cache
 * but not the remembered reader answers, so the volume has to be set and first queried before
 * several threads load.
 */
#include <Inventor/actions/SoAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <VolumeViz/elements/SoVolumeDataElement.h>
#include <VolumeViz/nodes/SoVolumeData.h>
#include <VolumeViz/readers/SoVolumeReader.h>

#include "../../Inventor/StandinSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>

SoType SoVolumeData::s_classTypeId;
const SoFieldData* SoVolumeData::s_fieldData = nullptr;

namespace {

std::once_flag g_fieldsOnce;

// Tiles larger than this per axis are refused: a reader's answer sizes an allocation.
const int kMaxTileEdge = 256;
// Coarser levels would not fit a tile's box into 16-bit coordinates anyway.
const int kMaxLevel = 15;
const int kDefaultTileEdge = 64;

// Samples along an axis at a level, rounded up so that a partial step still counts: 100 samples at
// level 3 give (100 + 7) >> 3 = 13, taken at 0, 8 and so on up to 96.
int levelExtent(int dim, int level) {
    return (dim + (1 << level) - 1) >> level;
}

// Rounds up too: 100 samples in tiles of 64 take (100 + 63) / 64 = 2 tiles, the second one partly
// filled.
int tileCount(int levelDim, int edge) {
    return (levelDim + edge - 1) / edge;
}

// Tile buffers that no cache and no holder needs any more wait here for the next tile of
// their size: a renderer that keeps loading tiles then reuses warm memory instead of asking
// the system for fresh pages every time. A buffer is zeroed when it is given back, so that
// the tile loads that a frame waits for find it ready. Shared by all nodes, bounded, never
// destroyed (tiles may be let go during static destruction).
class TilePool {
public:
    static TilePool& instance() {
        static TilePool* pool = new TilePool;
        return *pool;
    }
    // Hands over ownership; the buffer must come back through give. The result is either a zeroed
    // buffer of exactly this size or a new empty one, which the caller has to size and zero.
    std::vector<unsigned char>* take(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::size_t i = m_free.size(); i-- > 0;)
            if (m_free[i]->size() == bytes) {
                std::vector<unsigned char>* buffer = m_free[i];
                // The last entry fills the gap, which avoids shifting the rest.
                m_free[i] = m_free.back();
                m_free.pop_back();
                m_bytes -= bytes;
                return buffer;
            }
        return new std::vector<unsigned char>();
    }
    // Answers zeroed buffers of that size, or empty ones.
    void give(std::vector<unsigned char>* buffer) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // An empty buffer comes from a load that failed before sizing it. Past LIMIT a buffer
            // is freed instead of pooled.
            if (buffer->empty() || m_bytes + buffer->size() > LIMIT) {
                delete buffer;
                return;
            }
            m_bytes += buffer->size(); // held for it while it is zeroed
        }
        // Zeroing runs without the lock, so other threads can take and give meanwhile. The buffer
        // is not in m_free yet, so none of them can get it half cleared.
        std::fill(buffer->begin(), buffer->end(), 0);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(buffer);
    }

private:
    static constexpr std::size_t LIMIT = std::size_t(SoVolumeData::DEFAULT_TILE_CACHE_MB) << 20;
    std::mutex m_mutex;
    std::vector<std::vector<unsigned char>*> m_free;
    std::size_t m_bytes = 0;
};

} // namespace

void SoVolumeData::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoNode::getClassTypeId(), "VolumeData",
                                                  &standin::createNode<SoVolumeData>);
}

SoType SoVolumeData::getClassTypeId() {
    return s_classTypeId;
}

SoType SoVolumeData::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoVolumeData::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoVolumeData::getFieldData() const {
    return s_fieldData;
}

SoVolumeData::SoVolumeData() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoNode::getFieldDataPtr(), {});
}

SoVolumeData::~SoVolumeData() = default;

// Bytes per sample. An unknown type gives 0, which current() and setVolumeData treat as an invalid
// volume.
int SoVolumeData::getDataTypeSize(DataType type) {
    switch (type) {
    case UNSIGNED_BYTE:
    case SIGNED_BYTE:
        return 1;
    case UNSIGNED_SHORT:
    case SIGNED_SHORT:
        return 2;
    case UNSIGNED_INT32:
    case SIGNED_INT32:
    case FLOAT:
        return 4;
    }
    return 0;
}

// One GiB. Bounds both the level that assembleLevel builds and the slice buffer of
// loadTileBySampling.
std::size_t SoVolumeData::getMaxAssembleBytes() {
    return std::size_t(1) << 30;
}

std::size_t SoVolumeData::getMaxAssembleTiles() {
    // The largest level getMaxAssembleBytes allows takes 4096 tiles of 64^3 bytes; far more
    // tiles than that are tiny ones, each a reader call for a handful of samples.
    return std::size_t(1) << 16;
}

// Drops what was learned from the old reader: tiles, characteristics, tile size and loader
// readers. The new one is asked later, by current() and currentTileSize. setLoaderReaders has to
// be called after this, because the list is cleared here. An explicit volume size stays in force.
void SoVolumeData::setReader(SoVolumeReader* reader) {
    clearTileCache();
    m_reader = reader;
    m_readerAsked = false;
    m_readerChar = Characteristics();
    m_readerTileState = TileSizeState::NOT_ASKED;
    m_loaderReaders.clear();
    m_loaderReadersChecked = false;
    touch();
}

void SoVolumeData::setLoaderReaders(const std::vector<SoVolumeReader*>& readers) {
    m_loaderReaders = readers;
    m_loaderReadersChecked = false;
}

// Readers through which tiles may be loaded, the main reader first. Empty for an invalid volume.
// Without converted tiles the sole entry is m_reader, which is null for a volume in memory;
// loadTileThrough accepts that.
std::vector<SoVolumeReader*> SoVolumeData::getTileSources() {
    const Characteristics c = current();
    SbVec3s ts;
    if (!c.valid || !currentTileSize(ts))
        return {};
    if (m_reader == nullptr || !m_reader->m_dataConverted)
        return {m_reader};
    if (!m_loaderReadersChecked) {
        m_loaderReadersChecked = true;
        m_tileSources.assign(1, m_reader);
        for (SoVolumeReader* reader : m_loaderReaders) {
            if (reader == nullptr || !reader->m_dataConverted ||
                std::find(m_tileSources.begin(), m_tileSources.end(), reader) !=
                    m_tileSources.end())
                continue;
            SbBox3f size;
            DataType type = UNSIGNED_BYTE;
            SbVec3s dim(0, 0, 0), tileSize(0, 0, 0);
            reader->getDataChar(size, type, dim);
            reader->getTileSize(tileSize);
            // Tile index, box and buffer size are derived from the main reader's dimension, tile
            // size and type, so a reader that differs in one of them would deliver samples that do
            // not belong there.
            if (dim == c.dimension && type == c.type && tileSize == ts)
                m_tileSources.push_back(reader);
        }
    }
    return m_tileSources;
}

// Keeps the caller's pointer and copies nothing: the buffer must outlive the tile loads that read
// from it. While a reader is set, current() still answers from that reader.
void SoVolumeData::setVolumeData(const SbVec3s& dimension, void* data, DataType type,
                                 int numSignificantBits) {
    clearTileCache();
    m_memoryData = data;
    m_memoryChar = Characteristics();
    m_memoryChar.dimension = dimension;
    m_memoryChar.type = type;
    const int bytes = getDataTypeSize(type);
    m_memoryChar.significantBits = numSignificantBits > 0 ? numSignificantBits : 8 * bytes;
    m_memoryChar.valid =
        data != nullptr && bytes > 0 && dimension[0] > 0 && dimension[1] > 0 && dimension[2] > 0;
    touch();
}

// The characteristics in force: the reader's when one is set, otherwise those from setVolumeData.
// The reader is asked once, and a failure is remembered as invalid until setReader resets it.
// Callers must look at valid before they use the rest.
const SoVolumeData::Characteristics& SoVolumeData::current() {
    if (m_reader == nullptr)
        return m_memoryChar;
    if (!m_readerAsked) {
        m_readerAsked = true;
        // A reader that fails leaves its outputs alone: zero dimensions mark that.
        SbBox3f size(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f);
        DataType type = UNSIGNED_BYTE;
        SbVec3s dim(0, 0, 0);
        m_reader->getDataChar(size, type, dim);
        const int bytes = getDataTypeSize(type);
        m_readerChar.valid = bytes > 0 && dim[0] > 0 && dim[1] > 0 && dim[2] > 0;
        if (m_readerChar.valid) {
            m_readerChar.dimension = dim;
            m_readerChar.type = type;
            m_readerChar.size = size;
            const int bits = m_reader->getNumSignificantBits();
            m_readerChar.significantBits = bits > 0 ? bits : 8 * bytes;
        }
    }
    return m_readerChar;
}

// For an invalid volume the outputs are still set, to zeros, a null pointer and UNSIGNED_BYTE.
// With a reader the result is true and data is null, so a null pointer does not mean failure.
bool SoVolumeData::getVolumeData(SbVec3s& dimension, void*& data, DataType& type,
                                 int* numSignificantBits) {
    const Characteristics& c = current();
    if (!c.valid) {
        dimension.setValue(0, 0, 0);
        data = nullptr;
        type = UNSIGNED_BYTE;
        if (numSignificantBits != nullptr)
            *numSignificantBits = 0;
        return false;
    }
    dimension = c.dimension;
    data = m_reader != nullptr ? nullptr : m_memoryData;
    type = c.type;
    if (numSignificantBits != nullptr)
        *numSignificantBits = c.significantBits;
    return true;
}

SbVec3s SoVolumeData::getDimension() {
    const Characteristics& c = current();
    return c.valid ? c.dimension : SbVec3s(0, 0, 0);
}

// An explicit size wins over the reader's; without either the volume spans -1 to 1 per axis.
SbBox3f SoVolumeData::getVolumeSize() {
    if (m_hasExplicitSize)
        return m_explicitSize;
    const Characteristics& c = current();
    if (m_reader != nullptr && c.valid)
        return c.size;
    return SbBox3f(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f);
}

void SoVolumeData::setVolumeSize(const SbBox3f& size) {
    m_hasExplicitSize = true;
    m_explicitSize = size;
    touch();
}

// A reader with converted tiles is asked once and its answer remembered, even an unusable one.
// size is written in that case too, so the return value decides.
bool SoVolumeData::currentTileSize(SbVec3s& size) {
    if (m_reader == nullptr || !m_reader->m_dataConverted) {
        size.setValue(kDefaultTileEdge, kDefaultTileEdge, kDefaultTileEdge);
        return true;
    }
    if (m_readerTileState == TileSizeState::NOT_ASKED) {
        SbVec3s ts(0, 0, 0);
        m_reader->getTileSize(ts);
        // Each edge must lie in 1 to kMaxTileEdge. At 256 per axis and 4 bytes a sample, a tile
        // buffer takes 64 MiB.
        const bool ok = ts[0] > 0 && ts[1] > 0 && ts[2] > 0 && ts[0] <= kMaxTileEdge &&
                        ts[1] <= kMaxTileEdge && ts[2] <= kMaxTileEdge;
        m_readerTileState = ok ? TileSizeState::VALID : TileSizeState::UNUSABLE;
        m_readerTileSize = ts;
    }
    size = m_readerTileSize;
    return m_readerTileState == TileSizeState::VALID;
}

SbVec3s SoVolumeData::getTileDimension() {
    SbVec3s size;
    if (!current().valid || !currentTileSize(size))
        return SbVec3s(0, 0, 0);
    return size;
}

// The first level at which the whole volume fits one tile: 512 samples with tiles of 64 shrink to
// 256, 128 and 64, so level 3. kMaxLevel caps the search when tiles are tiny.
int SoVolumeData::maxLevelOf(const Characteristics& c, const SbVec3s& tileSize) const {
    for (int level = 0; level <= kMaxLevel; ++level) {
        bool fits = true;
        for (int a = 0; a < 3; ++a)
            fits = fits && levelExtent(c.dimension[a], level) <= tileSize[a];
        if (fits)
            return level;
    }
    return kMaxLevel;
}

// -1 marks an invalid volume or tile size; 0 is a real answer, a volume that fits one tile.
int SoVolumeData::getMaxLevel() {
    const Characteristics& c = current();
    SbVec3s ts;
    if (!c.valid || !currentTileSize(ts))
        return -1;
    return maxLevelOf(c, ts);
}

bool SoVolumeData::loadTile(int level, const SbVec3s& tileIndex, std::vector<unsigned char>& out) {
    return loadTileThrough(m_reader, level, tileIndex, out, false);
}

// Checks level and tile index, prepares out and picks the way to load. A null source means the
// main reader. zeroed is the caller's promise that a buffer of the right size already holds zeros,
// which saves clearing it again; a buffer of another size is assigned afresh.
bool SoVolumeData::loadTileThrough(SoVolumeReader* source, int level, const SbVec3s& tileIndex,
                                   std::vector<unsigned char>& out, bool zeroed) {
    if (source == nullptr)
        source = m_reader;
    const Characteristics& c = current();
    SbVec3s ts;
    if (!c.valid || !currentTileSize(ts))
        return false;
    if (level < 0 || level > maxLevelOf(c, ts))
        return false;
    for (int a = 0; a < 3; ++a)
        if (tileIndex[a] < 0 ||
            tileIndex[a] >= tileCount(levelExtent(c.dimension[a], level), ts[a]))
            return false;
    const int bps = getDataTypeSize(c.type);
    const std::size_t bytes = static_cast<std::size_t>(ts[0]) * ts[1] * ts[2] * bps;
    // Samples beyond the volume's edge must read as zero, and loadTileBySampling does not write
    // them.
    if (!zeroed || out.size() != bytes)
        out.assign(bytes, 0);
    if (m_reader != nullptr && m_reader->m_dataConverted)
        return loadTileFromReader(source, level, tileIndex, ts, out);
    return loadTileBySampling(level, tileIndex, ts, bps, out);
}

bool SoVolumeData::loadTileFromReader(SoVolumeReader* reader, int level, const SbVec3s& tileIndex,
                                      const SbVec3s& ts, std::vector<unsigned char>& out) {
    // The tile's box in full-resolution samples, both ends inclusive.
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        // With tiles of 64, index 3 at level 2 covers (3 * 64) << 2 = 768 to 768 + 256 - 1 = 1023.
        // The box may reach past the volume's edge but not past 32767, the largest value a short
        // holds.
        lo[a] = (tileIndex[a] * ts[a]) << level;
        hi[a] = lo[a] + (ts[a] << level) - 1;
        if (hi[a] > 32767)
            return false;
    }
    // Tiles are numbered level by level, X fastest within a level. Small tiles of a large
    // volume can number past what the reader's int index holds: such a tile is refused.
    const SbVec3s dim = m_readerChar.dimension;
    // Counts the tiles of the finer levels first: a volume of 128 per axis in tiles of 64 has 2 *
    // 2 * 2 = 8 at level 0, so the single tile of level 1 gets index 8.
    std::int64_t index = 0;
    for (int l = 0; l < level; ++l)
        index += static_cast<std::int64_t>(tileCount(levelExtent(dim[0], l), ts[0])) *
                 tileCount(levelExtent(dim[1], l), ts[1]) *
                 tileCount(levelExtent(dim[2], l), ts[2]);
    const std::int64_t tx = tileCount(levelExtent(dim[0], level), ts[0]);
    const std::int64_t ty = tileCount(levelExtent(dim[1], level), ts[1]);
    index += (tileIndex[2] * ty + tileIndex[1]) * tx + tileIndex[0];
    if (index > std::numeric_limits<int>::max())
        return false;

    const SbBox3s box(static_cast<short>(lo[0]), static_cast<short>(lo[1]),
                      static_cast<short>(lo[2]), static_cast<short>(hi[0]),
                      static_cast<short>(hi[1]), static_cast<short>(hi[2]));
    // readTile takes the pointer by reference and may change it, so it gets a copy that can be
    // compared afterwards.
    unsigned char* buffer = out.data();
    const int result = reader->readTile(static_cast<int>(index), buffer, box);
    // The reader fills the buffer it is given; handing back another one is not supported.
    return result != 0 && buffer == out.data();
}

// Picks one sample per step along each axis, without averaging: at level 2, sample 5 of the first
// tile is volume sample 20. Expects out sized and zeroed and the indices checked, as
// loadTileThrough does.
bool SoVolumeData::loadTileBySampling(int level, const SbVec3s& tileIndex, const SbVec3s& ts,
                                      int bps, std::vector<unsigned char>& out) {
    const Characteristics& c = m_reader != nullptr ? m_readerChar : m_memoryChar;
    const int dx = c.dimension[0], dy = c.dimension[1], dz = c.dimension[2];
    const int step = 1 << level;
    const int x0 = tileIndex[0] * ts[0], y0 = tileIndex[1] * ts[1], z0 = tileIndex[2] * ts[2];
    const unsigned char* memory = static_cast<const unsigned char*>(m_memoryData);

    // Without a buffer, read the full-resolution slices under the tile's footprint.
    int sx0 = 0, sy0 = 0, sw = 0, sh = 0;
    std::vector<unsigned char> slice;
    if (m_reader != nullptr) {
        // The footprint is cut at the volume's edge: with 100 samples, tiles of 64 and level 0,
        // tile 1 starts at 64 and is 36 wide.
        sx0 = x0 * step;
        sy0 = y0 * step;
        sw = std::min(dx, (x0 + ts[0]) * step) - sx0;
        sh = std::min(dy, (y0 + ts[1]) * step) - sy0;
        const std::size_t bytes = static_cast<std::size_t>(sw) * sh * bps;
        if (sw <= 0 || sh <= 0 || bytes > getMaxAssembleBytes())
            return false;
        slice.resize(bytes);
    }

    for (int k = 0; k < ts[2]; ++k) {
        const int fz = (z0 + k) * step;
        if (fz >= dz)
            break;
        if (m_reader != nullptr) {
            // A reader that fails leaves the buffer alone: no samples of the last slice stay.
            if (k > 0)
                std::fill(slice.begin(), slice.end(), 0);
            SbBox2s sub(static_cast<short>(sx0), static_cast<short>(sy0),
                        static_cast<short>(sx0 + sw - 1), static_cast<short>(sy0 + sh - 1));
            m_reader->getSubSlice(sub, fz, slice.data());
        }
        for (int j = 0; j < ts[1]; ++j) {
            const int fy = (y0 + j) * step;
            if (fy >= dy)
                break;
            for (int i = 0; i < ts[0]; ++i) {
                const int fx = (x0 + i) * step;
                if (fx >= dx)
                    break;
                // The slice buffer starts at the footprint's corner and has rows of sw samples;
                // the memory block starts at the volume's origin and has rows of dx.
                const unsigned char* src =
                    m_reader != nullptr
                        ? slice.data() +
                              (static_cast<std::size_t>(fy - sy0) * sw + (fx - sx0)) * bps
                        : memory + ((static_cast<std::size_t>(fz) * dy + fy) * dx + fx) * bps;
                unsigned char* dst =
                    out.data() + ((static_cast<std::size_t>(k) * ts[1] + j) * ts[0] + i) * bps;
                std::memcpy(dst, src, static_cast<std::size_t>(bps));
            }
        }
    }
    return true;
}

// Puts a whole level together from its tiles, without their padding. out and levelDim change only
// on success, since the result is built aside and swapped in at the end.
bool SoVolumeData::assembleLevel(int level, std::vector<unsigned char>& out, SbVec3s& levelDim) {
    const Characteristics c = current();
    SbVec3s ts;
    if (!c.valid || !currentTileSize(ts) || level < 0 || level > maxLevelOf(c, ts))
        return false;
    int ld[3];
    for (int a = 0; a < 3; ++a)
        ld[a] = levelExtent(c.dimension[a], level);
    const int bps = getDataTypeSize(c.type);
    const std::size_t bytes = static_cast<std::size_t>(ld[0]) * ld[1] * ld[2] * bps;
    if (bytes > getMaxAssembleBytes())
        return false;
    std::vector<unsigned char> result(bytes, 0);
    std::vector<unsigned char> tile;
    const int nt[3] = {tileCount(ld[0], ts[0]), tileCount(ld[1], ts[1]), tileCount(ld[2], ts[2])};
    if (static_cast<std::uint64_t>(nt[0]) * nt[1] * nt[2] > getMaxAssembleTiles())
        return false;
    for (int tz = 0; tz < nt[2]; ++tz)
        for (int ty = 0; ty < nt[1]; ++ty)
            for (int tx = 0; tx < nt[0]; ++tx) {
                const SbVec3s index(static_cast<short>(tx), static_cast<short>(ty),
                                    static_cast<short>(tz));
                if (!loadTile(level, index, tile))
                    return false;
                const int x0 = tx * ts[0], y0 = ty * ts[1], z0 = tz * ts[2];
                // The last tile of a row is padded: 100 samples in tiles of 64 leave a run of 36
                // for tile 1.
                const int run = std::min<int>(ts[0], ld[0] - x0);
                for (int k = 0; k < ts[2] && z0 + k < ld[2]; ++k)
                    for (int j = 0; j < ts[1] && y0 + j < ld[1]; ++j) {
                        const std::size_t src =
                            ((static_cast<std::size_t>(k) * ts[1] + j) * ts[0]) * bps;
                        const std::size_t dst =
                            ((static_cast<std::size_t>(z0 + k) * ld[1] + (y0 + j)) * ld[0] + x0) *
                            bps;
                        std::memcpy(result.data() + dst, tile.data() + src,
                                    static_cast<std::size_t>(run) * bps);
                    }
            }
    out.swap(result);
    levelDim.setValue(static_cast<short>(ld[0]), static_cast<short>(ld[1]),
                      static_cast<short>(ld[2]));
    return true;
}

// In bytes, from the megabytes set through m_ldm, or from the default when those are zero or
// negative. keep reads it at each insertion, so a lowered limit takes hold with the next tile
// loaded.
std::size_t SoVolumeData::getTileCacheBudget() const {
    const int mb = m_ldm.getMaxMainMemory();
    return static_cast<std::size_t>(mb > 0 ? mb : DEFAULT_TILE_CACHE_MB) << 20;
}

std::size_t SoVolumeData::getTileCacheBytes() const {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    return m_cacheBytes;
}

int SoVolumeData::getTileCacheCount() const {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    return static_cast<int>(m_cache.size());
}

// The order of the two locals matters: destroyed in reverse, the lock goes first and the list
// after it, so buffers are zeroed without blocking the cache. Tiles held elsewhere stay alive.
void SoVolumeData::clearTileCache() {
    std::list<CachedTile> tiles; // let go after the lock, as in keep
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_cache.clear();
    tiles.swap(m_lru);
    m_cacheBytes = 0;
}

// Returns an empty Tile for a bad index or a failed load; failures are not cached, so a later call
// tries again. Two threads that miss the same tile both load it, and keep replaces the earlier
// copy.
SoVolumeData::Tile SoVolumeData::getTile(int level, const SbVec3s& tileIndex, bool* fromCache,
                                         SoVolumeReader* source) {
    if (fromCache != nullptr)
        *fromCache = false;
    // Checked before the key is built, where a negative value would overwrite the bits of its
    // neighbours. loadTileThrough checks the indices against the level's tile counts.
    if (level < 0 || level > kMaxLevel || tileIndex[0] < 0 || tileIndex[1] < 0 || tileIndex[2] < 0)
        return Tile();
    // Tile indices are below 2^15 and levels below 16: 4 + 3 x 15 bits.
    const std::uint64_t key = (static_cast<std::uint64_t>(level) << 45) |
                              (static_cast<std::uint64_t>(tileIndex[2]) << 30) |
                              (static_cast<std::uint64_t>(tileIndex[1]) << 15) |
                              static_cast<std::uint64_t>(tileIndex[0]);
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        const auto found = m_cache.find(key);
        if (found != m_cache.end()) {
            // Moves the entry to the recently used end; splice leaves the iterator stored in
            // m_cache valid.
            m_lru.splice(m_lru.begin(), m_lru, found->second);
            if (fromCache != nullptr)
                *fromCache = true;
            return found->second->tile;
        }
    }
    // Loaded outside the lock, so that loads through other sources go on meanwhile.
    SbVec3s ts = getTileDimension();
    const std::size_t expected = static_cast<std::size_t>(ts[0] > 0 ? ts[0] : 0) *
                                 (ts[1] > 0 ? ts[1] : 0) * (ts[2] > 0 ? ts[2] : 0) *
                                 getDataTypeSize(current().type);
    std::vector<unsigned char>* samples = TilePool::instance().take(expected);
    // Passing true fits both answers of take: a pooled buffer is zeroed, and an empty one has the
    // wrong size and is assigned.
    if (!loadTileThrough(source, level, tileIndex, *samples, true)) {
        // A failed load may have written part of the buffer; give clears it.
        TilePool::instance().give(samples);
        return Tile();
    }
    Tile tile(samples, [](const std::vector<unsigned char>* buffer) {
        TilePool::instance().give(const_cast<std::vector<unsigned char>*>(buffer));
    });
    keep(key, tile);
    return tile;
}

// Stores a tile as the most recent one and evicts from the old end until it fits the budget.
// m_lru, m_cache and m_cacheBytes have to change together under the lock.
void SoVolumeData::keep(std::uint64_t key, const Tile& tile) {
    // Let go after the lock: a buffer nobody holds is zeroed on its way back to the pool.
    std::vector<Tile> evicted;
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    const auto found = m_cache.find(key);
    if (found != m_cache.end()) { // loaded meanwhile through another source
        // The size has to be read before the move empties the pointer.
        m_cacheBytes -= found->second->tile->size();
        evicted.push_back(std::move(found->second->tile));
        m_lru.erase(found->second);
        m_cache.erase(found);
    }
    const std::size_t budget = getTileCacheBudget();
    const std::size_t bytes = tile->size();
    while (!m_lru.empty() && m_cacheBytes + bytes > budget) {
        m_cacheBytes -= m_lru.back().tile->size();
        evicted.push_back(std::move(m_lru.back().tile));
        m_cache.erase(m_lru.back().key);
        m_lru.pop_back();
    }
    // A tile larger than the whole budget is handed out but not kept.
    if (bytes <= budget) {
        m_lru.push_front(CachedTile{key, tile});
        m_cache[key] = m_lru.begin();
        m_cacheBytes += bytes;
    }
}

void SoVolumeData::doAction(SoAction* action) {
    SoVolumeDataElement::set(action->getState(), this);
}

// doAction comes first, so that shapes traversed later, such as SoOrthoSlice, find the volume in
// the state.
void SoVolumeData::getBoundingBox(SoGetBoundingBoxAction* action) {
    doAction(action);
    action->extendBy(getVolumeSize());
}

// Like the setters below, stores the value and appends the call to m_calls, which keeps the calls
// in order, repeats included.
void SoVolumeData::LDMResourceParameter::setMaxMainMemory(int megabytes) {
    m_maxMainMemory = megabytes;
    m_calls.push_back(Call{"setMaxMainMemory", megabytes});
}

void SoVolumeData::LDMResourceParameter::setMaxTexMemory(int megabytes) {
    m_maxTexMemory = megabytes;
    m_calls.push_back(Call{"setMaxTexMemory", megabytes});
}

void SoVolumeData::LDMResourceParameter::setMax2DTextures(int count) {
    m_max2DTextures = count;
    m_calls.push_back(Call{"setMax2DTextures", count});
}

void SoVolumeData::LDMResourceParameter::setLoadPolicy(LoadPolicy policy) {
    m_loadPolicy = policy;
    m_calls.push_back(Call{"setLoadPolicy", static_cast<int>(policy)});
}

void SoVolumeData::LDMResourceParameter::fixParams(int params) {
    m_fixedParams = params;
    m_calls.push_back(Call{"fixParams", params});
}
