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
    // open fills the description record: sizes, axes, value range, sample format. With
    // true, reads keep each trace's samples together (axis 2 fastest); false: axis 0 fastest.
    vvBrickedSeismicReader reader;
    vvBrickedSeismicInfo info;
    if (argc != 2 || !reader.open(argv[1], &info, true)) {
        std::fprintf(stderr, "usage: read_volume FILE.bvx (a file the reader can open)\n");
        return 1;
    }
    const int* n = info.m_size; // along axis 0 (inlines), 1 (crosslines), 2 (samples)
    std::printf("%d x %d x %d samples, %d levels of detail\n", n[0], n[1], n[2],
                reader.getLevelCount());

    // Up to 8 x 8 x 8 samples of level 0 (full resolution) as physical values, whatever
    // type the file stores. Dead traces read as zeros.
    const int at[3] = {n[0] / 4, n[1] / 4, n[2] / 4};
    const int box[3] = {std::min(8, n[0] - at[0]), std::min(8, n[1] - at[1]),
                        std::min(8, n[2] - at[2])};
    std::vector<float> samples(static_cast<std::size_t>(box[0]) * box[1] * box[2]);
    // One inline: a box one sample thick, which the reader serves from column blocks of the
    // bricks rather than whole bricks.
    const int lineAt[3] = {at[0], 0, 0}, line[3] = {1, n[1], n[2]};
    std::vector<float> slice(static_cast<std::size_t>(n[1]) * n[2]);
    // The trace mask of the whole survey: one byte per trace, 0 for a dead one.
    const int maskAt[2] = {0, 0}, traces[2] = {n[0], n[1]};
    std::vector<unsigned char> mask(static_cast<std::size_t>(n[0]) * n[1]);
    if (!reader.readSubVolumeFloat(at, box, samples.data()) ||
        !reader.readSubVolumeFloat(lineAt, line, slice.data()) ||
        !reader.readTraceMask(maskAt, traces, mask.data())) {
        std::fprintf(stderr, "%s: a read failed\n", argv[1]);
        return 1;
    }
    const auto range = std::minmax_element(slice.begin(), slice.end());
    std::printf("sample (%d, %d, %d): %g\n", at[0], at[1], at[2], samples[0]);
    std::printf("inline %d: values %g to %g\n", info.m_start[0] + at[0] * info.m_increment[0],
                *range.first, *range.second);
    const long live = static_cast<long>(mask.size() - std::count(mask.begin(), mask.end(), 0));
    std::printf("live traces: %ld of %ld\n", live, static_cast<long>(mask.size()));
    return 0;
}
