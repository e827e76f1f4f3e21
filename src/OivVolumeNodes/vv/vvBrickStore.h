#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/vv/vvBrickLayout.h"
#include "OivVolumeNodes/vv/vvFileHeader.h"
#include "OivVolumeNodes/vv/vvFilePosition.h"
#include "OivVolumeNodes/vv/vvHistogramRecord.h"
#include "OivVolumeNodes/vv/vvInfoHeader.h"
#include "OivVolumeNodes/vv/vvLevelGeometry.h"
#include "OivVolumeNodes/vv/vvReadPlan.h"

#include <cstdint>
#include <memory>
#include <string>

class vvFile;
class vvBrickedSeismicInfo;

// Knows the records of one bricked volume file: opens it and hands out bricks (whole or one
// 8 x 8 x 64 column block), trace-mask tiles and the histogram; or creates a new file and
// appends bricks, tiles and the histogram, storing the directories and header on close.
//
// Whatever a file holds, open and the reads answer false (with a status code) rather than
// trust it: record positions and directory lengths are checked against the file's size and
// against 32-bit transfer limits before anything is allocated.
class OIVVN_API vvBrickStore {
public:
    // Status of the last record operation, kept for diagnosis.
    enum Status {
        STATUS_OK = 0,
        STATUS_BAD_VERSION = 1,
        STATUS_NO_VERSION = 2,
        STATUS_BAD_FILE = 3,
        STATUS_OPEN_FAILED = 4,
        STATUS_READ_FAILED = 5,
        STATUS_WRITE_FAILED = 6,
    };

    // The transfer sizes of the brick layout, under the names the store's callers use.
    enum : int {
        BRICK_SAMPLES = vvBrickLayout::BRICK_SAMPLES,
        BLOCK_SAMPLES = vvBrickLayout::BLOCK_SAMPLES,
        BLOCKS_PER_BRICK = vvBrickLayout::BLOCKS_PER_BRICK,
        MASK_TILE_BYTES = vvBrickLayout::MASK_TILE_BYTES,
        MASK_BLOCK_BYTES = vvBrickLayout::MASK_BLOCK_BYTES,
    };

    // With a null file the store creates (and later deletes) a vvFile of its own; a given
    // file stays its caller's. Stores that share a file (openSharing) keep it open until the
    // last of them closes: a given file must outlive them all.
    explicit vvBrickStore(vvFile* file = nullptr);
    virtual ~vvBrickStore();

    vvBrickStore(const vvBrickStore&) = delete;
    vvBrickStore& operator=(const vvBrickStore&) = delete;

    // --- read side ---
    bool open(const char* fileName, vvBrickedSeismicInfo* info);
    // Reads the file that `other` has open for reading, without opening its name again: the
    // same vvFile (one handle, one view) and a copy of the records and directories that
    // `other` read at its open. So stores of one volume read one file, whatever has been
    // renamed over or deleted from its name since. False, with STATUS_OPEN_FAILED, when
    // `other` is not open for reading. Reads of stores that share a file may run on several
    // threads at once (one store per thread); `other` may be reading meanwhile.
    bool openSharing(const vvBrickStore& other);
    // A file open for writing gets its directories and header stored first.
    void close();
    // The part of a read that names the whole brick or tile (any negative part does).
    enum : int { WHOLE = -1 };
    // part WHOLE: the whole brick; 0..63: one column block. Missing bricks leave dest as it was.
    bool readBrick(int bx, int by, int bz, int level, void* dest, int part = WHOLE);
    bool readTraceMaskTile(int bx, int by, int level, unsigned char* dest, int part = WHOLE);
    // The stored bytes of a whole brick in the view of the store's own file (a file object of
    // the caller's may intercept reads, so it is never bypassed); null when the brick is
    // absent or constant, or no view holds it: readBrick serves those. Reads of the view go
    // inside runOnView.
    const unsigned char* brickView(int bx, int by, int bz, int level) const;
    // Runs fn so that a fault on the view (the file shortened under it, an I/O error) ends
    // it and answers false instead of raising a signal, where the system allows.
    bool runOnView(void (*fn)(void* context), void* context) const;
    // Where the stored bytes of a whole brick or of a mask tile lie, for a read plan; false
    // when there are none to fetch (absent, constant, outside the tables or past 2^64).
    bool brickBytes(int bx, int by, int bz, int level, vvByteRange* range) const;
    bool maskTileBytes(int bx, int by, int level, vvByteRange* range) const;
    // Whether the directories hold the brick (stored or constant) or the mask tile: a read
    // of one of these that answers false failed, where for any other it found nothing. A
    // mask directory that could not be read at open may hold any tile.
    bool holdsBrick(int bx, int by, int bz, int level) const;
    bool holdsMaskTile(int bx, int by, int level) const;
    // Reads the histogram record afresh; maximum first, as the file stores it.
    bool getHistogram(float* maxValue, float* minValue, unsigned int bins[256]);

    // --- write side ---
    bool create(const char* fileName, const vvBrickedSeismicInfo* info);
    bool writeBrick(int bx, int by, int bz, int level, const void* src);
    bool markBrickConstant(int bx, int by, int bz, int level);
    bool writeTraceMaskTile(int bx, int by, int level, const unsigned char* src);
    bool setHistogram(float maxValue, float minValue, const unsigned int bins[256]);
    bool writeDirectories();
    int writeHeader();          // 40 or 0
    int writeInfoHeader();      // 146 or 0
    int writeHistogramRecord(); // 1032 or 0

    // 2 for codes 2 and 3, 4 for codes 4..7, 1 for anything else.
    static int sampleFormatSize(int code);
    // Directory index formulas on a slot; coordinates are not checked against the grid.
    // -1 for a slot outside the tables.
    std::int64_t brickIndex(int bx, int by, int bz, int slot) const;
    std::int64_t maskIndex(int bx, int by, int slot) const;

    // --- inspection ---
    int status() const { return m_status; }
    // Why the last open refused the file, in one line with the numbers that failed (the
    // check that failed writes it); empty after a successful open. Every refusal also leaves
    // a status other than STATUS_OK.
    const std::string& reason() const { return m_reason; }
    // The reason in two parts, "kind: place": what is wrong and where, with the numbers.
    const std::string& reasonKind() const { return m_reasonKind; }
    const std::string& reasonPlace() const { return m_reasonPlace; }
    const vvFileHeader& header() const { return m_header; }
    const vvInfoHeader& infoHeader() const { return m_infoHeader; }
    const vvHistogramRecord& histogramRecord() const { return m_histogram; }
    const vvLevelGeometry& levelGeometry() const { return m_levels; }
    int brickCount() const { return m_levels.brickCount(); }
    int maskCount() const { return m_levels.maskCount(); }
    // Entries as stored; 0 outside the directory.
    vvFilePosition brickEntry(std::int64_t index) const;
    vvFilePosition maskEntry(std::int64_t index) const;
    // Bricks along an axis of a level (level 0 = full resolution); 0 outside the tables.
    int levelBricks(int level, int axis) const;
    int bytesPerSample() const { return m_bytesPerSample; }
    vvFilePosition endPosition() const { return m_endPosition; }
    vvFile* file() const { return m_file; }

    // Set from the open file; the reader reads it directly.
    std::int32_t m_levelCount;
    // Every sample of a constant brick; set by the reader after each open.
    float m_fillValue;

protected:
    // Slot of a level under m_levelCount, or -1.
    int slotOf(int level) const;
    // Replaces the level tables and both directories (all entries 0). False, leaving them
    // empty, when a directory exceeds one 32-bit transfer or memory runs out.
    bool installGeometry(const vvLevelGeometry& levels);
    void discardGeometry();
    // The checks of open, in order, each its own: a record read sets m_status as the format
    // says; a check that fails records its status and reason (refuse) and answers false.
    bool readFileHeader(std::uint64_t fileSize);
    bool checkMagic();
    bool checkVersion();
    bool checkRequiredPositions();
    bool readInfoHeader(vvBrickedSeismicInfo* info, std::uint64_t fileSize);
    bool checkSampleFormat();
    bool askForRecords(std::uint64_t fileSize); // always true
    bool readHistogram(vvBrickedSeismicInfo* info, std::uint64_t fileSize);
    // Builds the level geometry of the info header's sizes and checks that the file is large
    // enough for the directories and sizes before anything is allocated for them.
    bool checkSizes(vvLevelGeometry* levels);
    bool checkFileBacksDirectories(const vvLevelGeometry& levels, std::uint64_t fileSize);
    bool loadDirectories(const vvLevelGeometry& levels, std::uint64_t fileSize);
    // Records why open refuses the file; always false.
    bool refuse(int status, const char* kind, std::string place);
    void clearReason();
    bool failOpen();
    bool failCreate();
    bool isFileOpen() const;
    // A positioned read of stored bytes: a copy from the view where it holds them.
    bool readStored(std::uint64_t position, std::uint32_t size, void* dest);

    vvFileHeader m_header;
    vvInfoHeader m_infoHeader;
    vvHistogramRecord m_histogram;
    // Directories held byte for byte as stored: 8 bytes per entry, high word first.
    std::unique_ptr<std::uint8_t[]> m_brickDirectory;
    std::unique_ptr<std::uint8_t[]> m_maskDirectory;
    vvFilePosition m_endPosition;
    // The file that an open store reads, held by every store that shares it.
    struct OpenFile;
    vvFile* m_file;                       // the file in use
    bool m_ownsFile;                      // m_file is the library's, not a caller's
    vvFile* m_givenFile;                  // the constructor's file, or null
    std::shared_ptr<vvFile> m_ownFile;    // the store's own file when none was given
    std::shared_ptr<OpenFile> m_openFile; // while open for reading: m_file, as shared
    std::int32_t m_status;
    std::string m_reason;
    std::string m_reasonKind;
    std::string m_reasonPlace;
    // Level count, per-slot brick counts, bases and directory lengths.
    vvLevelGeometry m_levels;
    std::int32_t m_bytesPerSample;
    // The open file's mask directory lies inside it but could not be read.
    bool m_maskDirectoryUnread;
};
