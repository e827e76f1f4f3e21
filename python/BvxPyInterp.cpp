// f.section(...) and f.horizon(...): the library's sections along paths and attributes along
// horizons as numpy arrays. The library decides what is read and what a request may be; this
// file shapes Python's arguments into its requests and its answers into arrays.

#include "BvxPyInterp.h"

#include "OivVolumeNodes/interp/vvHorizonReader.h"
#include "OivVolumeNodes/interp/vvSectionReader.h"
#include "OivVolumeNodes/interp/vvSurveyGrid.h"
#include "OivVolumeNodes/vv/vvBrickStore.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace bvxpy {

namespace {

// The answer of a section read, its arrays made once.
struct PySection {
    // Samples run fastest: row t holds all samples of trace t. Entry t of every other array here
    // except vertices belongs to that same trace.
    py::array_t<float> data;
    py::array_t<double> iline, xline, cdp_x, cdp_y, distance;
    py::array_t<bool> live;
    // One entry per vertex of the path rather than per trace: each is an index into the per-trace
    // arrays.
    py::array_t<std::int64_t> vertices;
};

// Copies the vector into memory numpy owns, so the result outlives the library's answer. The copy
// is bytewise, so T has to be the array's element type already.
template <class T> py::array_t<T> arrayOf(const std::vector<T>& v) {
    py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!v.empty())
        std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(T));
    return a;
}

// A status the library gave as the Python error it stands for.
void raise(vvInterpStatus status, const std::string& why) {
    // Never returns, so callers reach it only with a status other than OK. Statuses not named here
    // end in std::invalid_argument, which pybind11 also turns into a ValueError.
    if (status == vvInterpStatus::BAD_REQUEST)
        throw py::value_error(why);
    if (status == vvInterpStatus::READ_FAILED)
        throw VolumeError("read failed: " + why, vvBrickStore::STATUS_READ_FAILED,
                          statusReason(vvBrickStore::STATUS_READ_FAILED));
    throw std::invalid_argument(why);
}

// Any array-like of numbers as float64, C order.
py::array_t<double> doubles(const py::object& values, const char* what) {
    try {
        // Callers walk data() as one flat run, row after row, so C order is requested here; a
        // transposed or strided input is copied into that order first.
        return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values)
            .cast<py::array_t<double>>();
    } catch (const py::error_already_set&) {
    } catch (const py::cast_error&) {
    }
    // Either kind of failed conversion lands here, so Python sees one ValueError that names the
    // argument.
    throw py::value_error(std::string(what) + " must be an array of numbers");
}

// Works in three stages: Python's arguments become a plain C++ request, the read runs without the
// interpreter lock, and the answer is copied into arrays once the lock is held again.
PySection section(Volume& volume, const py::object& points, bool world, double spacing,
                  const std::string& interpolation, int level) {
    const py::array_t<double> p = doubles(points, "points");
    // The number of dimensions is tested first because shape(1) throws on a one-dimensional array.
    // An empty list arrives with shape (0,) and is refused here, while an array of shape (0, 2)
    // passes on to the library.
    if (p.ndim() != 2 || p.shape(1) != 2)
        throw py::value_error("points must be a sequence of (inline, crossline) pairs, or of "
                              "(x, y) with world=True");
    vvSectionReader::Request request;
    // size() counts numbers, not points: [[10, 20], [12, 20]] becomes the four values 10, 20, 12,
    // 20. The copy also means the read doesn't touch the caller's array.
    request.vertices.assign(p.data(), p.data() + p.size());
    request.world = world;
    request.spacing = spacing;
    request.level = level;
    if (interpolation == "linear")
        request.interpolation = vvSectionReader::Interpolation::Linear;
    else if (interpolation == "nearest")
        request.interpolation = vvSectionReader::Interpolation::Nearest;
    else
        throw py::value_error("interpolation must be 'linear' or 'nearest', not '" + interpolation +
                              "'");
    // Declared outside the unlocked block, since the reader and the section object are gone when
    // the results are used.
    vvSectionReader::Section s;
    vvInterpStatus status = vvInterpStatus::OK;
    std::string why;
    {
        // Until this scope ends no Python object may be touched; the request and the answers are
        // plain C++ data for that reason. If the read throws, unwinding takes the lock back before
        // pybind11 builds the Python error.
        py::gil_scoped_release unlocked;
        volume.withReader([&](vvBrickedSeismicReader& reader) {
            vvSectionReader sections(reader);
            status = sections.read(request, &s);
            // The error text is copied out because the section object ends with this lambda.
            why = sections.error();
        });
    }
    if (status != vvInterpStatus::OK)
        raise(status, why);
    PySection out;
    // The shape must match the flat answer: 3 traces of 500 samples are 1500 floats, and row 1
    // starts at float 500.
    out.data = py::array_t<float>({py::ssize_t(s.traces), py::ssize_t(s.samples)});
    if (!s.data.empty())
        std::memcpy(out.data.mutable_data(), s.data.data(), s.data.size() * sizeof(float));
    out.iline = arrayOf(s.inlineNumber);
    out.xline = arrayOf(s.crosslineNumber);
    out.cdp_x = arrayOf(s.x);
    out.cdp_y = arrayOf(s.y);
    out.distance = arrayOf(s.distance);
    out.live = py::array_t<bool>(py::ssize_t(s.traces));
    for (std::size_t t = 0; t < s.traces; ++t)
        out.live.mutable_data()[t] = s.live[t] != 0;
    // Widened value by value, since arrayOf copies raw bytes and can't convert.
    std::vector<std::int64_t> vertices(s.vertexAt.begin(), s.vertexAt.end());
    out.vertices = arrayOf(vertices);
    return out;
}

// A surface as the survey's grid of times: given as that grid, or as rows of (inline,
// crossline, time).
std::vector<float> surfaceOf(const Volume& volume, const py::object& given, const char* what) {
    const py::array_t<double> a = doubles(given, what);
    const vvSurveyGrid grid(volume.info());
    const py::ssize_t n0 = grid.size(0), n1 = grid.size(1);
    // The grid shape is tested before the row form, and that order settles the ambiguous case: in
    // a survey of 100 x 3, an array of shape (100, 3) is a grid of times, while one of shape (40,
    // 3) is 40 picks.
    if (a.ndim() == 2 && a.shape(0) == n0 && a.shape(1) == n1) {
        std::vector<float> s(static_cast<std::size_t>(a.size()));
        // Inline by inline, so the time at (i, j) is at i * n1 + j. NaN, which marks a position
        // without a pick, survives the narrowing to float.
        for (std::size_t k = 0; k < s.size(); ++k)
            s[k] = static_cast<float>(a.data()[k]);
        return s;
    }
    if (a.ndim() == 2 && a.shape(1) == 3) {
        std::vector<float> s;
        std::string why;
        // The count passed is of rows, each three doubles long, not of numbers.
        if (vvHorizonReader::surfaceFromRows(grid, a.data(), static_cast<std::size_t>(a.shape(0)),
                                             &s, &why) != vvInterpStatus::OK)
            throw py::value_error(std::string(what) + ": " + why);
        return s;
    }
    std::string shape;
    for (py::ssize_t d = 0; d < a.ndim(); ++d)
        shape += (d ? ", " : "") + std::to_string(a.shape(d));
    throw py::value_error(std::string(what) + " has shape (" + shape + "); it must be (" +
                          std::to_string(n0) + ", " + std::to_string(n1) +
                          "), the survey's inlines x crosslines, or rows of (inline, crossline, "
                          "time)");
}

py::object horizon(Volume& volume, const py::object& surface, const py::object& bottom,
                   const py::object& window, const py::object& attribute, int level) {
    vvHorizonReader::Request request;
    std::vector<std::string> names;
    // A Python string is itself a sequence, so it must be told apart first, or "rms" would be
    // taken as "r", "m" and "s". The flag also picks the result: "rms" gives an array, ["rms"] a
    // dict with one map.
    const bool several = !py::isinstance<py::str>(attribute);
    if (several) {
        for (const py::handle& name : attribute.cast<py::sequence>())
            names.push_back(py::str(name).cast<std::string>());
    } else {
        names.push_back(attribute.cast<std::string>());
    }
    // Attributes are added in the order of names, which the end of this function relies on to pair
    // maps[k] with names[k].
    for (const std::string& name : names) {
        vvHorizonReader::Attribute a;
        if (!vvHorizonReader::attributeOf(name, &a))
            throw py::value_error("unknown attribute '" + name + "' (" +
                                  vvHorizonReader::attributeNames() + ")");
        request.attributes.push_back(a);
    }
    const py::array_t<double> w = doubles(window, "window");
    // Only the count of values matters. With (-8, 12) and a pick at 1000, the window covers times
    // 992 to 1012.
    if (w.size() != 2)
        throw py::value_error("window must be two offsets (above, below)");
    request.above = w.data()[0];
    request.below = w.data()[1];
    // The request holds only pointers into top and base, so both vectors must stay alive and
    // unresized until the read is over. They are copies, so other Python threads can't change them
    // during it.
    const std::vector<float> top = surfaceOf(volume, surface, "surface");
    std::vector<float> base;
    if (!bottom.is_none()) {
        base = surfaceOf(volume, bottom, "bottom");
        request.bottom = base.data();
    }
    request.top = top.data();
    // m_size is the full-resolution size, from which the coarser levels' sizes are derived, so the
    // maps keep the survey's shape whatever level is read.
    request.rows = static_cast<std::size_t>(volume.info().m_size[0]);
    request.columns = static_cast<std::size_t>(volume.info().m_size[1]);
    request.level = level;

    std::vector<std::vector<float>> maps;
    vvInterpStatus status = vvInterpStatus::OK;
    std::string why;
    {
        // All arguments are converted by now; nothing inside this scope may use a Python object.
        py::gil_scoped_release unlocked;
        volume.withReader([&](vvBrickedSeismicReader& reader) {
            vvHorizonReader horizons(reader);
            status = horizons.read(request, &maps);
            why = horizons.error();
        });
    }
    if (status != vvInterpStatus::OK)
        raise(status, why);
    // Needs the interpreter lock, as it creates a numpy array. Each map must hold rows * columns
    // floats, crosslines running fastest.
    auto mapArray = [&](const std::vector<float>& map) {
        py::array_t<float> a({py::ssize_t(request.rows), py::ssize_t(request.columns)});
        if (!map.empty())
            std::memcpy(a.mutable_data(), map.data(), map.size() * sizeof(float));
        return a;
    };
    if (!several)
        return mapArray(maps[0]);
    py::dict out;
    // A name listed twice leaves one entry, the later map replacing the earlier.
    for (std::size_t k = 0; k < names.size(); ++k)
        out[py::str(names[k])] = mapArray(maps[k]);
    return std::move(out);
}

} // namespace

void defineInterp(py::module_& m, std::function<std::shared_ptr<Volume>(py::handle)> volumeOf) {
    // No constructor is bound, so Python gets a Section only from File.section. Read-only here
    // means the attributes can't be rebound; the arrays themselves stay writable.
    py::class_<PySection>(m, "Section",
                          "A section along a path: one trace per position (see File.section).")
        .def_readonly("data", &PySection::data,
                      "Samples, (traces, samples) float32; NaN where a trace is not live.")
        .def_readonly("iline", &PySection::iline, "Fractional inline number of each trace.")
        .def_readonly("xline", &PySection::xline, "Fractional crossline number of each trace.")
        .def_readonly("cdp_x", &PySection::cdp_x, "World x of each trace.")
        .def_readonly("cdp_y", &PySection::cdp_y, "World y of each trace.")
        .def_readonly("distance", &PySection::distance,
                      "Distance of each trace along the path, in level-0 grid-index units.")
        .def_readonly("live", &PySection::live,
                      "Whether each trace lies in the survey on a live trace.")
        .def_readonly("vertices", &PySection::vertices, "The trace on each vertex of the path.")
        .def("__len__", [](const PySection& s) { return s.distance.size(); });

    // File must already be registered on the module, or this lookup throws.
    py::object cls = m.attr("File");
    // volumeOf is captured by value because the function object outlives this call.
    cls.attr("section") = py::cpp_function(
        [volumeOf](py::handle self, const py::object& points, bool world, double spacing,
                   const std::string& interpolation, int level) {
            // The shared_ptr from volumeOf lives until the whole call returns, so the Volume stays
            // alive while the lock is released, even if another thread drops the File.
            return section(*volumeOf(self), points, world, spacing, interpolation, level);
        },
        py::name("section"), py::is_method(cls), py::arg("points"), py::kw_only(),
        py::arg("world") = false, py::arg("spacing") = 1.0, py::arg("interpolation") = "linear",
        py::arg("level") = 0,
        "The section along a polyline of two or more vertices: (inline, crossline) numbers, "
        "fractional allowed, or world (x, y) with world=True.\n\n"
        "spacing: distance between traces in trace spacings of the level (the vertices are "
        "always included). interpolation: 'linear' (bilinear in the grid) or 'nearest'. "
        "Returns a Section; positions outside the survey or on dead traces are not live and "
        "hold NaN. ValueError for a bad path.");
    cls.attr("horizon") = py::cpp_function(
        [volumeOf](py::handle self, const py::object& surface, const py::object& bottom,
                   const py::object& window, const py::object& attribute, int level) {
            return horizon(*volumeOf(self), surface, bottom, window, attribute, level);
        },
        py::name("horizon"), py::is_method(cls), py::arg("surface"), py::kw_only(),
        py::arg("bottom") = py::none(), py::arg("window") = py::make_tuple(0, 0),
        py::arg("attribute") = "value", py::arg("level") = 0,
        "Values or attributes along a horizon. surface: times (on the trace axis's scale) as "
        "an (ilines, xlines) array with NaN where nothing is picked, or rows of (inline, "
        "crossline, time).\n\n"
        "window (above, below): the samples whose time lies in [t + above, t + below]; with "
        "bottom (a second surface) in [top + above, bottom + below]. attribute: one of "
        "value, mean, rms, min, max, maxabs, sum, energy, or a list of them for a dict of "
        "maps. Returns float32 (ilines, xlines); NaN for no pick, dead traces and empty "
        "windows. ValueError for a bad surface, attribute or window.");
}

} // namespace bvxpy
