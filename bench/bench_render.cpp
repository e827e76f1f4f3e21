// A 1024 x 768 software render of the volume probe over a 512^3 signed 16-bit survey that
// the program writes itself with the brick store (all four levels, coarser levels by
// decimation) into a temporary folder removed at exit. The scene is a separator with a
// perspective camera that sees three faces, a material of emissive (1, 1, 1), a volume data
// node with an OivVRBvxFileReader registered with OivVVizCacheManager (so its tile cache
// holds the budget the manager gives it) and an OivVolumeProbe. The node has LOADERS - 1
// more readers of the file, so that its tiles load on LOADERS threads (a reader serves one
// thread at a time).
//
// BM_FirstFrame: a new reader and volume data node per iteration, so the tile cache is
//   cold (the file's pages are warm in the OS cache after the first pass; tile buffers
//   come back from the stand-in's buffer pool after the first iteration, which
//   first_iteration_ms shows alone). Reports the frame time, the shares of it spent
//   fetching tiles (summed over the loader threads, beside drawing), rasterising and waiting for
//   tiles, tiles per frame, the time of reading the same tiles straight through the reader
//   into one reused buffer (tile_read_ms) and into one buffer per tile
//   (tile_read_distinct_ms), both measured in this process, and the best frame over each
//   (vs_tile_read, vs_tile_read_distinct).
// BM_LaterFrame: the same view again on one node: tiles per frame should be 0.
// BM_TileReads: the baseline alone, the tile boxes of the first frame read through
//   OivVRBvxFileReader::readTile into one buffer.

#include "OivVolumeNodes/nodes/OivVolumeProbe.h"
#include "OivVolumeNodes/toolkit/OivVRBvxFileReader.h"
#include "OivVolumeNodes/toolkit/OivVVizCacheManager.h"
#include "OivVolumeNodes/toolkit/OivVolumeNodes.h"
#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <Inventor/SbLinear.h>
#include <Inventor/SoDB.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <VolumeViz/nodes/SoVolumeData.h>
#include <VolumeViz/nodes/SoVolumeRendering.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int EDGE = 512; // samples per axis
const int WIDTH = 1024;
const int HEIGHT = 768;
const int LOADERS = 4;

// The survey file; written on first use, removed when the program ends.
class Survey {
public:
    ~Survey() {
        if (!m_dir.empty()) {
            std::error_code ec;
            fs::remove_all(m_dir, ec);
        }
    }
    const char* name() {
        if (m_name.empty() && !m_failed) {
            m_dir = fs::temp_directory_path() /
                    ("oivvn-bench-render-" + std::to_string(static_cast<unsigned long long>(
                                                 Clock::now().time_since_epoch().count())));
            fs::create_directories(m_dir);
            const std::string name = (m_dir / "survey.bvx").string();
            if (write(name))
                m_name = name;
            else
                m_failed = true;
        }
        return m_name.empty() ? nullptr : m_name.c_str();
    }

private:
    // Reflectors that dip along both trace axes, their amplitude changing slowly.
    static bool write(const std::string& name) {
        vvBrickedSeismicInfo info;
        info.m_sampleFormat = SAMPLE_INT16;
        for (int a = 0; a < 3; ++a) {
            info.m_size[a] = EDGE;
            info.m_increment[a] = 1;
        }
        vvBrickStore store(nullptr);
        if (!store.create(name.c_str(), &info))
            return false;
        std::vector<int> shift(EDGE * EDGE);
        std::vector<float> amplitude(EDGE * EDGE);
        for (int u = 0; u < EDGE; ++u)
            for (int v = 0; v < EDGE; ++v) {
                shift[u * EDGE + v] = static_cast<int>(40.0 + 25.0 * std::sin(u * 0.012) +
                                                       15.0 * std::cos(v * 0.017));
                amplitude[u * EDGE + v] =
                    static_cast<float>(0.55 + 0.45 * std::cos(u * 0.008 + v * 0.011));
            }
        std::vector<float> wave(EDGE + 128);
        for (std::size_t w = 0; w < wave.size(); ++w)
            wave[w] = static_cast<float>(std::sin(w * 0.21) * std::cos(w * 0.013));

        std::vector<std::int16_t> brick(vvBrickStore::BRICK_SAMPLES);
        std::vector<unsigned char> mask(vvBrickStore::MASK_TILE_BYTES, 1);
        bool ok = true;
        for (int level = 0; level < store.m_levelCount && ok; ++level) {
            const int nb = store.levelBricks(level, 0);
            for (int bu = 0; bu < nb; ++bu)
                for (int bv = 0; bv < nb; ++bv) {
                    ok = ok && store.writeTraceMaskTile(bu, bv, level, mask.data());
                    for (int bw = 0; bw < nb; ++bw) {
                        for (int u = 0; u < 64; ++u)
                            for (int v = 0; v < 64; ++v) {
                                // Level L takes every 2^L-th sample of the full volume.
                                const int U = std::min(EDGE - 1, (bu * 64 + u) << level);
                                const int V = std::min(EDGE - 1, (bv * 64 + v) << level);
                                const int trace = U * EDGE + V;
                                const int p = (u / 8) * 8 + v / 8;
                                std::int16_t* out =
                                    brick.data() + p * 4096 + ((u % 8) * 8 + v % 8) * 64;
                                for (int w = 0; w < 64; ++w) {
                                    const int W = std::min(EDGE - 1, (bw * 64 + w) << level);
                                    out[w] = static_cast<std::int16_t>(30000.0f * amplitude[trace] *
                                                                       wave[W + shift[trace]]);
                                }
                            }
                        ok = ok && store.writeBrick(bu, bv, bw, level, brick.data());
                    }
                }
        }
        unsigned int bins[256] = {};
        ok = ok && store.setHistogram(1000.0f, -1000.0f, bins);
        store.close();
        return ok && store.status() == vvBrickStore::STATUS_OK;
    }

    fs::path m_dir;
    std::string m_name;
    bool m_failed = false;
};

Survey& survey() {
    static Survey s;
    return s;
}

void initToolkit() {
    static bool done = false;
    if (!done) {
        SoDB::init();
        SoVolumeRendering::init();
        OivVolumeNodes::init();
        done = true;
    }
}

// Records the tile boxes the renderer asks for.
class RecordingReader : public OivVRBvxFileReader {
public:
    int readTile(int index, unsigned char*& buffer, SbBox3s tilePosition) override {
        boxes.push_back(tilePosition);
        return OivVRBvxFileReader::readTile(index, buffer, tilePosition);
    }
    std::vector<SbBox3s> boxes;
};

// The probe scene around one reader; the camera sees the x-max, y-max and z-max faces.
class ProbeScene {
public:
    ProbeScene(SoVolumeReader* reader, const char* name, int loaders = LOADERS)
        : m_root(new SoSeparator) {
        m_root->ref();
        m_action.setRasterizing(true);
        SoPerspectiveCamera* camera = new SoPerspectiveCamera;
        camera->position.setValue(SbVec3f(1.9f, 1.5f, 2.6f));
        camera->pointAt(SbVec3f(0.0f, 0.0f, 0.0f));
        camera->aspectRatio.setValue(float(WIDTH) / HEIGHT);
        camera->nearDistance.setValue(0.5f);
        camera->farDistance.setValue(20.0f);
        m_root->addChild(camera);
        SoMaterial* material = new SoMaterial;
        material->emissiveColor.setValue(SbColor(1.0f, 1.0f, 1.0f));
        m_root->addChild(material);
        m_volume = new SoVolumeData;
        m_volume->setReader(reader);
        std::vector<SoVolumeReader*> more;
        for (int i = 1; i < loaders; ++i) {
            m_loaders.emplace_back(new OivVRBvxFileReader);
            m_loaders.back()->setBVXFileName(name);
            more.push_back(m_loaders.back().get());
        }
        m_volume->setLoaderReaders(more);
        m_root->addChild(m_volume);
        OivVVizCacheManager::addVolumeData(m_volume);
        OivVVizCacheManager::addClient(m_volume);
        m_root->addChild(new OivVolumeProbe);
    }
    ~ProbeScene() {
        OivVVizCacheManager::removeVolumeData(m_volume);
        m_root->unref();
    }
    ProbeScene(const ProbeScene&) = delete;
    ProbeScene& operator=(const ProbeScene&) = delete;

    const SoGLRenderAction::RenderStats& render() {
        m_action.apply(m_root);
        return m_action.getRenderStats();
    }

private:
    std::vector<std::unique_ptr<OivVRBvxFileReader>> m_loaders;
    SoSeparator* m_root;
    SoVolumeData* m_volume;
    SoGLRenderAction m_action{SbViewportRegion(WIDTH, HEIGHT)};
};

// The tile boxes one cold frame fetches.
const std::vector<SbBox3s>& firstFrameBoxes(const char* name) {
    static std::vector<SbBox3s> boxes;
    if (boxes.empty()) {
        RecordingReader reader;
        reader.setBVXFileName(name);
        ProbeScene scene(&reader, name, 1); // every tile through the recording reader
        scene.render();
        boxes = reader.boxes;
    }
    return boxes;
}

const std::size_t TILE_BYTES = 64 * 64 * 64 * 2;

// Reads the boxes through a fresh reader into one buffer of TILE_BYTES per box, or into
// the same buffer for all when `buffer` holds only one; seconds.
double readTiles(const char* name, const std::vector<SbBox3s>& boxes,
                 std::vector<unsigned char>& buffer) {
    const Clock::time_point start = Clock::now();
    OivVRBvxFileReader reader;
    reader.setBVXFileName(name);
    SbBox3f size;
    SoVolumeData::DataType type;
    SbVec3s dim;
    reader.getDataChar(size, type, dim);
    const bool distinct = buffer.size() >= boxes.size() * TILE_BYTES;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        unsigned char* data = buffer.data() + (distinct ? i * TILE_BYTES : 0);
        reader.readTile(0, data, boxes[i]);
        benchmark::DoNotOptimize(data);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of a few passes: the floor that a frame's tile fetching can approach. The reused
// buffer stays in the processor's caches; distinct buffers (touched beforehand, so no
// page is new) cost the memory traffic that keeping the tiles costs anyway.
double tileReadSeconds(const char* name, bool distinct) {
    static double best[2] = {0.0, 0.0};
    double& b = best[distinct ? 1 : 0];
    if (b == 0.0) {
        const std::vector<SbBox3s>& boxes = firstFrameBoxes(name);
        std::vector<unsigned char> buffer(distinct ? boxes.size() * TILE_BYTES : TILE_BYTES, 1);
        b = readTiles(name, boxes, buffer);
        for (int i = 0; i < 4; ++i)
            b = std::min(b, readTiles(name, boxes, buffer));
    }
    return b;
}

void BM_FirstFrame(benchmark::State& state) {
    initToolkit();
    const char* name = survey().name();
    if (name == nullptr) {
        state.SkipWithError("cannot write the survey");
        return;
    }
    const double tileRead = tileReadSeconds(name, false);
    const double tileReadDistinct = tileReadSeconds(name, true);
    double frames = 0.0, fetch = 0.0, raster = 0.0, wait = 0.0, tiles = 0.0, best = 1e30,
           first = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto reader = std::make_unique<OivVRBvxFileReader>();
        reader->setBVXFileName(name);
        auto scene = std::make_unique<ProbeScene>(reader.get(), name);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        const SoGLRenderAction::RenderStats& stats = scene->render();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        best = std::min(best, seconds);
        if (frames == 0.0)
            first = seconds;
        frames += seconds;
        fetch += stats.fetchSeconds;
        raster += stats.rasterSeconds;
        wait += stats.fetchWaitSeconds;
        tiles += stats.tilesFetched;
        scene.reset();
        reader.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = 1000.0 * frames / n;
    state.counters["best_frame_ms"] = 1000.0 * best;
    state.counters["first_iteration_ms"] = 1000.0 * first;
    // Loading runs beside drawing: the shares may add up to more than 1.
    state.counters["fetch_share"] = fetch / frames;
    state.counters["raster_share"] = raster / frames;
    state.counters["wait_share"] = wait / frames;
    state.counters["tiles_per_frame"] = tiles / n;
    state.counters["tile_read_ms"] = 1000.0 * tileRead;
    state.counters["tile_read_distinct_ms"] = 1000.0 * tileReadDistinct;
    state.counters["vs_tile_read"] = best / tileRead;
    state.counters["vs_tile_read_distinct"] = best / tileReadDistinct;
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_LaterFrame(benchmark::State& state) {
    initToolkit();
    const char* name = survey().name();
    if (name == nullptr) {
        state.SkipWithError("cannot write the survey");
        return;
    }
    OivVRBvxFileReader reader;
    reader.setBVXFileName(name);
    ProbeScene scene(&reader, name);
    const int firstTiles = scene.render().tilesFetched;
    double fetch = 0.0, raster = 0.0, tiles = 0.0, cached = 0.0, frames = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const SoGLRenderAction::RenderStats& stats = scene.render();
        frames += std::chrono::duration<double>(Clock::now() - start).count();
        fetch += stats.fetchSeconds;
        raster += stats.rasterSeconds;
        tiles += stats.tilesFetched;
        cached += stats.tilesFromCache;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = 1000.0 * frames / n;
    state.counters["fetch_share"] = fetch / frames;
    state.counters["raster_share"] = raster / frames;
    state.counters["tiles_per_frame"] = tiles / n;
    state.counters["cached_per_frame"] = cached / n;
    state.counters["first_frame_tiles"] = firstTiles;
}
BENCHMARK(BM_LaterFrame)->Unit(benchmark::kMillisecond);

void BM_TileReads(benchmark::State& state) {
    initToolkit();
    const char* name = survey().name();
    if (name == nullptr) {
        state.SkipWithError("cannot write the survey");
        return;
    }
    const std::vector<SbBox3s>& boxes = firstFrameBoxes(name);
    std::vector<unsigned char> buffer(TILE_BYTES);
    for (auto _ : state)
        readTiles(name, boxes, buffer);
    state.counters["tiles"] = static_cast<double>(boxes.size());
}
BENCHMARK(BM_TileReads)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
