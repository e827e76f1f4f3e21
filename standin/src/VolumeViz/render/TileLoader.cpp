/*
 * Loads a planned set of tiles on background threads and hands each one to whoever waits for its
 * slot. Requests fill the plan, start splits it into lanes with one thread each, wait blocks until
 * a slot is done, and reset joins the threads and clears the plan for another round. A slot is an
 * index into m_plan, and running threads hold references into the plan, the lanes and the work
 * records, so none of these may grow or move until join. The mutex guards a planned tile and its
 * done flag; a lane's figures belong to its thread until it is joined.
 */
#include "TileLoader.h"

#include <VolumeViz/readers/SoVolumeReader.h>

#include <algorithm>
#include <chrono>

namespace standin {

// The threads use this object's members, and destroying a std::thread that is still joinable ends
// the process, so they are joined first.
TileLoader::~TileLoader() {
    join();
}

void TileLoader::request(SoVolumeData* volume, int level, const SbVec3s& index, std::uint64_t key) {
    // The size before the push is the slot the new tile will get. A repeated key leaves the index
    // and the plan as they were.
    if (m_index[volume].emplace(key, m_plan.size()).second)
        m_plan.push_back(Planned{volume, level, index, SoVolumeData::Tile()});
}

bool TileLoader::find(const SoVolumeData* volume, std::uint64_t key, std::size_t& slot) const {
    const auto planned = m_index.find(volume);
    if (planned == m_index.end())
        return false;
    const auto found = planned->second.find(key);
    if (found == planned->second.end())
        return false;
    slot = found->second;
    return true;
}

void TileLoader::planLanes(int threads) {
    std::map<const SoVolumeData*, VolumeWork*> workOf;
    for (std::size_t slot = 0; slot < m_plan.size(); ++slot) {
        VolumeWork*& work = workOf[m_plan[slot].volume];
        if (work == nullptr) {
            // Each record is held by pointer so that its address stays valid in workOf and in the
            // lanes while m_work grows.
            m_work.emplace_back(new VolumeWork);
            work = m_work.back().get();
            work->volume = m_plan[slot].volume;
            work->sources = work->volume->getTileSources();
            if (work->sources.empty())
                work->sources.push_back(nullptr); // its tiles fail; someone has to say so
        }
        work->slots.push_back(slot);
    }
    // A source is its reader, or the volume itself for a buffer in memory.
    std::vector<const void*> ids;
    auto idOf = [](const VolumeWork& work, SoVolumeReader* source) {
        return source != nullptr ? static_cast<const void*>(source)
                                 : static_cast<const void*>(work.volume);
    };
    for (const auto& work : m_work)
        for (SoVolumeReader* source : work->sources)
            if (std::find(ids.begin(), ids.end(), idOf(*work, source)) == ids.end())
                ids.push_back(idOf(*work, source));
    const int count = static_cast<int>(ids.size());
    // With three sources, threads 0 gives three lanes and threads 2 gives two, where lane 0 holds
    // sources 0 and 2 and lane 1 holds source 1.
    const int lanes =
        std::min(std::min(threads > 0 ? threads : count, count), static_cast<int>(MAX_THREADS));
    m_lanes.assign(lanes, Lane());
    // Source i belongs to lane i % lanes; a lane serves a volume through its first source.
    for (const auto& work : m_work)
        for (int lane = 0; lane < lanes; ++lane)
            for (SoVolumeReader* source : work->sources) {
                const auto id = std::find(ids.begin(), ids.end(), idOf(*work, source));
                if ((id - ids.begin()) % lanes == lane) {
                    // One job per volume is enough for a lane, since run goes on until the volume
                    // has no slots left.
                    m_lanes[lane].jobs.emplace_back(work.get(), source);
                    break;
                }
            }
}

void TileLoader::start(int threads) {
    join();
    if (m_plan.empty())
        return;
    planLanes(threads);
    for (Lane& lane : m_lanes)
        m_threads.emplace_back([this, &lane] { run(lane); });
}

void TileLoader::run(Lane& lane) {
    typedef std::chrono::steady_clock Clock;
    for (const auto& job : lane.jobs) {
        VolumeWork& work = *job.first;
        // The atomic increment gives each slot to one lane only. A lane that draws an index past
        // the end moves on to its next volume.
        for (std::size_t next = work.next++; next < work.slots.size(); next = work.next++) {
            Planned& p = m_plan[work.slots[next]];
            const Clock::time_point start = Clock::now();
            bool fromCache = false;
            // Loading happens before the lock is taken, so lanes load in parallel and hold the
            // mutex just to publish the result.
            SoVolumeData::Tile tile = p.volume->getTile(p.level, p.index, &fromCache, job.second);
            lane.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++(fromCache ? lane.fromCache : lane.fetched);
            std::lock_guard<std::mutex> lock(m_mutex);
            p.tile = std::move(tile);
            p.done = true;
            m_loaded.notify_all();
        }
    }
}

SoVolumeData::Tile TileLoader::wait(std::size_t slot) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_loaded.wait(lock, [&] { return m_plan[slot].done; });
    return m_plan[slot].tile;
}

bool TileLoader::join() {
    const bool running = !m_threads.empty();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    return running;
}

void TileLoader::reset(int& fetched, int& fromCache, double& seconds) {
    join();
    fetched = fromCache = 0;
    seconds = 0.0;
    for (const Lane& lane : m_lanes) {
        fetched += lane.fetched;
        fromCache += lane.fromCache;
        seconds += lane.seconds;
    }
    m_lanes.clear();
    m_work.clear();
    m_plan.clear();
    m_index.clear();
}

} // namespace standin
