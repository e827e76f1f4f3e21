// Opens a bricked volume file and reads the three things a viewer asks of it: a box of
// samples, one inline as a slice, and the trace mask that tells live traces from dead ones.
//
//   read_volume FILE.bvx
#include <OivVolumeNodes/vv/vvBrickedSeismicInfo.h>
#include <OivVolumeNodes/vv/vvBrickedSeismicReader.h>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_volume FILE.bvx\n");
        return 2;
    }
    // open fills the description record: sizes, axes, value range, sample format. The
    // last argument picks the layout of what the reads deliver: true keeps each trace's
    // samples together (axis 2 fastest), false puts axis 0 fastest.
    vvBrickedSeismicReader reader;
    vvBrickedSeismicInfo info;
    if (!reader.open(argv[1], &info, true)) {
        std::fprintf(stderr, "cannot open %s (status %d)\n", argv[1], reader.m_store.status());
        return 1;
    }
    const int* n = info.m_size;
    std::printf("%s: %d x %d x %d samples, %d levels of detail\n", argv[1], n[0], n[1], n[2],
                reader.getLevelCount());

    // A box of up to 8 x 8 x 8 samples of level 0 (full resolution), as physical values
    // whatever the file stores. Dead traces read as zeros.
    reader.setLevel(0);
    const int origin[3] = {n[0] / 4, n[1] / 4, n[2] / 4};
    int box[3];
    for (int axis = 0; axis < 3; ++axis)
        box[axis] = std::min(8, n[axis] - origin[axis]);
    std::vector<float> samples(static_cast<std::size_t>(box[0]) * box[1] * box[2]);
    if (!reader.readSubVolumeFloat(origin, box, samples.data())) {
        std::fprintf(stderr, "cannot read the box\n");
        return 1;
    }
    std::printf("sample (%d, %d, %d): %g\n", origin[0], origin[1], origin[2], samples[0]);

    // One inline: a box one sample thick, which the reader serves from the bricks' column
    // blocks rather than whole bricks.
    const int sliceOrigin[3] = {origin[0], 0, 0}, sliceSize[3] = {1, n[1], n[2]};
    std::vector<float> slice(static_cast<std::size_t>(n[1]) * n[2]);
    if (!reader.readSubVolumeFloat(sliceOrigin, sliceSize, slice.data())) {
        std::fprintf(stderr, "cannot read inline %d\n", info.m_start[0] + origin[0]);
        return 1;
    }
    const auto range = std::minmax_element(slice.begin(), slice.end());
    std::printf("inline %d: values %g to %g\n", info.m_start[0] + origin[0] * info.m_increment[0],
                *range.first, *range.second);

    // The trace mask of the whole survey: one byte per trace, 0 for a dead trace.
    const int maskOrigin[2] = {0, 0}, maskSize[2] = {n[0], n[1]};
    std::vector<unsigned char> mask(static_cast<std::size_t>(n[0]) * n[1]);
    if (!reader.readTraceMask(maskOrigin, maskSize, mask.data())) {
        std::fprintf(stderr, "cannot read the trace mask\n");
        return 1;
    }
    const long live = static_cast<long>(mask.size() - std::count(mask.begin(), mask.end(), 0));
    std::printf("live traces: %ld of %ld\n", live, static_cast<long>(mask.size()));
    return 0;
}
