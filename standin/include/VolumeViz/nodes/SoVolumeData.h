#pragma once

#include <Inventor/SbBox3f.h>
#include <Inventor/SbBox3s.h>
#include <Inventor/SbVec3s.h>
#include <Inventor/nodes/SoNode.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class SoVolumeReader;

// A volume: samples either from a reader (borrowed, not owned) or from a caller's buffer
// (borrowed too), with a box in object coordinates. During traversal it becomes the
// current volume data (SoVolumeDataElement).
//
// The reader's characteristics (getDataChar) are asked for once, at the first need after
// setReader, and kept. Tiles are loaded the way the toolkit's renderer loads them: a
// reader that declares tiles (its m_dataConverted flag) is asked for getTileSize and then
// readTile with the tile's box in full-resolution samples; any other source is cut into
// tiles here, slice by slice through getSubSlice or straight from the caller's buffer,
// coarser levels taking every 2^L-th sample.
class INVENTOR_API SoVolumeData : public SoNode {
public:
    enum DataType {
        UNSIGNED_BYTE = 0,
        UNSIGNED_SHORT = 1,
        UNSIGNED_INT32 = 2,
        SIGNED_BYTE = 4,
        SIGNED_SHORT = 5,
        SIGNED_INT32 = 6,
        FLOAT = 10
    };
    // Bytes per sample of a type; 0 for a value that is no type.
    static int getDataTypeSize(DataType type);

    // The large-data resource settings of one node. The stand-in only stores them: every
    // call is recorded in order, and the last value of each setting kept.
    class INVENTOR_API LDMResourceParameter {
    public:
        enum LoadPolicy { NO_USER_INTERACTION = 0, ALWAYS = 1, NEVER = 2 };
        struct Call {
            const char* name; // "setMaxMainMemory", "setMaxTexMemory", "setMax2DTextures",
                              // "setLoadPolicy" or "fixParams"
            int value;
        };

        void setMaxMainMemory(int megabytes);
        void setMaxTexMemory(int megabytes);
        void setMax2DTextures(int count);
        void setLoadPolicy(LoadPolicy policy);
        void fixParams(int params);

        int getMaxMainMemory() const { return m_maxMainMemory; }
        int getMaxTexMemory() const { return m_maxTexMemory; }
        int getMax2DTextures() const { return m_max2DTextures; }
        LoadPolicy getLoadPolicy() const { return m_loadPolicy; }
        int getFixedParams() const { return m_fixedParams; }

        const std::vector<Call>& getCalls() const { return m_calls; }
        void clearCalls() { m_calls.clear(); }

    private:
        int m_maxMainMemory = 256;
        int m_maxTexMemory = 48;
        int m_max2DTextures = 1000;
        LoadPolicy m_loadPolicy = NO_USER_INTERACTION;
        int m_fixedParams = 0;
        std::vector<Call> m_calls;
    };

    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoVolumeData();

    // Forgets the loader readers too.
    void setReader(SoVolumeReader* reader);
    SoVolumeReader* getReader() const { return m_reader; }
    // Stand-in only: more readers of the same file (borrowed) through which the renderer's
    // tile loaders may read beside the main reader, each reader from one thread at a time,
    // so that tiles load on several threads without a reader ever being shared.
    void setLoaderReaders(const std::vector<SoVolumeReader*>& readers);
    // The readers tiles can be loaded through: the main reader first (null for a buffer),
    // then each loader reader whose getDataChar and getTileSize agree with it (asked once
    // per reader, on the first call after setLoaderReaders). Only readers with tiles take
    // loader readers.
    std::vector<SoVolumeReader*> getTileSources();
    // Samples in memory, X fastest; used while no reader is set.
    void setVolumeData(const SbVec3s& dimension, void* data, DataType type = UNSIGNED_BYTE,
                       int numSignificantBits = 0);
    // Dimensions, data pointer (null for a reader) and type. False when there is no valid
    // volume: no source, or a reader whose getDataChar reported nothing usable.
    bool getVolumeData(SbVec3s& dimension, void*& data, DataType& type,
                       int* numSignificantBits = nullptr);
    // (0, 0, 0) when there is no valid volume.
    SbVec3s getDimension();
    // A box set with setVolumeSize wins; else the reader's box; else -1 to 1.
    SbBox3f getVolumeSize();
    void setVolumeSize(const SbBox3f& size);

    LDMResourceParameter* getLdmResourceParameter() { return &m_ldm; }

    // Edge of the tiles in samples (the reader's getTileSize, else 64 per axis).
    SbVec3s getTileDimension();
    // The coarsest level: the first at which one tile covers the whole volume; -1 when
    // there is no valid volume.
    int getMaxLevel();
    // Fills out with tile tileIndex of level (tileSize samples per axis, X fastest, in
    // the volume's type; samples outside the volume are zero). False for a level or index
    // outside the volume, a failed source, or a tile box that does not fit 16 bits.
    bool loadTile(int level, const SbVec3s& tileIndex, std::vector<unsigned char>& out);
    // The whole level (ceil(dim / 2^level) samples per axis, X fastest) built from its
    // tiles. False if a tile fails, the level is larger than getMaxAssembleBytes or would
    // take more than getMaxAssembleTiles tile reads (tiny tiles of a large volume).
    bool assembleLevel(int level, std::vector<unsigned char>& out, SbVec3s& levelDim);
    static std::size_t getMaxAssembleBytes();
    static std::size_t getMaxAssembleTiles();

    // A tile through the node's tile cache: loaded with loadTile on a miss and kept, the
    // least recently used tiles giving way to stay within getTileCacheBudget. The tile
    // stays valid for its holder even after the cache lets it go. Null where loadTile
    // fails. fromCache (if given) tells whether the cache answered. A tile is loaded
    // through `source`, one of getTileSources (null: the main reader or the buffer). Calls
    // from several threads may overlap as long as no two use the same source; setReader,
    // setVolumeData, setLoaderReaders and clearTileCache must not overlap with any.
    typedef std::shared_ptr<const std::vector<unsigned char>> Tile;
    Tile getTile(int level, const SbVec3s& tileIndex, bool* fromCache = nullptr,
                 SoVolumeReader* source = nullptr);
    // Bytes the cache may keep: the resource parameters' main memory in megabytes, or
    // DEFAULT_TILE_CACHE_MB when that is 0 or less.
    std::size_t getTileCacheBudget() const;
    std::size_t getTileCacheBytes() const;
    int getTileCacheCount() const;
    void clearTileCache();
    static const int DEFAULT_TILE_CACHE_MB = 256;

    void doAction(SoAction* action) override;
    void getBoundingBox(SoGetBoundingBoxAction* action) override;

protected:
    ~SoVolumeData() override;
    static const SoFieldData** getFieldDataPtr();

private:
    // The volume of the current source: the reader if one is set, else the buffer.
    struct Characteristics {
        bool valid = false;
        SbVec3s dimension;
        DataType type = UNSIGNED_BYTE;
        int significantBits = 0;
        SbBox3f size;
    };
    const Characteristics& current();
    bool currentTileSize(SbVec3s& size);
    int maxLevelOf(const Characteristics& c, const SbVec3s& tileSize) const;
    // zeroed: out, if it has the tile's size, holds zeros already.
    bool loadTileThrough(SoVolumeReader* source, int level, const SbVec3s& tileIndex,
                         std::vector<unsigned char>& out, bool zeroed);
    bool loadTileFromReader(SoVolumeReader* reader, int level, const SbVec3s& tileIndex,
                            const SbVec3s& tileSize, std::vector<unsigned char>& out);
    void keep(std::uint64_t key, const Tile& tile);
    bool loadTileBySampling(int level, const SbVec3s& tileIndex, const SbVec3s& tileSize,
                            int bytesPerSample, std::vector<unsigned char>& out);

    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
    SoVolumeReader* m_reader = nullptr;
    bool m_readerAsked = false;
    Characteristics m_readerChar;
    enum class TileSizeState { NOT_ASKED, VALID, UNUSABLE };
    TileSizeState m_readerTileState = TileSizeState::NOT_ASKED;
    SbVec3s m_readerTileSize;
    std::vector<SoVolumeReader*> m_loaderReaders; // as given
    bool m_loaderReadersChecked = false;
    std::vector<SoVolumeReader*> m_tileSources; // the main reader, then the loaders that agree
    Characteristics m_memoryChar;
    void* m_memoryData = nullptr;
    bool m_hasExplicitSize = false;
    SbBox3f m_explicitSize;
    LDMResourceParameter m_ldm;

    // Tile cache: most recently used first; guarded by m_cacheMutex.
    mutable std::mutex m_cacheMutex;
    struct CachedTile {
        std::uint64_t key;
        Tile tile;
    };
    std::list<CachedTile> m_lru;
    std::unordered_map<std::uint64_t, std::list<CachedTile>::iterator> m_cache;
    std::size_t m_cacheBytes = 0;
};
