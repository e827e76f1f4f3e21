// The native part of the Python package `bvx` (bvx._bvx): the open file, its reads and
// bvx.create over the library. The package's Python files add numpy-style indexing, line
// slices, pickling, dask and xarray on top.

#include "BvxPyCreate.h"
#include "BvxPyInterp.h"
#include "BvxPyVolume.h"

#include "OivVolumeNodes/vv/vvSampleFormats.h"
#include "OivVolumeNodes/vv/vvWriterSignature.h"

#include "OivVolumeNodes/OivVolumeNodesVersion.h"
#include "OivVolumeNodes/interp/vvSurveyGrid.h"
#include "OivVolumeNodes/vv/vvBrickLayout.h"
#include "OivVolumeNodes/vv/vvFileChecker.h"
#include "OivVolumeNodes/vv/vvRemoteSource.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;
using bvxpy::Box;
using bvxpy::Volume;

namespace {

// The class of bvx.Error, created when the module is imported and kept for the life of the
// process (a static py::object would be released after the interpreter is gone).
py::handle errorClass;

// The numpy dtype of a read and the library's sample-format code for it.
int formatOfDtype(const py::object& dtypeLike) {
    // from_args takes whatever numpy accepts as a dtype, such as 'f4', np.float32 or a dtype
    // object. Python's own float resolves to float64 here and ends in the TypeError below.
    const py::dtype dt = py::dtype::from_args(dtypeLike);
    // Kind and item size say nothing about byte order: on a little-endian machine '>f4' is also
    // kind 'f' with 4 bytes. Without this test native samples would be written into an array that
    // numpy then reads byte-swapped.
    if (dt.attr("isnative").cast<bool>()) {
        if (dt.kind() == 'i' && dt.itemsize() == 1)
            return SAMPLE_INT8;
        if (dt.kind() == 'u' && dt.itemsize() == 1)
            return SAMPLE_UINT8;
        if (dt.kind() == 'i' && dt.itemsize() == 2)
            return SAMPLE_INT16;
        if (dt.kind() == 'u' && dt.itemsize() == 2)
            return SAMPLE_UINT16;
        if (dt.kind() == 'f' && dt.itemsize() == 4)
            return SAMPLE_FLOAT32;
    }
    // The message quotes the caller's own argument, not the dtype numpy resolved it to.
    throw py::type_error("reads deliver int8, uint8, int16, uint16 or float32, not " +
                         py::str(dtypeLike).cast<std::string>());
}

// The inverse of formatOfDtype, and the two must stay in step: a format added there but not here
// would fall to the default and get a float32 array.
py::dtype dtypeOfFormat(int format) {
    switch (format) {
    case SAMPLE_INT8:
        return py::dtype::of<std::int8_t>();
    case SAMPLE_UINT8:
        return py::dtype::of<std::uint8_t>();
    case SAMPLE_INT16:
        return py::dtype::of<std::int16_t>();
    case SAMPLE_UINT16:
        return py::dtype::of<std::uint16_t>();
    default:
        return py::dtype::of<float>();
    }
}

std::string formatName(int format) {
    return vvSampleFormats::name(format);
}

// A Python integer (anything with __index__) as 64 bits; false when it does not fit, so that
// the caller raises the error its argument documents instead of pybind's cast error.
bool int64Of(const py::handle& value, const char* what, long long* out) {
    // Floats have no __index__, so 1.0 is refused with a TypeError rather than truncated, while
    // numpy's integer scalars pass.
    if (!PyIndex_Check(value.ptr()))
        throw py::type_error(
            std::string(what) + " must be an integer, not " +
            py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
    // PyNumber_Index returns a new reference; stealing it lets index release it when the function
    // ends.
    const py::int_ index = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    int overflow = 0;
    *out = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // On overflow *out holds -1, which looks like a real value, so callers have to test the result
    // before they use it.
    return overflow == 0;
}

// A box coordinate; one beyond 32 bits lies outside every level (IndexError).
int boxCoordinate(const py::handle& value, const char* what) {
    long long v = 0;
    // Two widths are tested in turn: 2**70 already fails in int64Of, while 2**40 fits 64 bits and
    // is stopped by the int limits. Negative numbers within int pass, and are left to the checks
    // on the whole box.
    if (!int64Of(value, what, &v) || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        throw py::index_error(std::string(what) + " " + py::str(value).cast<std::string>() +
                              " is outside the file");
    return static_cast<int>(v);
}

// A level number; one the file cannot have is an IndexError like any other missing level.
int levelOf(const py::handle& value, int levels) {
    long long v = 0;
    // Negative levels do not count from the end as Python indices do. With four levels, 0 to 3
    // pass, and both -1 and 4 raise IndexError.
    if (!int64Of(value, "level", &v) || v < 0 || v >= levels)
        throw py::index_error("level " + py::str(value).cast<std::string>() +
                              " is not in the file (it has " + std::to_string(levels) + ")");
    return static_cast<int>(v);
}

Box boxOf(const py::sequence& seq, const char* what) {
    // The length is checked first, so the loop below can index exactly three items and a longer
    // sequence is not silently cut.
    if (py::len(seq) != 3)
        throw py::value_error(std::string(what) + " must have three numbers (inline, crossline, "
                                                  "sample axes)");
    Box b;
    for (int a = 0; a < 3; ++a)
        b[a] = boxCoordinate(seq[a], what);
    return b;
}

// An open file as Python sees it; the volume is shared with the line accessors.
class PyFile {
public:
    // A Volume that cannot open throws from here, so a PyFile that exists has held a volume since
    // its construction. Closing ends the reads but leaves this pointer set.
    PyFile(const std::string& path, int threads)
        : m_volume(std::make_shared<Volume>(path, threads)) {}

    const std::shared_ptr<Volume>& volume() const { return m_volume; }

    // Reads a box into `out` (or a new array) with the interpreter lock released.
    py::array read(const Box& origin, const Box& size, int level, int format, py::object out) {
        py::array dest;
        if (out.is_none()) {
            // Tested here so that a negative size is an IndexError like other bad boxes, instead
            // of numpy's own error from empty(). Zero passes and gives an empty array. With out
            // given, the shape comparison below catches a negative size.
            for (int a = 0; a < 3; ++a)
                if (size[a] < 0)
                    throw py::index_error("a box size is negative");
            // Not cleared: the reader writes every sample it delivers and the volume zeroes
            // exactly the parts the file does not hold.
            dest = py::module_::import("numpy").attr("empty")(
                py::make_tuple(size[0], size[1], size[2]), dtypeOfFormat(format));
        } else {
            // An ndarray is borrowed here, not copied, so the samples land in the caller's memory
            // and the same array is returned.
            dest = out.cast<py::array>();
            // The dtype of out is compared with the requested one, not adopted: filling an int16
            // array needs dtype int16 as well, since read defaults to float32. A byte-swapped out
            // fails inside formatOfDtype.
            if (formatOfDtype(dest.dtype()) != format)
                throw py::type_error("out has another dtype than the read");
            // The volume writes one unbroken run of size[0] * size[1] * size[2] elements and knows
            // nothing of strides. A view such as a[:, :, ::2] would have its samples put in the
            // wrong places, and the elements between overwritten.
            if (!(dest.flags() & py::array::c_style) || !dest.writeable())
                throw py::value_error("out must be a writable C-contiguous array");
            // The dimension count goes first, because asking shape(1) or shape(2) of an array with
            // fewer axes would raise an error of its own.
            if (dest.ndim() != 3 || dest.shape(0) != size[0] || dest.shape(1) != size[1] ||
                dest.shape(2) != size[2])
                throw py::value_error("out must have the shape of the box");
        }
        // Taken while the interpreter lock is still held; the unlocked block then works on the
        // bare pointer, and the reference in dest keeps the memory alive.
        void* data = dest.mutable_data();
        {
            // The inner scope ends the release before dest is returned. If read throws, unwinding
            // takes the lock back before the exception is turned into a Python one, so nothing
            // inside this block may touch a Python object.
            py::gil_scoped_release unlocked;
            m_volume->read(level, origin, size, format, data);
        }
        return dest;
    }

private:
    // Shared, so that an object which copied the pointer can go on using the volume after Python
    // has dropped the File.
    std::shared_ptr<Volume> m_volume;
};

// Value i is first + i * step, worked out in 64 bits so that a large index times a large step does
// not overflow an int. First 1000, step 2 and count 3 give 1000, 1002, 1004. A negative count
// gives an empty array.
py::array_t<double> axisValues(long long first, long long step, int count) {
    py::array_t<double> out(std::max(0, count));
    auto v = out.mutable_unchecked<1>();
    for (int i = 0; i < count; ++i)
        v(i) = static_cast<double>(first + static_cast<long long>(i) * step);
    return out;
}

// Same rule as axisValues, narrowed to int only after the 64-bit sum. A negative step counts down:
// first 100, step -2 gives 100, 98, 96.
py::array_t<int> lineNumbers(long long first, long long step, int count) {
    py::array_t<int> out(std::max(0, count));
    auto v = out.mutable_unchecked<1>();
    for (int i = 0; i < count; ++i)
        v(i) = static_cast<int>(first + static_cast<long long>(i) * step);
    return out;
}

py::dict geometryOf(const Volume& volume) {
    const vvSeismicInfo& info = volume.info();
    py::dict g;
    g["inline_step"] = info.m_increment[0];
    g["crossline_step"] = info.m_increment[1];
    g["sample_interval"] = info.m_increment[2];
    g["first_sample"] = info.m_start[2];
    // The unit comes from the info header, not from info: one microsecond per step means 'us', and
    // any other value is reported as 'ms'. The sample interval and first sample above are numbers
    // in this unit.
    g["sample_unit"] =
        vvWriterSignature::microsecondsPerStep(volume.infoHeader()) == 1 ? "us" : "ms";
    // The corners keep the file's order. Corner 0 is the one whose annotations start the ilines
    // and xlines arrays.
    py::list corners;
    for (int k = 0; k < 4; ++k)
        corners.append(py::make_tuple(info.m_cornerAnnotation0[k], info.m_cornerAnnotation1[k],
                                      info.m_cornerX[k], info.m_cornerY[k]));
    g["corners"] = corners;
    const int unit = info.m_coordinateUnit;
    // Any code other than metre and foot, including one this module does not know, becomes
    // 'unknown' rather than an error.
    g["coordinate_unit"] = unit == vvSeismicInfo::UNIT_METRE  ? "metre"
                           : unit == vvSeismicInfo::UNIT_FOOT ? "foot"
                                                              : "unknown";
    return g;
}

// Times `repeat` reads of one box through the library's reader alone, on this thread, into
// one buffer, after one untimed read: the baseline that the benchmark holds the module's
// reads against.
std::vector<double> timeLibraryRead(const std::string& path, const Box& origin, const Box& size,
                                    int level, int format, int repeat) {
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    // The order matters: open fills info and must succeed before a level can be chosen.
    if (!reader.open(path.c_str(), &info, true) || !reader.setLevel(level))
        throw bvxpy::VolumeError("cannot open " + path, reader.m_store.status(),
                                 bvxpy::statusReason(reader.m_store.status()));
    const Box shape = bvxpy::levelShape(info, level);
    // The sum is taken in 64 bits, since an origin and a size of 2,000,000,000 each would overflow
    // an int and could slip past the comparison. An empty box is refused, as there would be
    // nothing to time. This runs before the buffer is allocated, so the level's shape bounds its
    // length.
    for (int a = 0; a < 3; ++a)
        if (origin[a] < 0 || size[a] < 1 || std::int64_t(origin[a]) + size[a] > shape[a])
            throw py::index_error("the box is outside the level");
    // Each factor is widened before multiplying: 2000 x 2000 x 2000 is 8,000,000,000 samples,
    // beyond 32 bits.
    const std::size_t n = std::size_t(size[0]) * std::size_t(size[1]) * std::size_t(size[2]);
    // The vector zeroes its elements, so the memory is touched here and first-use page costs stay
    // out of the measured times.
    std::vector<float> buffer(n); // four bytes a sample, the widest output
    const int o[3] = {origin[0], origin[1], origin[2]};
    const int s[3] = {size[0], size[1], size[2]};
    std::vector<double> seconds;
    // Held released to the end of the function, so the code below must use C++ objects only. The
    // lock is back before pybind turns the returned vector into a list, and also when a throw
    // leaves early.
    py::gil_scoped_release unlocked;
    // One untimed read first: the module's readers are warm (open, file view touched) too.
    if (!reader.readSubVolume(format, o, s, buffer.data()))
        throw bvxpy::VolumeError("read failed", reader.m_store.status(),
                                 bvxpy::statusReason(reader.m_store.status()));
    // A repeat of zero or less gives an empty list, although the untimed read has still been made.
    for (int r = 0; r < repeat; ++r) {
        // steady_clock never runs backwards, so a change of the system time cannot distort a
        // measurement.
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = reader.readSubVolume(format, o, s, buffer.data());
        const auto t1 = std::chrono::steady_clock::now();
        // Tested after the second clock reading, which keeps the check out of the interval. One
        // failed read discards the times gathered so far.
        if (!ok)
            throw bvxpy::VolumeError("read failed", reader.m_store.status(),
                                     bvxpy::statusReason(reader.m_store.status()));
        seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    return seconds;
}

// Written in Python so that instances carry status and reason as ordinary attributes, and so that
// the class can also be raised with a message alone. The lines start at the left margin because
// exec would reject an indented class statement.
const char* ERROR_CLASS = R"(
class Error(Exception):
    """A bricked file that the library refuses, or a read that failed.

    Attributes:
        status: the brick store's status code (0 ok, 1 newer version, 2 no version,
            3 not a bricked file or records outside it, 4 open failed, 5 read failed,
            6 write failed).
        reason: why the library refused the file or the read failed, in one line.
    """

    def __init__(self, message, status=0, reason=""):
        super().__init__(message)
        self.status = status
        self.reason = reason
)";

// The module's error class and the translation of the C++ errors into it and into
// FileNotFoundError.
void defineErrors(py::module_& m) {
    // Running the source in the module's own dictionary makes Error an attribute of the module,
    // which the next line fetches.
    py::exec(ERROR_CLASS, m.attr("__dict__"));
    // release() gives up ownership without dropping the reference, which leaves the plain handle
    // valid. It is set before the translator that calls it is registered.
    errorClass = py::object(m.attr("Error")).release();

    // pybind takes a plain function pointer here, so the lambda cannot capture, and the class is
    // reached through errorClass. An exception that neither handler matches leaves the rethrow and
    // goes on to pybind's other translators, which turn std::out_of_range into IndexError.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const bvxpy::VolumeError& e) {
            // The instance is built first and then set as the error, so that status and reason
            // reach Python; setting the class with a message alone would leave them at their
            // defaults.
            py::object err = errorClass(e.what(), e.status(), e.reason());
            PyErr_SetObject(errorClass.ptr(), err.ptr());
        } catch (const bvxpy::FileMissing& e) {
            // Called with three arguments, FileNotFoundError fills errno, strerror and filename,
            // as it does for Python's own open. what() is the bare path, because FileMissing is
            // constructed from it.
            py::object err = py::reinterpret_borrow<py::object>(PyExc_FileNotFoundError)(
                ENOENT, std::strerror(ENOENT), e.what());
            PyErr_SetObject(PyExc_FileNotFoundError, err.ptr());
        }
    });
}

using FileClass = py::class_<PyFile, std::shared_ptr<PyFile>>;

// Context management, closing and the file's description.
void defineFileLifetime(FileClass& cls) {
    // Taking and returning the shared_ptr lets pybind find the existing Python object for it, so
    // `as f` binds the same File and not a second wrapper.
    cls.def(
           "__enter__", [](std::shared_ptr<PyFile> self) { return self; },
           "The file itself, for `with bvx.open(...) as f`.")
        .def(
            "__exit__",
            [](PyFile& self, py::args) {
                self.volume()->close();
                // False tells Python not to swallow an exception raised inside the with block.
                return false;
            },
            "Closes the file.")
        .def(
            "__repr__",
            [](PyFile& self) {
                const Volume& v = *self.volume();
                const Box s = v.levelShape(0);
                // Reads for example <bvx.File 'a' 400 x 300 x 1501 int16, 4 levels>, with ",
                // closed" before the bracket once the file is closed.
                return "<bvx.File '" + v.path() + "' " + std::to_string(s[0]) + " x " +
                       std::to_string(s[1]) + " x " + std::to_string(s[2]) + " " +
                       formatName(v.info().m_sampleFormat) + ", " + std::to_string(v.levels()) +
                       " levels" + (v.closed() ? ", closed>" : ">");
            },
            "Path, shape, format and level count.")
        .def(
            "close", [](PyFile& self) { self.volume()->close(); },
            "Closes the file; later reads raise ValueError.")
        .def_property_readonly(
            "closed", [](PyFile& self) { return self.volume()->closed(); },
            "Whether the file has been closed.")
        .def_property_readonly(
            "threads", [](PyFile& self) { return self.volume()->threads(); },
            "How many threads one read may use.")
        .def_property_readonly(
            "path", [](PyFile& self) { return self.volume()->path(); },
            "The path it was opened by.")
        .def_property_readonly(
            "shape",
            [](PyFile& self) {
                const Box s = self.volume()->levelShape(0);
                // Built as a tuple like numpy's shapes; pybind would turn the std::array itself
                // into a list.
                return py::make_tuple(s[0], s[1], s[2]);
            },
            "(inlines, crosslines, samples) of level 0.")
        .def(
            "level_shape",
            [](PyFile& self, const py::object& levelArg) {
                // levelOf raises for a missing level before levelShape could answer it with zeros.
                // An axis of 401 samples has ceil(401 / 4) = 101 at level 2.
                const Box s = self.volume()->levelShape(levelOf(levelArg, self.volume()->levels()));
                return py::make_tuple(s[0], s[1], s[2]);
            },
            py::arg("level"), "Samples of a level along each axis: ceil(shape / 2**level).");
}

// Line numbers, sample times and the section accessors.
void defineFileAxes(FileClass& cls) {
    cls.def_property_readonly(
           "ilines",
           [](PyFile& self) {
               const vvSeismicInfo& i = self.volume()->info();
               // Numbering starts at corner 0 and moves by the inline increment, one number per
               // inline of level 0. Every access builds a new array, so changing it does not
               // affect the file's description.
               return lineNumbers(i.m_cornerAnnotation0[0], i.m_increment[0], i.m_size[0]);
           },
           "The inline numbers, as an int32 array.")
        .def_property_readonly(
            "xlines",
            [](PyFile& self) {
                const vvSeismicInfo& i = self.volume()->info();
                return lineNumbers(i.m_cornerAnnotation1[0], i.m_increment[1], i.m_size[1]);
            },
            "The crossline numbers, as an int32 array.")
        .def_property_readonly(
            "samples",
            [](PyFile& self) {
                const vvSeismicInfo& i = self.volume()->info();
                // The sample axis starts at m_start[2], unlike the two line axes, which start at a
                // corner annotation.
                return axisValues(i.m_start[2], i.m_increment[2], i.m_size[2]);
            },
            "The positions of the samples along the trace (geometry['sample_unit']), float64.")
        .def_property_readonly(
            "format", [](PyFile& self) { return formatName(self.volume()->info().m_sampleFormat); },
            "The stored sample format: 'int8', 'int16' or 'float' (also 'uint8', 'uint16').")
        .def_property_readonly(
            "levels", [](PyFile& self) { return self.volume()->levels(); },
            "Number of levels of detail (level 0 is full resolution).")
        .def_property_readonly(
            "value_range",
            [](PyFile& self) {
                const vvSeismicInfo& i = self.volume()->info();
                return py::make_tuple(i.m_minValue, i.m_maxValue);
            },
            "(min, max): the physical values of the lowest and highest storage code.")
        .def_property_readonly(
            "histogram",
            [](PyFile& self) -> py::object {
                const Volume& v = *self.volume();
                if (!v.hasHistogram())
                    return py::none();
                py::array_t<std::uint32_t> counts(256);
                // Copied into an array that owns its memory, so the counts stay valid after the
                // volume is gone. The length 256 has to match the record's bins.
                std::memcpy(counts.mutable_data(), v.histogram().bins, sizeof(std::uint32_t) * 256);
                return py::make_tuple(counts, v.histogram().minValue, v.histogram().maxValue);
            },
            "(counts, min, max): the stored 256-bin histogram of the live samples and its range, "
            "or None when the file has none.")
        .def_property_readonly(
            "geometry", [](PyFile& self) { return geometryOf(*self.volume()); },
            "Steps, sample origin and unit ('ms' or 'us'), the four corners as (inline, "
            "crossline, x, y) and their coordinate unit ('metre', 'foot' or 'unknown').")
        .def(
            "world",
            [](PyFile& self, const py::object& iArg, const py::object& jArg) {
                using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
                // Lists, integers and scalars become doubles first, then both are brought to one
                // shape: (3, 1) with (1, 4) gives (3, 4), twelve points. Shapes that do not fit
                // raise numpy's error.
                const py::tuple both = py::module_::import("numpy").attr("broadcast_arrays")(
                    Doubles(iArg), Doubles(jArg));
                // Broadcast results may be views that repeat elements through zero strides.
                // Converting to Doubles again makes them contiguous, which the flat indexing by k
                // below depends on.
                const Doubles i(both[0]), j(both[1]);
                // Both outputs have the broadcast shape in C order, so one k means the same point
                // in all four arrays.
                Doubles x(i.request().shape), y(i.request().shape);
                const vvSurveyGrid grid(self.volume()->info());
                const double* pi = i.data();
                const double* pj = j.data();
                double* px = x.mutable_data();
                // The trailing underscore keeps the name apart from py, the namespace alias.
                double* py_ = y.mutable_data();
                for (py::ssize_t k = 0; k < i.size(); ++k)
                    grid.world(pi[k], pj[k], px + k, py_ + k);
                return py::make_tuple(x, y);
            },
            py::arg("i"), py::arg("j"),
            "World (x, y) of fractional level-0 grid indices (inline index i, crossline index "
            "j; numpy broadcasting), by the survey's corners as the library places traces.");
}

// Boxes and trace masks.
void defineFileReads(FileClass& cls) {
    cls.def(
           "read",
           [](PyFile& self, const py::sequence& origin, const py::sequence& size,
              const py::object& levelArg, const py::object& dtype, const py::object& out) {
               // The level is settled first, so a bad one is reported before the others are looked
               // at. C++ does not fix the order of the conversions in the call below, so with
               // several bad arguments any of their errors may come first.
               const int level = levelOf(levelArg, self.volume()->levels());
               return self.read(boxOf(origin, "origin"), boxOf(size, "size"), level,
                                formatOfDtype(dtype), out);
           },
           py::arg("origin"), py::arg("size"), py::arg("level") = 0,
           py::arg("dtype") = py::dtype::of<float>(), py::arg("out") = py::none(),
           "Reads the box origin .. origin + size of a level as an array of shape size "
           "(inline, crossline, sample axes), counted in that level's grid.\n\n"
           "dtype: int8, uint8, int16, uint16 or float32 (physical values); integer types of "
           "another width than the file's re-encode the codes onto the value range. out: a "
           "C-contiguous array of that shape and dtype to fill instead of a new one. Dead "
           "traces of level 0 read as 0. IndexError for a box or level outside the file.")
        .def(
            "trace_mask",
            [](PyFile& self, const py::object& levelArg) {
                const int level = levelOf(levelArg, self.volume()->levels());
                const Box s = self.volume()->levelShape(level);
                // numpy's bool takes one byte, so the array is exactly the n0 * n1 bytes that
                // readMask fills, and no second buffer is needed.
                py::array_t<bool> mask({py::ssize_t(s[0]), py::ssize_t(s[1])});
                std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(mask.mutable_data());
                {
                    py::gil_scoped_release unlocked;
                    self.volume()->readMask(level, bytes);
                }
                const std::size_t n = std::size_t(s[0]) * std::size_t(s[1]);
                // A numpy bool must hold 0 or 1, but the stored bytes may be any nonzero value for
                // a live trace. Left as it is, a byte of 255 could upset sums and comparisons;
                // here it becomes 1.
                for (std::size_t i = 0; i < n; ++i)
                    bytes[i] = bytes[i] != 0;
                return mask;
            },
            py::arg("level") = 0,
            "Live traces of a level as a bool array (inlines, crosslines), as the file stores "
            "them.");
}

void defineFile(py::module_& m) {
    FileClass cls(
        m, "File",
        "An open bricked file; use bvx.open. Reads are safe from several threads at once and "
        "release the interpreter lock.");
    // Neither argument has a default at this level, so the caller must state the thread count.
    cls.def(py::init<const std::string&, int>(), py::arg("path"), py::arg("threads"),
            "Opens a bricked file; threads: how many threads one read may use (0: one per core).");
    // The three helpers add to the same class object and do not depend on each other's order.
    defineFileLifetime(cls);
    defineFileAxes(cls);
    defineFileReads(cls);
}

// The library's check of a file's records and directories, one dict per problem.
py::list checkFile(const std::string& path) {
    // Declared outside the block so that the copied problems outlive the checker. The check runs
    // without the interpreter lock, and the dicts are built once it is held again.
    std::vector<vvProblemList::Problem> problems;
    {
        py::gil_scoped_release unlocked;
        const vvFileChecker checker(path);
        // Thrown while the lock is released; unwinding takes it back before the translator raises
        // FileNotFoundError.
        if (!checker.opened())
            throw bvxpy::FileMissing(path);
        problems = checker.problems().problems();
    }
    using namespace pybind11::literals;
    // An empty list means the checker reported no problems.
    py::list out;
    for (const vvProblemList::Problem& p : problems)
        out.append(py::dict("severity"_a = p.severity(), "kind"_a = p.kind, "place"_a = p.place,
                            "message"_a = p.message()));
    return out;
}

// The benchmark's timing of the C++ reader, and the check.
void defineFunctions(py::module_& m) {
    m.def("_check", &checkFile, py::arg("path"),
          "The problems the library finds in the file's records and directories.");
    m.def(
        "_set_ca_file",
        [](const std::string& file) {
            // The current settings are fetched, changed in one field and put back, so the others
            // keep their values. They belong to the library as a whole, not to one open file.
            vvRemoteSource::Settings settings = vvRemoteSource::settings();
            settings.caFile = file;
            vvRemoteSource::setSettings(settings);
        },
        py::arg("file"), "For bvx.open(ca_file=): certificates to trust for later URL opens.");
    m.def(
        "_time_library_read",
        [](const std::string& path, const py::sequence& origin, const py::sequence& size, int level,
           const py::object& dtype, int repeat) {
            // The box and dtype go through the same converters as File.read, so both refuse the
            // same malformed arguments.
            return timeLibraryRead(path, boxOf(origin, "origin"), boxOf(size, "size"), level,
                                   formatOfDtype(dtype), repeat);
        },
        py::arg("path"), py::arg("origin"), py::arg("size"), py::arg("level") = 0,
        py::arg("dtype") = py::dtype::of<float>(), py::arg("repeat") = 1,
        "For the benchmark: seconds of each of `repeat` reads of the box through the C++ "
        "reader alone (one thread, one reused buffer, after one untimed read).");
}

} // namespace

PYBIND11_MODULE(_bvx, m) {
    m.doc() = "The native part of the package bvx; import bvx instead.";
    m.attr("__version__") = OIVVN_VERSION_STRING;
    // The edge of a brick in samples, for the package's brick-aligned chunks and reads.
    m.attr("BRICK_EDGE") = static_cast<int>(vvBrickLayout::BRICK_EDGE);

    // Done first, so that the exception class and its translator exist before anything that can
    // throw these errors is exposed.
    defineErrors(m);
    defineFile(m);
    defineFunctions(m);
    bvxpy::defineCreate(m);
    // PyFile is private to this source, so the interpolation code gets a function that extracts
    // the volume instead. The lambda returns the shared_ptr by value, which gives the receiver a
    // share in the ownership; an object that is not a File makes the cast throw.
    bvxpy::defineInterp(m, [](py::handle f) { return f.cast<PyFile&>().volume(); });
}
