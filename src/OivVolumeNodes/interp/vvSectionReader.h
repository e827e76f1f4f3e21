#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/interp/vvInterpStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

class vvBrickedSeismicReader;
class vvSurveyGrid;

// A section along a polyline of map points: the traces at even steps along each leg of the
// path, every vertex included, each interpolated from the grid's traces.
//
// Vertices are (inline, crossline) numbers, fractional allowed, or world (x, y) through the
// survey's corners. Steps and distances are in grid-index units: a step of 1 is one trace
// spacing of the level read (2^level traces of level 0); distances count level-0 index
// units along the path, whatever the level. Each leg starts at its first vertex and ends at
// its last, so legs whose length is not a whole number of steps end in a shorter one.
//
// Interpolation: nearest takes the grid trace nearest each position (ties upwards);
// linear weighs the four surrounding traces bilinearly. A position is live when it lies in
// the survey (its nearest trace exists; for linear, inside the grid's hull) and its nearest
// trace is live; linear then leaves dead neighbours out and renormalises the weights of the
// others, so a dead trace's missing values never pull an amplitude towards zero. Positions
// that are not live carry NaN samples.
class OIVVN_API vvSectionReader {
public:
    enum class Interpolation { Nearest, Linear };

    struct Request {
        std::vector<double> vertices; // pairs: (inline, crossline), or (x, y) with world
        bool world = false;
        double spacing = 1.0;
        Interpolation interpolation = Interpolation::Linear;
        int level = 0;
    };

    // Leaves new floats unset: every sample of a section is written once by the read, so a
    // zeroing pass first would only double the writes of a large section.
    template <class T> struct UnsetAllocator : std::allocator<T> {
        template <class U> struct rebind { using other = UnsetAllocator<U>; };
        UnsetAllocator() = default;
        template <class U> UnsetAllocator(const UnsetAllocator<U>&) {}
        template <class U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
        template <class U, class... A> void construct(U* p, A&&... a) {
            ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
        }
    };
    using Samples = std::vector<float, UnsetAllocator<float>>;

    struct Section {
        std::size_t traces = 0;
        std::size_t samples = 0;          // the level's samples per trace
        Samples data;                     // traces x samples, trace after trace
        std::vector<double> inlineNumber; // per trace: fractional inline number
        std::vector<double> crosslineNumber;
        std::vector<double> x, y;          // per trace: world coordinates
        std::vector<double> distance;      // per trace: along the path from its start
        std::vector<std::uint8_t> live;    // per trace: 1 live, 0 not
        std::vector<std::size_t> vertexAt; // per vertex: the trace that lies on it
    };

    // The most traces and samples a section may have: a request beyond them is refused
    // before anything is allocated.
    enum : std::size_t { MAX_TRACES = std::size_t(1) << 22, MAX_SAMPLES = std::size_t(1) << 28 };

    // The reader must be open; it is used, not owned, and serves one call at a time.
    explicit vvSectionReader(vvBrickedSeismicReader& reader);

    // Fills *section; on failure it is left as it was and error() says why.
    vvInterpStatus read(const Request& request, Section* section);
    const std::string& error() const { return m_error; }

    // The positions of a request's traces in level-0 grid indices (pairs) with their
    // distances, every vertex included; vertexAt receives the trace of each vertex.
    // BAD_REQUEST for fewer than two vertices, a coordinate that is not finite, a spacing
    // that is not positive and finite, world vertices on corners that span no area, or
    // more than MAX_TRACES traces.
    static vvInterpStatus pathPositions(const vvSurveyGrid& grid, const Request& request,
                                        std::vector<double>* ij, std::vector<double>* distance,
                                        std::vector<std::size_t>* vertexAt, std::string* error);

private:
    vvInterpStatus fail(vvInterpStatus status, const std::string& why);

    vvBrickedSeismicReader& m_reader;
    std::string m_error;
};
