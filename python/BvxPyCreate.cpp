// bvx.create: a complete bricked file from a numpy array or from an iterator of inline slabs,
// through the library's streaming writer, so that only one slab of 64 inlines is held.

#include "BvxPyCreate.h"

#include "BvxPyVolume.h"
#include "OivVolumeNodes/vv/vvSampleFormats.h"
#include "OivVolumeNodes/vv/vvSurveyGeometry.h"
#include "OivVolumeNodes/vv/vvWriterSignature.h"

#include "OivVolumeNodes/vv/vvAtomicOutput.h"
#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedFileWriter.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace bvxpy {

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// Accepts numpy's name float32 for the library's float. A code the library cannot write becomes a
// ValueError that quotes the name as the caller gave it.
int formatCode(const std::string& name) {
    const int code = vvSampleFormats::parse(name == "float32" ? "float" : name);
    if (!vvSampleFormats::isWritable(code))
        throw py::value_error("format must be 'int8', 'int16' or 'float', not '" + name + "'");
    return code;
}

// First value and step of a regular, integral axis; the defaults when none is given.
void regularAxis(const py::object& values, int count, const char* what, double first, double step,
                 int* outFirst, int* outStep) {
    // Without values, the caller's default first and step go straight to the range checks below.
    // With values, count must be at least 1 because d[0] is read; create refuses empty axes before
    // it gets here.
    if (!values.is_none()) {
        const py::array_t<double, py::array::c_style | py::array::forcecast> v(values);
        if (v.ndim() != 1 || v.shape(0) != count)
            throw py::value_error(std::string(what) + " must be one-dimensional with " +
                                  std::to_string(count) + " values");
        const double* d = v.data();
        first = d[0];
        // A single value has no difference to take, so the default step stays: ilines of [7] gives
        // first 7 and step 1.
        if (count > 1)
            step = d[1] - d[0];
        // The comparison is exact. 10, 12, 15 gives step 2 and fails at the third value, where 14
        // is expected; a NaN fails too, since it is unequal to everything.
        for (int i = 0; i < count; ++i)
            if (d[i] != first + step * i)
                throw py::value_error(std::string(what) + " must be evenly spaced");
    }
    // The last number is tested as well as the first: 2147483640 with step 4 and three values
    // would end at 2147483648 and is refused. The tests come before the casts, as casting a double
    // that does not fit an int is undefined.
    if (first != std::rint(first) || step != std::rint(step) || step == 0 ||
        std::fabs(first) > 2147483647.0 || std::fabs(step) > 2147483647.0 ||
        std::fabs(first + step * (count - 1)) > 2147483647.0)
        throw py::value_error(std::string(what) + " must be whole numbers with a non-zero step "
                                                  "that fit 32 bits");
    *outFirst = static_cast<int>(first);
    *outStep = static_cast<int>(step);
}

// Replaces the target by the finished temporary file (the library's atomic output: synced
// before and after the replace). The tool's wrapper of it would take over SIGINT, which
// belongs to the interpreter here.
void commitOutput(vvAtomicOutput& output, const std::string& path) {
    // Until this succeeds the finished data exists under the temporary name, so a failure here is
    // reported as an error of the target path.
    if (output.commit())
        return;
    // Both failures carry the same status code; the text alone tells a failed replace from a
    // failed write.
    const std::string what = output.status() == vvAtomicOutput::STATUS_REPLACE_FAILED
                                 ? "cannot replace "
                                 : "cannot write ";
    throw VolumeError(what + path, vvBrickStore::STATUS_WRITE_FAILED,
                      statusReason(vvBrickStore::STATUS_WRITE_FAILED));
}

// A survey's length along an axis; the format counts samples in 32 bits, and a longer axis
// is refused before anything is written instead of being cut to its low bits.
int axisLength(py::ssize_t n, const char* what) {
    // The test is made on the wide type, before the cast. 2147483647 passes and 2147483648 raises
    // ValueError with the axis named.
    if (n > std::numeric_limits<std::int32_t>::max())
        throw py::value_error(std::string("the survey has ") + std::to_string(n) + " " + what +
                              ", more than the format's 2147483647");
    return static_cast<int>(n);
}

// Indexed by axis in the order of the sample array; used in the messages of axisLength.
const char* const AXIS_NAMES[3] = {"inlines", "crosslines", "samples per trace"};

// The float cast would drop an imaginary part without a word.
void requireRealSamples(const py::array& a) {
    // Kind 'c' is numpy's code for complex types of any width. It has to be looked at on the array
    // as given, because after the conversion to float nothing shows that it was complex.
    if (a.dtype().kind() == 'c')
        throw py::type_error("the samples are complex numbers; give their real part, "
                             "magnitude or phase as real numbers");
}

// The samples as slabs of inlines, whether they come as one array or as an iterator.
class SlabSource {
public:
    // Settles the survey's shape, which create needs before it can build the file's header. An
    // array tells it directly; an iterator has to give up its first slab, which is kept for the
    // first fill.
    SlabSource(const py::object& data, const py::object& ilines) {
        if (py::isinstance<py::array>(data) || py::hasattr(data, "__array_interface__")) {
            m_array = py::array(data);
            m_isArray = true;
            requireRealSamples(m_array);
            if (m_array.ndim() != 3)
                throw py::value_error("the samples must be a 3D array (inlines, crosslines, "
                                      "samples)");
            for (int a = 0; a < 3; ++a)
                m_shape[a] = axisLength(m_array.shape(a), AXIS_NAMES[a]);
            return;
        }
        // The slabs' own inline counts are known only after reading them all, while the header
        // needs the total first, so it is taken from the length of ilines.
        if (ilines.is_none())
            throw py::value_error("samples given as an iterator of slabs need ilines (one "
                                  "number per inline) to know the survey's size");
        m_iterator = py::iter(data);
        m_shape[0] = axisLength(static_cast<py::ssize_t>(py::len(ilines)), AXIS_NAMES[0]);
        // The first slab gives the other two sizes.
        m_pending = nextSlab();
        // Marks the slab read for its sizes as not yet consumed. Without this the first fill would
        // fetch the second slab and lose the first.
        m_hasPending = true;
        m_shape[1] = axisLength(m_pending.shape(1), AXIS_NAMES[1]);
        m_shape[2] = axisLength(m_pending.shape(2), AXIS_NAMES[2]);
    }

    const int* shape() const { return m_shape; }
    bool isArray() const { return m_isArray; }
    const py::array& array() const { return m_array; }

    // Fills `lines` inlines of dest (lines x n1 x n2 floats) with the next samples.
    void fill(float* dest, int lines) {
        const std::size_t lineSize = std::size_t(m_shape[1]) * std::size_t(m_shape[2]);
        if (isArray()) {
            // Converts just the requested inlines to contiguous float32, so an array of another
            // type or memory order is never converted as a whole. The contiguous layout is what
            // makes the single memcpy below valid.
            const FloatArray slab(m_array[py::slice(m_line, m_line + lines, 1)]);
            std::memcpy(dest, slab.data(), sizeof(float) * lineSize * std::size_t(lines));
            m_line += lines;
            return;
        }
        // Slabs from the iterator may have any length, independent of what the writer asks for.
        // With slabs of 100 inlines, a fill of 64 takes 0 to 63 of the first; the next fill takes
        // its remaining 36 and then 28 of the second.
        int done = 0;
        while (done < lines) {
            if (!m_hasPending) {
                m_pending = nextSlab();
                m_hasPending = true;
                m_used = 0;
            }
            // Takes the smaller of what the request still lacks and what the slab still holds, so
            // neither buffer is overrun.
            const int take = std::min(lines - done, static_cast<int>(m_pending.shape(0)) - m_used);
            std::memcpy(dest + lineSize * std::size_t(done),
                        m_pending.data() + lineSize * std::size_t(m_used),
                        sizeof(float) * lineSize * std::size_t(take));
            done += take;
            m_used += take;
            // A used-up slab is let go at once instead of being held while the iterator produces
            // the next one.
            if (m_used == m_pending.shape(0)) {
                m_pending = FloatArray();
                m_hasPending = false;
            }
        }
        m_line += lines;
    }

    // After the last slab: the iterator must be spent too.
    void requireEnd() {
        // An array's inline count came from the array itself, so there can be no surplus.
        if (isArray())
            return;
        // Surplus inlines show up in two ways: as a rest of the current slab, or as a further slab
        // from the iterator. Call this only after all fills, since it advances the iterator.
        if (m_hasPending)
            throw py::value_error("the slabs hold more inlines than ilines names");
        ++m_iterator;
        if (m_iterator != py::iterator::sentinel())
            throw py::value_error("the slabs hold more inlines than ilines names");
    }

private:
    // Fetches and validates one slab as float32. It runs Python code, both in the iterator and in
    // the conversion, so the caller must hold the interpreter lock.
    FloatArray nextSlab() {
        // A pybind11 iterator fetches its first item when it is first compared or dereferenced. An
        // increment before the first slab would therefore skip it.
        if (m_started)
            ++m_iterator;
        m_started = true;
        if (m_iterator == py::iterator::sentinel())
            throw py::value_error("the slabs hold fewer inlines than ilines names");
        const py::array given(py::reinterpret_borrow<py::object>(*m_iterator));
        requireRealSamples(given);
        FloatArray slab = given.cast<FloatArray>();
        if (slab.ndim() != 3 || slab.shape(0) < 1)
            throw py::value_error("each slab must be a 3D array of one or more inlines");
        // While the constructor reads the first slab m_shape[1] is still 0 and there is nothing to
        // compare with. Later slabs must match, because fill computes its copy sizes from m_shape
        // and not from the slab.
        if (m_shape[1] && (slab.shape(1) != m_shape[1] || slab.shape(2) != m_shape[2]))
            throw py::value_error("every slab must have the crossline and sample counts of the "
                                  "first");
        return slab;
    }

    bool m_isArray = false;
    py::array m_array;
    py::iterator m_iterator;
    // False until the first slab has been asked for; see nextSlab.
    bool m_started = false;
    FloatArray m_pending; // the slab being taken apart
    bool m_hasPending = false;
    // Inlines of m_pending already copied out; reset when a new slab is fetched.
    int m_used = 0;
    // The first inline that the next fill takes from an array.
    int m_line = 0;
    // Zeros mean not known yet, which nextSlab relies on.
    int m_shape[3] = {0, 0, 0};
};

// The value range a file gets from the smallest and largest finite live sample (mn > mx when
// there is none).
void settleRange(double mn, double mx, bool isFloat, double* lo, double* hi) {
    // The measuring loops start from an infinite minimum and a negative infinite maximum, so a
    // range still in that state means that nothing was found. It becomes 0 to 0, which an integer
    // file then widens to -1 to 1.
    if (mn > mx)
        mn = mx = 0.0; // no live sample at all
    // Integer codes need a non-empty range; a float file may keep a single value.
    if (!isFloat && !(mx > mn)) {
        // Samples that are all 5 get the range 4 to 6.
        mn -= 1.0;
        mx += 1.0;
    }
    *lo = mn;
    *hi = mx;
}

// The range of the finite live samples of an array, one slab at a time.
void measureRange(const py::array& data, const py::array_t<std::uint8_t>& live, bool isFloat,
                  double* lo, double* hi) {
    // Works through numpy on the array's own type, before any conversion to float32. NaN and
    // infinite samples are passed over here; writeSlabs is what refuses them in live traces.
    py::module_ np = py::module_::import("numpy");
    double mn = INFINITY, mx = -INFINITY;
    const py::ssize_t n0 = data.shape(0);
    for (py::ssize_t x = 0; x < n0; x += vvBrickedFileWriter::SLAB_LINES) {
        const py::slice rows(x, std::min<py::ssize_t>(n0, x + vvBrickedFileWriter::SLAB_LINES), 1);
        // The mask is stored as bytes, and numpy would take an integer array as a list of indices.
        // As bool, its two axes select whole traces from the three-dimensional slab.
        const py::object mask = live[rows].attr("astype")(np.attr("bool_"));
        const py::object values = py::object(data[rows]).attr("__getitem__")(mask);
        const py::object finite = values.attr("__getitem__")(np.attr("isfinite")(values));
        // numpy's min and max raise an error on an empty array, which a slab of dead traces would
        // produce.
        if (py::len(finite) == 0)
            continue;
        mn = std::min(mn, finite.attr("min")().cast<double>());
        mx = std::max(mx, finite.attr("max")().cast<double>());
    }
    settleRange(mn, mx, isFloat, lo, hi);
}

// Called before the samples are touched, so a misspelt unit costs no reading.
int coordinateUnitOf(const std::string& name) {
    if (name == "metre")
        return vvSeismicInfo::UNIT_METRE;
    if (name == "foot")
        return vvSeismicInfo::UNIT_FOOT;
    if (name != "unknown")
        throw py::value_error("coordinate_unit must be 'metre', 'foot' or 'unknown'");
    return vvSeismicInfo::UNIT_UNKNOWN;
}

// Returns one byte per trace, non-zero for live, in contiguous inline order. writeSlabs depends on
// that layout when it steps through the mask with a plain pointer.
py::array_t<std::uint8_t> liveMaskOf(const py::object& liveArg, const int shape[3]) {
    if (liveArg.is_none()) {
        py::array_t<std::uint8_t> live({shape[0], shape[1]});
        std::memset(live.mutable_data(), 1, std::size_t(shape[0]) * std::size_t(shape[1]));
        return live;
    }
    // Goes through numpy's astype so that a list or a bool array is accepted as well as bytes.
    py::array_t<std::uint8_t> live =
        py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>(
            py::array(liveArg).attr("astype")("uint8"));
    if (live.ndim() != 2 || live.shape(0) != shape[0] || live.shape(1) != shape[1])
        throw py::value_error("live must be a (inlines, crosslines) array");
    return live;
}

// An explicit value_range wins, even when a measured one is given too. Next comes the measured
// pair, and last a pass over the samples, which is possible for an array but not for an iterator
// that can be read once.
void valueRangeOf(const py::object& valueRange, const py::object& measured, SlabSource& source,
                  const py::array_t<std::uint8_t>& live, bool isFloat, double* lo, double* hi) {
    if (valueRange.is_none() && !measured.is_none()) {
        // The package measured the samples of a lazy source in a pass of its own.
        const py::tuple m = py::tuple(measured);
        // The pair may be reversed when the caller found no live sample; settleRange handles that
        // as it does for an array.
        settleRange(m[0].cast<double>(), m[1].cast<double>(), isFloat, lo, hi);
        return;
    }
    if (valueRange.is_none()) {
        if (!source.isArray())
            throw py::value_error("samples given as an iterator need value_range: the file's "
                                  "codes are fixed before the first slab is written");
        measureRange(source.array(), live, isFloat, lo, hi);
        return;
    }
    const py::tuple r = py::tuple(valueRange);
    if (r.size() != 2)
        throw py::value_error("value_range must be (min, max)");
    *lo = r[0].cast<double>();
    *hi = r[1].cast<double>();
    // A float file may have equal ends, such as 3 to 3, while an integer file needs a real
    // interval to spread its codes over. The finite test comes first and also catches NaN.
    if (!std::isfinite(*lo) || !std::isfinite(*hi) || !(isFloat ? *lo <= *hi : *lo < *hi))
        throw py::value_error("value_range must be finite with its minimum below its maximum");
}

// The survey's numbering, sampling and corners, checked to fit the file's 32-bit records.
vvSurveyGeometry geometryOf(const int shape[3], const py::object& ilines, const py::object& xlines,
                            const py::object& samples, const py::object& corners, int unit) {
    vvSurveyGeometry g;
    for (int a = 0; a < 3; ++a)
        g.size[a] = shape[a];
    // Without values, lines are numbered 1, 2, 3 and samples lie at 0, 4, 8. Inline and crossline
    // steps may be negative; 110, 108, 106 gives first 110 and step -2.
    regularAxis(ilines, shape[0], "ilines", 1, 1, &g.firstInline, &g.inlineStep);
    regularAxis(xlines, shape[1], "xlines", 1, 1, &g.firstCrossline, &g.crosslineStep);
    regularAxis(samples, shape[2], "samples", 0, 4, &g.firstSample, &g.sampleInterval);
    // A step of zero has already been refused by regularAxis, so this leaves positive intervals.
    if (g.sampleInterval < 0)
        throw py::value_error("samples must increase");
    // regularAxis checks each axis by itself; the geometry then judges the numbering as a whole,
    // and an empty text means that it fits.
    const std::string problem = g.numberingProblem();
    if (!problem.empty())
        throw py::value_error("the survey's numbering does not fit: " + problem);
    g.coordinateUnit = unit;
    if (corners.is_none())
        return g;
    const py::array_t<double, py::array::c_style | py::array::forcecast> c(corners);
    if (c.ndim() != 2 || c.shape(1) != 2 || (c.shape(0) != 3 && c.shape(0) != 4))
        throw py::value_error("corners must be three or four (x, y) pairs: the first trace, "
                              "the last inline's first trace, the first inline's last trace "
                              "(and the last trace)");
    for (int k = 0; k < c.shape(0); ++k) {
        g.cornerX[k] = c.at(k, 0);
        g.cornerY[k] = c.at(k, 1);
    }
    // The fourth corner completes the parallelogram. From (0, 0), (0, 100) and (50, 0) it becomes
    // (50, 100). A fourth corner given by the caller is taken as it is.
    if (c.shape(0) == 3) {
        g.cornerX[3] = g.cornerX[1] + g.cornerX[2] - g.cornerX[0];
        g.cornerY[3] = g.cornerY[1] + g.cornerY[2] - g.cornerY[0];
    }
    return g;
}

// Reads the writer's own error text, so call it right after the failed step. The message names the
// target path, not the temporary file.
[[noreturn]] void failWrite(const std::string& what, const std::string& path,
                            const vvBrickedFileWriter& writer) {
    throw VolumeError(what + " " + path + ": " + writer.error(), vvBrickStore::STATUS_WRITE_FAILED,
                      writer.error());
}

// Feeds every slab to the writer; live samples must be finite, and a float range clips them.
void writeSlabs(vvBrickedFileWriter& writer, SlabSource& source,
                const py::array_t<std::uint8_t>& live, const int shape[3], bool isFloat, float flo,
                float fhi, const std::string& path) {
    const std::size_t lineSize = std::size_t(shape[1]) * std::size_t(shape[2]);
    // One buffer for the longest slab, reused throughout. A survey of 100 inlines is written as 64
    // and then 36 lines, and the second slab fills just the front of it.
    std::vector<float> slab(lineSize * vvBrickedFileWriter::SLAB_LINES);
    for (int s = 0; s < writer.slabCount(); ++s) {
        // Ctrl-C stops the write between slabs; the temporary file goes with the exception.
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
        const int lines = writer.slabLines(s);
        const int x0 = s * vvBrickedFileWriter::SLAB_LINES;
        // Needs the interpreter lock, as it may run the caller's iterator, and so stands before
        // the lock is released below.
        source.fill(slab.data(), lines);
        // The mask covers the whole survey, so it is entered at the first trace of this slab.
        const std::uint8_t* mask = live.data() + std::size_t(x0) * std::size_t(shape[1]);
        bool ok = false;
        bool finite = true;
        {
            // The scan and the write use raw pointers only and touch no Python object, which lets
            // other Python threads run meanwhile. The outcome leaves the block in two flags, and
            // errors are raised once the lock is held again.
            py::gil_scoped_release unlocked;
            for (std::size_t t = 0; t < std::size_t(lines) * std::size_t(shape[1]); ++t) {
                // Dead traces are neither tested nor clipped, so they may hold NaN.
                if (!mask[t])
                    continue;
                float* trace = slab.data() + t * std::size_t(shape[2]);
                for (int z = 0; z < shape[2]; ++z) {
                    // Tested after the conversion to float32, so a double such as 1e300, which
                    // turns infinite there, is refused as well.
                    finite = finite && std::isfinite(trace[z]);
                    // A given range clips float samples too; integer codes saturate anyway.
                    if (isFloat)
                        trace[z] = std::min(std::max(trace[z], flo), fhi);
                }
            }
            // A slab with a bad live sample never reaches the writer.
            if (finite)
                ok = writer.writeSlabValues(slab.data(), mask);
        }
        // The numbers in the message are positions counted from 0, not the survey's inline
        // numbers: a second slab of 36 lines is reported as 64 to 99.
        if (!finite)
            throw py::value_error("the live traces of inlines " + std::to_string(x0) + " to " +
                                  std::to_string(x0 + lines - 1) + " hold NaN or infinite samples");
        if (!ok)
            failWrite("cannot write", path, writer);
    }
}

// Validates the arguments, fixes shape, mask and range, streams the slabs into a temporary file
// and finally puts that file in the target's place. The order is binding: the header holds the
// range and the geometry, so both must be settled before the first slab is written. An exception
// at any step before the commit leaves the target unreplaced.
py::dict create(const std::string& path, const py::object& data, const std::string& format,
                const py::object& valueRange, const py::object& liveArg, const py::object& ilines,
                const py::object& xlines, const py::object& samples, const py::object& corners,
                const std::string& sampleUnit, const std::string& coordinateUnit,
                const py::object& measuredRange) {
    const int code = formatCode(format);
    const bool isFloat = code == SAMPLE_FLOAT32;
    if (sampleUnit != "ms" && sampleUnit != "us")
        throw py::value_error("sample_unit must be 'ms' or 'us'");
    const int unit = coordinateUnitOf(coordinateUnit);

    SlabSource source(data, ilines);
    const int* shape = source.shape();
    // Must precede the helpers below, which read the first element of each axis.
    for (int a = 0; a < 3; ++a)
        if (shape[a] < 1)
            throw py::value_error("the survey needs at least one sample along every axis");
    const py::array_t<std::uint8_t> live = liveMaskOf(liveArg, shape);
    double lo = 0.0, hi = 0.0;
    valueRangeOf(valueRange, measuredRange, source, live, isFloat, &lo, &hi);
    // The file records the range in 32-bit floats.
    const float flo = static_cast<float>(lo), fhi = static_cast<float>(hi);
    const vvBrickedSeismicInfo info =
        geometryOf(shape, ilines, xlines, samples, corners, unit).toInfo(code, flo, fhi);

    // Declared before the writer and therefore destroyed after it, so on an exception the writer
    // goes first and the temporary file's owner last.
    vvAtomicOutput output(path);
    vvBrickedFileWriter writer;
    vvBrickedFileWriter::Options options;
    options.slabAxis = vvBrickedFileWriter::SLAB_INLINES;
    // hardware_concurrency may return 0 when the count is unknown.
    options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (!writer.create(output.temporary().c_str(), info, options))
        failWrite("cannot create", path, writer);
    writeSlabs(writer, source, live, shape, isFloat, flo, fhi, path);
    // Checked before finish and commit, so an iterator with too many inlines fails without
    // replacing the target.
    source.requireEnd();
    bool finished = false;
    {
        // finish needs nothing from Python, so other threads can run while it completes the file.
        py::gil_scoped_release unlocked;
        finished = writer.finish();
    }
    if (!finished)
        failWrite("cannot write", path, writer);
    // The stamp goes into the temporary file, after the writer has finished it and before the
    // commit, so the target never appears without it. The factor is 1000 for ms and 1 for us.
    if (!vvWriterSignature::stamp(output.temporary().c_str(), sampleUnit == "us" ? 1 : 1000))
        throw VolumeError("cannot mark " + output.temporary() + " as written by bvx",
                          vvBrickStore::STATUS_WRITE_FAILED,
                          statusReason(vvBrickStore::STATUS_WRITE_FAILED));
    commitOutput(output, path);

    py::dict summary;
    summary["levels"] = writer.levelCount();
    summary["bricks"] = writer.brickCount();
    summary["constant_bricks"] = writer.constantBrickCount();
    summary["live_traces"] = writer.liveTraceCount();
    // The range as rounded to 32 bits, which can differ slightly from the one asked for: 0.1 comes
    // back as about 0.1000000015.
    summary["value_range"] = py::make_tuple(flo, fhi);
    return summary;
}
} // namespace

// Registers a shape check and create itself. The check applies the same axis limit as SlabSource
// but needs only three numbers, no samples.
void defineCreate(py::module_& m) {
    m.def(
        "_check_shape",
        [](const py::sequence& shape) {
            if (py::len(shape) != 3)
                throw py::value_error("the samples must be a 3D array (inlines, crosslines, "
                                      "samples)");
            for (int a = 0; a < 3; ++a) {
                // A Python integer can exceed 64 bits. For 2**70 the call returns -1 and sets
                // overflow, and -1 would pass the limit, so the largest size is passed on instead
                // and axisLength raises its usual error.
                int overflow = 0;
                const long long n =
                    PyLong_AsLongLongAndOverflow(py::int_(shape[a]).ptr(), &overflow);
                axisLength(overflow != 0 ? std::numeric_limits<py::ssize_t>::max()
                                         : static_cast<py::ssize_t>(n),
                           AXIS_NAMES[a]);
            }
        },
        py::arg("shape"),
        "ValueError when a survey of this shape does not fit the format: checked before a "
        "lazy source is read.");
    // None stands for "not given" in the optional object arguments, and the helpers test for it.
    // The text arguments have real defaults that pass the same checks as a caller's values.
    m.def("create", &create, py::arg("path"), py::arg("data"), py::arg("format") = "int16",
          py::arg("value_range") = py::none(), py::arg("live") = py::none(),
          py::arg("ilines") = py::none(), py::arg("xlines") = py::none(),
          py::arg("samples") = py::none(), py::arg("corners") = py::none(),
          py::arg("sample_unit") = "ms", py::arg("coordinate_unit") = "unknown",
          py::arg("measured_range") = py::none(),
          "Writes a complete bricked file (every level, trace masks, constant bricks, histogram) "
          "that `bvx check` calls sound, replacing `path` only when done.\n\n"
          "data: physical sample values as an array (inlines, crosslines, samples), or an "
          "iterator of inline slabs (each (k, crosslines, samples), k >= 1) for surveys larger "
          "than memory; then ilines and value_range are required.\n"
          "format: 'int8', 'int16' or 'float'. value_range: (min, max) of the codes; by "
          "default that of the finite live samples (widened by 1 each way for an integer file "
          "whose samples are all equal). Samples outside a given range are clipped.\n"
          "live: bool (inlines, crosslines), False for dead traces (stored as the code of zero); "
          "all live by default. ilines, xlines: evenly spaced line numbers (default 1, 2, ...); "
          "samples: evenly spaced whole sample positions (default 0, 4, 8, ...) in sample_unit "
          "('ms' or 'us'). corners: (x, y) of the first trace, the last inline's first trace, "
          "the first inline's last trace (and the last trace), in coordinate_unit ('metre', "
          "'foot' or 'unknown'). Live samples must be finite.\n\n"
          "Returns a summary: levels, bricks, constant_bricks, live_traces, value_range. "
          "measured_range: (smallest, largest) finite live sample of an iterator's samples, "
          "measured by the caller, when value_range is not given.");
}

} // namespace bvxpy
