// Writes a small survey from memory into a bricked volume file with the library's streaming
// writer. The samples go in one slab of 64 inlines at a time, so however large the survey,
// only a couple of slabs are ever held in memory; the writer makes the coarser levels of
// detail, the trace masks and the histogram on the way.
//
//   write_volume OUT.bvx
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
    // The survey: inlines 1000 to 1099 (axis 0), crosslines 2000 to 2079 (axis 1) and
    // 120 samples of 4 ms along each trace (axis 2), stored as floats between -1 and 1.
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

    vvBrickedFileWriter writer;
    if (!writer.create(argv[1], info, vvBrickedFileWriter::Options())) {
        std::fprintf(stderr, "cannot create %s: %s\n", argv[1], writer.error());
        return 1;
    }
    int firstLine = 0;
    for (int slab = 0; slab < writer.slabCount(); ++slab) {
        // Trace (line l of the slab, crossline c) is number l * size[1] + c, and its
        // samples follow one another.
        const int lines = writer.slabLines(slab);
        std::vector<float> samples(writer.slabTraces(slab) * size[2]);
        std::vector<unsigned char> live(writer.slabTraces(slab));
        for (int l = 0; l < lines; ++l)
            for (int c = 0; c < size[1]; ++c) {
                const std::size_t trace = std::size_t(l) * size[1] + c;
                live[trace] = c != 0; // the first crossline recorded nothing: dead traces
                for (int t = 0; t < size[2]; ++t)
                    samples[trace * size[2] + t] =
                        ((firstLine + l + 2 * c + 3 * t) % 64) / 32.0f - 1;
            }
        if (!writer.writeSlabValues(samples.data(), live.data())) {
            std::fprintf(stderr, "cannot write %s: %s\n", argv[1], writer.error());
            return 1;
        }
        firstLine += lines;
    }
    // Only now do the header and the directories go in: an unfinished file is no volume.
    if (!writer.finish()) {
        std::fprintf(stderr, "cannot finish %s: %s\n", argv[1], writer.error());
        return 1;
    }
    std::printf("wrote %s: %d levels of detail, %llu bricks, %llu live traces\n", argv[1],
                writer.levelCount(), static_cast<unsigned long long>(writer.brickCount()),
                static_cast<unsigned long long>(writer.liveTraceCount()));
    return 0;
}
