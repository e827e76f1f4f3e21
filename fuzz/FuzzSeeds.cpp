/*
 * Builds the starting inputs of the three fuzz targets in memory and, on request, writes them out
 * as files. For the two targets that take a bricked file, seedFiles() describes small volumes,
 * writeFile() turns each description into file bytes through a vvBrickStore on a vvMemoryFile, and
 * fileSeed() puts a length byte and control bytes in front. Scene seeds skip that path and are
 * plain Inventor text. The control bytes have to match the order in which the fuzz entries draw
 * their choices, so a change there alters what these seeds do without any error.
 */
#include "FuzzSeeds.h"

#include "FuzzControl.h"
#include "vvMemoryFile.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvFileHeader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace oivvnfuzz {

namespace {

// Constant bricks go through markBrickConstant() and carry no samples here; Data bricks get the
// samples of dataBrick() through writeBrick().
enum class Kind { Constant, Data };

// A brick's place in its level. The level comes first here but last in the store's calls, so {0,
// 1, 0, 0, ...} is the second brick along axis 0 of level 0.
struct SeedBrick {
    int level, bx, by, bz;
    Kind kind;
};

struct SeedFile {
    const char* name;
    // Sample format code, stored unchanged in the file's info; dataBrick() writes real floats for
    // 6 and a byte pattern for the rest.
    int format;
    int size[3];
    bool masks;
    bool histogram;
    // These reach the file only through setHistogram(), so they have no effect when histogram is
    // false.
    float minValue, maxValue;
    std::vector<SeedBrick> bricks; // at most one of Kind::Data, and it is written last
};

std::vector<SeedFile> seedFiles() {
    // Sizes sit on either side of the 64-sample brick edge: 64 fits in one brick, 65 needs a
    // second and 130 a third. A brick that a level has but the list leaves out is not written,
    // which is how a seed gets missing bricks.
    return {
        // Two levels; a data brick and a constant one at level 0, a constant coarse brick.
        {"int8-2levels",
         0,
         {65, 64, 64},
         true,
         true,
         -1.0f,
         1.0f,
         {{1, 0, 0, 0, Kind::Constant}, {0, 1, 0, 0, Kind::Constant}, {0, 0, 0, 0, Kind::Data}}},
        // Three levels along axis 1 and two bricks along the trace; no masks.
        {"uint8-3levels-nomask",
         1,
         {64, 130, 70},
         false,
         true,
         0.0f,
         255.0f,
         {{0, 0, 0, 0, Kind::Constant}, {0, 0, 2, 1, Kind::Constant}, {1, 0, 1, 0, Kind::Data}}},
        // No histogram (value range 0 ... 0); a missing coarse brick.
        {"int16-nohistogram",
         2,
         {100, 20, 64},
         true,
         false,
         0.0f,
         0.0f,
         {{0, 0, 0, 0, Kind::Constant}, {0, 1, 0, 0, Kind::Data}}},
        {"uint16-1brick", 3, {64, 64, 64}, true, true, -5.0f, 5.0f, {{0, 0, 0, 0, Kind::Data}}},
        // Three levels along the trace; the data brick is the coarsest.
        {"float-3levels",
         6,
         {64, 64, 130},
         true,
         true,
         -3.5f,
         7.25f,
         {{0, 0, 0, 1, Kind::Constant}, {2, 0, 0, 0, Kind::Data}}},
        // Four-byte samples that nothing converts.
        {"format4-2x2",
         4,
         {70, 70, 10},
         true,
         true,
         0.0f,
         1.0f,
         {{1, 0, 0, 0, Kind::Constant}, {0, 0, 1, 0, Kind::Constant}, {0, 1, 1, 0, Kind::Data}}},
        // No samples at all: one level, empty directories.
        {"empty", 0, {0, 0, 0}, false, false, 0.0f, 0.0f, {}},
    };
}

// Mask of the column (bx, by) of a level: level 0's first column has a scatter of dead
// traces, its second is all dead, every other tile all live.
std::vector<std::uint8_t> maskFor(int level, int bx, int by) {
    // One byte per trace, 1 for live and 0 for dead.
    std::vector<std::uint8_t> mask(vvBrickStore::MASK_TILE_BYTES, 1);
    if (level == 0 && bx == 0 && by == 0) {
        for (std::size_t t = 0; t < mask.size(); t += 7) {
            mask[t] = 0;
        }
    } else if (level == 0 && bx + by == 1) {
        // The condition holds for (1, 0) and for (0, 1), so in the 70 by 70 file two of the four
        // level 0 tiles are all dead.
        std::memset(mask.data(), 0, mask.size());
    }
    return mask;
}

// 4 KiB of varied samples (a column block of one-byte samples), then zeros.
std::vector<std::uint8_t> dataBrick(int format, int bytesPerSample) {
    // The vector starts zeroed, so the samples the loop leaves alone form the run of zeros that
    // writeFile() can cut off the end of the file.
    std::vector<std::uint8_t> brick(static_cast<std::size_t>(bytesPerSample) *
                                    vvBrickStore::BRICK_SAMPLES);
    // 4096 one-byte, 2048 two-byte or 1024 four-byte samples, so the filled part is 4 KiB in each
    // case.
    const std::size_t samples = 4096 / static_cast<std::size_t>(bytesPerSample);
    for (std::size_t i = 0; i < samples; ++i) {
        std::uint8_t* out = brick.data() + i * bytesPerSample;
        if (format == 6) {
            // Runs from -5.5 to 5.5 in halves and repeats after 23 samples: i = 0 gives -5.5, i =
            // 22 gives 5.5. The cast to int comes before the subtraction because i is unsigned and
            // would wrap for remainders below 11.
            const float value = static_cast<float>(static_cast<int>(i % 23) - 11) * 0.5f;
            std::memcpy(out, &value, sizeof value);
        } else {
            // The bytes within a sample differ too: a four-byte sample 0 is 1, 102, 203, 48 (304 &
            // 0xFF), and sample 1 starts with 38.
            for (int b = 0; b < bytesPerSample; ++b) {
                out[b] = static_cast<std::uint8_t>((i * 37 + b * 101 + 1) & 0xFF);
            }
        }
    }
    return brick;
}

struct BvxFile {
    std::string name;
    std::vector<std::uint8_t> bytes; // trailing zeros cut off
    // Index into FuzzFileInput::MINIMUM_SIZES; fileSeed() merges it into the first control byte.
    int minimumSizeChoice;
};

BvxFile writeFile(const SeedFile& seed) {
    // The store works on this object through a pointer, so it is declared first and outlives the
    // store.
    vvMemoryFile file;
    vvBrickStore store(&file);
    vvBrickedSeismicInfo info;
    // Start 0, 100, 200 and increment 1, 2, 3 differ per axis, so mixed-up axes would give
    // different numbers.
    for (int a = 0; a < 3; ++a) {
        info.m_size[a] = seed.size[a];
        info.m_start[a] = 100 * a;
        info.m_increment[a] = a + 1;
    }
    for (int k = 0; k < 4; ++k) {
        info.m_cornerAnnotation0[k] = 1000 + k;
        info.m_cornerAnnotation1[k] = 2000 + k;
        info.m_cornerX[k] = 5000.0 + 25.0 * k;
        info.m_cornerY[k] = 7000.0 - 12.5 * k;
    }
    info.m_coordinateUnit = 1;
    info.m_sampleFormat = seed.format;
    store.create(seed.name, &info);

    if (seed.histogram) {
        unsigned bins[256];
        for (unsigned i = 0; i < 256; ++i) {
            bins[i] = i * 3 + 1;
        }
        store.setHistogram(seed.maxValue, seed.minValue, bins);
    }
    if (seed.masks) {
        // The number of levels and of tiles per level is asked of the store, so this has to follow
        // create().
        for (int level = 0; level < store.m_levelCount; ++level) {
            for (int by = 0; by < store.levelBricks(level, 1); ++by) {
                for (int bx = 0; bx < store.levelBricks(level, 0); ++bx) {
                    // The temporary mask lives until the end of this statement, which is long
                    // enough for the call only.
                    store.writeTraceMaskTile(bx, by, level, maskFor(level, bx, by).data());
                }
            }
        }
    }
    // Bricks are written in list order. The data brick has to come last, or its zeros would lie in
    // the middle of the file, where the cut below cannot reach them.
    for (const SeedBrick& b : seed.bricks) {
        if (b.kind == Kind::Constant) {
            store.markBrickConstant(b.bx, b.by, b.bz, b.level);
        } else {
            const std::vector<std::uint8_t> brick = dataBrick(seed.format, store.bytesPerSample());
            store.writeBrick(b.bx, b.by, b.bz, b.level, brick.data());
        }
    }
    store.close();

    // The image is taken after close(), so it includes whatever closing still writes.
    BvxFile out{seed.name, file.image(), 0};
    if (!seed.masks && out.bytes.size() >= vvFileHeader::SIZE) {
        // The writer always stores a mask directory; a file without one has position 0.
        vvFileHeader header;
        // Patched while the bytes have their full length; once the trailing zeros are cut, a
        // nearly empty file could be shorter than the header.
        header.decode(out.bytes.data());
        header.traceMaskDirectoryPosition = vvFilePosition();
        header.encode(out.bytes.data());
    }
    // Kept from before the cut, because the minimum size has to cover the zeros that are about to
    // go.
    const std::uint64_t fullSize = out.bytes.size();
    while (!out.bytes.empty() && out.bytes.back() == 0) {
        out.bytes.pop_back();
    }
    // Stops at the first entry that is at least fullSize, or at the last entry when none is.
    while (out.minimumSizeChoice + 1 < FuzzFileInput::MINIMUM_SIZE_CHOICES &&
           FuzzFileInput::MINIMUM_SIZES[out.minimumSizeChoice] < fullSize) {
        ++out.minimumSizeChoice;
    }
    return out;
}

FuzzSeed fileSeed(const BvxFile& file, const std::string& variant,
                  std::vector<std::uint8_t> control) {
    // Merged with OR, so callers leave the low bits clear: flags of 12 and a choice of 2 give 14.
    // An empty control vector is not allowed, since its first byte is written here.
    control[0] = static_cast<std::uint8_t>(control[0] | file.minimumSizeChoice);
    // The layout is the number of control bytes, the control bytes, then the file. The count is a
    // single byte, so control can hold 255 entries at most.
    FuzzSeed seed{file.name + "-" + variant, {static_cast<std::uint8_t>(control.size())}};
    seed.bytes.insert(seed.bytes.end(), control.begin(), control.end());
    seed.bytes.insert(seed.bytes.end(), file.bytes.begin(), file.bytes.end());
    return seed;
}

std::vector<FuzzSeed> brickStoreSeeds() {
    std::vector<FuzzSeed> seeds;
    for (const SeedFile& seedFile : seedFiles()) {
        const BvxFile file = writeFile(seedFile);
        // Fill 0.0, every first window; then a fill of 2.5 with a second open.
        seeds.push_back(fileSeed(file, "plain", {0, 1}));
        seeds.push_back(fileSeed(file, "reopen", {1 << 2, 3, 1, 1, 1, 5}));
    }
    return seeds;
}

std::vector<FuzzSeed> seismicReaderSeeds() {
    // Operations: 0 setLevel, 1-3 box read, 4 mask read, 5 histogram, 6 layout, 7 parts
    // against the whole brick.
    const std::vector<std::uint8_t> operations = {
        7, 0, 0, 5,  3,  0, 9,  60, 0, 0,  1,  1, // thin along axis 0, int8
        1, 4, 0, 60, 12, 0, 3,  11, 0, 0,  11, 3, // a box across bricks, float
        0, 2,                                     // level 1
        2, 2, 0, 0,  11, 0, 0,  11, 0, 0,  11, 3, // a whole tile, int16
        4, 0, 3, 70, 0,  0, 70,                   // a mask area
        5, 6,                                     // histogram, other layout
        7, 4, 0, 63, 0,  0, 63, 0,  0, 63, 0,  3, // one sample, float
    };
    std::vector<FuzzSeed> seeds;
    for (const SeedFile& seedFile : seedFiles()) {
        const BvxFile file = writeFile(seedFile);
        // Default reads, in trace order, through the adaptor too.
        seeds.push_back(fileSeed(file, "default-adaptor", {(1 | 2) << 2}));
        std::vector<std::uint8_t> control = {0};
        control.insert(control.end(), operations.begin(), operations.end());
        seeds.push_back(fileSeed(file, "operations", control));
        // The same operations with both flags set: 1 opens in trace order, 2 runs the adaptor as
        // well. The shift leaves the low two bits for the minimum size choice.
        control[0] = (1 | 2) << 2;
        seeds.push_back(fileSeed(file, "operations-adaptor", control));
    }
    return seeds;
}

std::vector<FuzzSeed> sceneReaderSeeds() {
    const char* const scenes[] = {
        "#Inventor V2.1 ascii\n"
        "Separator {\n"
        "  OivOrthoSlice { axis Y sliceNumber 4 interpolation NEAREST }\n"
        "  OivObliqueSlice { plane 0 1 0 5 }\n"
        "  OivVolumeProbe { }\n"
        "}\n",
        "#Inventor V2.1 ascii\n"
        "Group { DEF a OrthoSlice { sliceNumber 1 axis X } USE a\n"
        "  ObliqueSlice { plane 0.5 0.5 0 -2 interpolation LINEAR } }\n"
        "Switch { whichChild -3 Separator { } }\n",
        "#Inventor V2.0 ascii\n"
        "Separator {\n"
        "  PerspectiveCamera { position 0 0 10 orientation 0 1 0 0.5 heightAngle 0.7\n"
        "    nearDistance 1 farDistance 100 focalDistance 10 aspectRatio 1.5 }\n"
        "  Transform { translation 1 2 3 rotation 1 0 0 1.57 scaleFactor 2 2 2 center 0 0 0 }\n"
        "  Material { diffuseColor 1 0 0 emissiveColor 0 0.5 1 }\n"
        "  DrawStyle { style LINES }\n"
        "  TransformSeparator { Translation { translation -1 -1 -1 } }\n"
        "  ROI { box 0 0 0 10 20 30 subVolume 1 1 1 5 5 5 flags 2 }\n"
        "  OrthographicCamera { height 4 }\n"
        "}\n",
    };
    std::vector<FuzzSeed> seeds;
    int n = 0;
    for (const char* scene : scenes) {
        FuzzSeed seed{"scene-" + std::to_string(n++), {}};
        // No length or control bytes here: fuzzSceneReader() hands its whole input to the Inventor
        // reader. The terminating NUL is left out.
        seed.bytes.assign(scene, scene + std::strlen(scene));
        seeds.push_back(seed);
    }
    return seeds;
}

} // namespace

std::vector<FuzzSeed> seedsFor(const std::string& target) {
    if (target == "brick_store") {
        return brickStoreSeeds();
    }
    if (target == "seismic_reader") {
        return seismicReaderSeeds();
    }
    if (target == "scene_reader") {
        return sceneReaderSeeds();
    }
    return {};
}

void writeSeedsIfAsked(const std::string& target) {
    // Unset and empty both mean no request, and only then does this function return.
    const char* dir = std::getenv("OIVVN_FUZZ_WRITE_SEEDS");
    if (!dir || !*dir) {
        return;
    }
    int written = 0;
    for (const FuzzSeed& seed : seedsFor(target)) {
        // An ofstream creates no directories, so a missing one makes the check below end the
        // process with 1. Binary mode keeps line feeds as they are on platforms that translate
        // them.
        std::ofstream out(std::string(dir) + "/" + seed.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()),
                  static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write seed %s into %s\n", seed.name.c_str(), dir);
            std::exit(1);
        }
        ++written;
    }
    std::printf("%d seeds of %s written\n", written, target.c_str());
    // A target name that seedsFor() does not know yields no seeds and so ends with 1 too.
    std::exit(written > 0 ? 0 : 1);
}

} // namespace oivvnfuzz
