// Writes a small survey from memory into a bricked volume file with the library's streaming
// writer. The samples go in one slab of 64 inlines at a time, so however large the survey,
// only a couple of slabs are held in memory; the writer makes the coarser levels of detail,
// the trace masks and the histogram on the way. The file is written beside OUT.bvx and
// replaces it only when complete (vvAtomicOutput), so OUT.bvx is never a partial volume.
//
//   write_volume OUT.bvx
#include <OivVolumeNodes/vv/vvAtomicOutput.h>
#include <OivVolumeNodes/vv/vvBrickedFileWriter.h>
#include <OivVolumeNodes/vv/vvBrickedSeismicInfo.h>
#include <OivVolumeNodes/vv/vvSampleFormat.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_volume OUT.bvx\n");
        return 2;
    }
    // Inlines 1000 to 1099 (axis 0), crosslines 2000 to 2079 (axis 1), 120 samples of 4 ms
    // along each trace (axis 2), stored as floats between -1 and 1.
    vvBrickedSeismicInfo info;
    const int start[3] = {1000, 2000, 0}, size[3] = {100, 80, 120}, step[3] = {1, 1, 4};
    for (int axis = 0; axis < 3; ++axis) {
        info.m_start[axis] = start[axis];
        info.m_size[axis] = size[axis];
        info.m_increment[axis] = step[axis];
    }
    info.m_sampleFormat = SAMPLE_FLOAT32;
    info.m_minValue = -1.0;
    info.m_maxValue = 1.0;

    vvAtomicOutput output(argv[1]);
    vvBrickedFileWriter writer;
    bool ok = writer.create(output.temporary().c_str(), info, vvBrickedFileWriter::Options());
    for (int slab = 0, first = 0; ok && slab < writer.slabCount();
         first += writer.slabLines(slab++)) {
        // Trace (line l of the slab, crossline c) is number l * size[1] + c; its samples
        // follow one another.
        std::vector<float> samples(writer.slabTraces(slab) * size[2]);
        std::vector<unsigned char> live(writer.slabTraces(slab));
        for (std::size_t trace = 0; trace < live.size(); ++trace) {
            const int l = static_cast<int>(trace / size[1]), c = static_cast<int>(trace % size[1]);
            live[trace] = c != 0; // the first crossline recorded nothing: dead traces
            for (int t = 0; t < size[2]; ++t)
                samples[trace * size[2] + t] = ((first + l + 2 * c + 3 * t) % 64) / 32.0f - 1;
        }
        ok = writer.writeSlabValues(samples.data(), live.data());
    }
    // Only finish writes the header and the directories: an unfinished file is no volume.
    if (!ok || !writer.finish()) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], writer.error());
        return 1;
    }
    if (!output.commit()) {
        std::fprintf(stderr, "cannot replace %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s: %d levels of detail, %llu bricks, %llu live traces\n", argv[1],
                writer.levelCount(), static_cast<unsigned long long>(writer.brickCount()),
                static_cast<unsigned long long>(writer.liveTraceCount()));
    return 0;
}
