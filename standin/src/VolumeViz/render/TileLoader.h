#pragma once

// Loads the tiles a frame has planned on threads of its own while the frame is drawn.
// Internal to the stand-in.

#include <VolumeViz/nodes/SoVolumeData.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace standin {

// Each volume's tiles are shared among the threads that hold one of its tile sources (its
// reader or a loader reader, SoVolumeData::getTileSources). Every source belongs to one
// thread, so a reader, even one that several volumes share, is asked by one thread at a
// time; the tiles are the same whichever source loads them.
class TileLoader {
public:
    enum : int { MAX_THREADS = 8 };

    TileLoader() = default;
    ~TileLoader();

    // Adds a tile to the plan, once per volume, level and index. Not while loading.
    void request(SoVolumeData* volume, int level, const SbVec3s& index, std::uint64_t key);
    // The plan's slot of a tile, if it is planned.
    bool find(const SoVolumeData* volume, std::uint64_t key, std::size_t& slot) const;
    // Starts loading the plan: threads 0 for one per source, else at most that many. Asks
    // the volumes for their sources first, on the calling thread.
    void start(int threads);
    // The tile of a slot (null where it failed), once it is loaded.
    SoVolumeData::Tile wait(std::size_t slot);
    // Waits for every thread; true if any was running.
    bool join();
    // After join: forgets the plan and answers the loaders' figures.
    void reset(int& fetched, int& fromCache, double& seconds);

    TileLoader(const TileLoader&) = delete;
    TileLoader& operator=(const TileLoader&) = delete;

private:
    struct Planned {
        SoVolumeData* volume;
        int level;
        SbVec3s index;
        SoVolumeData::Tile tile; // guarded by m_mutex, with done
        bool done = false;
    };
    // A volume's planned slots, taken in order by whichever thread comes first.
    struct VolumeWork {
        SoVolumeData* volume;
        std::vector<std::size_t> slots;
        std::vector<SoVolumeReader*> sources;
        std::atomic<std::size_t> next{0};
    };
    // What one thread does: each volume it can serve, through its source for it.
    struct Lane {
        std::vector<std::pair<VolumeWork*, SoVolumeReader*>> jobs;
        int fetched = 0;
        int fromCache = 0;
        double seconds = 0.0;
    };
    void planLanes(int threads);
    void run(Lane& lane);

    std::vector<Planned> m_plan;
    std::map<const SoVolumeData*, std::unordered_map<std::uint64_t, std::size_t>> m_index;
    std::vector<std::unique_ptr<VolumeWork>> m_work;
    std::vector<Lane> m_lanes;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_loaded;
};

} // namespace standin
