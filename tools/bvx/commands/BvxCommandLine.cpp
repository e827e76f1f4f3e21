#include "commands/BvxCommandLine.h"

#include "commands/CheckReport.h"
#include "commands/FileChecker.h"
#include "commands/InfoReport.h"
#include "commands/InterpCommands.h"
#if OIVVN_BVX_RENDER
#include "commands/SceneRenderer.h"
#endif
#include "OivVolumeNodes/vv/vvSampleFormats.h"
#include "commands/SliceExporter.h"
#include "commands/SynthSurvey.h"
#include "format/DenseVolume.h"
#include "format/VolumeWriter.h"
#include "segy/SegyExporter.h"
#include "segy/SegyImporter.h"
#include "util/BvxError.h"
#include "util/ProgressBar.h"
#include "util/StdoutSpool.h"

#include "OivVolumeNodes/OivVolumeNodesVersion.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvRemoteSource.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <segyio/segy.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// What every subcommand shares: the streams, the quiet flag (accepted before and after the
// subcommand's name) and the exit status a run asks for.
struct Session {
    Session(std::ostream& o, std::ostream& e) : out(o), err(e), silent(nullptr) {}

    std::ostream& out;
    std::ostream& err;
    bool quiet = false;
    int status = 0;
    std::ostream silent; // takes what --quiet drops

    bool showsProgress() const { return !quiet && ProgressBar::stderrIsTerminal(); }
    // Where the report of a success goes: nowhere when quiet, and to the error stream when
    // the output itself is standard output.
    std::ostream& report(const std::string& output = std::string()) {
        return quiet ? silent : StdoutSpool::names(output) ? err : out;
    }
};

// An output's name in a report.
std::string shown(const std::string& output) {
    return StdoutSpool::names(output) ? "standard output" : output;
}

// Runs write(path) for an output: the named file, or a spool copied to standard output
// when the name is "-".
void writeOutput(Session& session, const std::string& output,
                 const std::function<void(const std::string&)>& write) {
    if (!StdoutSpool::names(output)) {
        write(output);
        return;
    }
    const StdoutSpool spool;
    write(spool.path());
    spool.copyTo(session.out);
}

std::string number(double v) {
    // Room for a sign, six digits, the point and an exponent: 1234567 prints as 1.23457e+06 and
    // 0.25 as 0.25.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// 1 gives "1 brick", 0 and 2 give "0 bricks" and "2 bricks", so the noun must form its plural with
// a plain s.
std::string counted(std::uint64_t n, const char* thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

bool endsWith(const std::string& text, const char* tail) {
    const std::string t(tail);
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // tail. The comparison is case-sensitive: OUT.PNG does not end in .png.
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

// A check for CLI11 from a function that says what is wrong ("" when nothing is).
CLI::Validator validator(std::function<std::string(const std::string&)> why, std::string name) {
    // CLI11 lets a check rewrite its text; handing it on as a const reference means these checks
    // only accept or refuse.
    return CLI::Validator([why](std::string& text) { return why(text); }, name);
}

// A call that throws BvxError on bad text, as a check: its message becomes the usage error.
template <class F> CLI::Validator parsedBy(F parse, std::string name) {
    return validator(
        [parse](const std::string& text) {
            // The parsed value is dropped, so a callback that needs it parses the text again.
            // Exceptions other than BvxError pass through.
            try {
                parse(text);
            } catch (const BvxError& e) {
                return std::string(e.what());
            }
            return std::string();
        },
        std::move(name));
}

// Number limits said as limits ("must be at least 1"), not as CLI11's range up to the
// largest double. Text that is no number is left to the conversion's own message.
CLI::Validator limit(double lo, double hi, std::string name) {
    return validator(
        [lo, hi](const std::string& text) {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || (v >= lo && v <= hi))
                return std::string();
            // Whole limits in full: a byte count shown as 1.09951e+12 is no limit to type.
            auto shown = [](double x) {
                return x == std::floor(x) && std::fabs(x) < 9007199254740992.0
                           ? std::to_string(static_cast<long long>(x))
                           : number(x);
            };
            if (hi == HUGE_VAL)
                return "must be at least " + shown(lo) + ", not " + text;
            return "must lie between " + shown(lo) + " and " + shown(hi) + ", not " + text;
        },
        std::move(name));
}

// --memory in MiB, bounded so that its byte count cannot wrap (2^44 MiB would read as 0).
constexpr double MAX_MEMORY_MIB = 1099511627776.0; // 2^40 MiB

// Every input is read by position, so "-" (standard input, a pipe) cannot be one.
const CLI::Validator seekableInput = validator(
    [](const std::string& name) {
        return StdoutSpool::names(name)
                   ? std::string("standard input (-) cannot be read: the input must be a "
                                 "seekable file")
                   : std::string();
    },
    "FILE");

// A bricked file is written by position too.
const CLI::Validator seekableOutput = validator(
    [](const std::string& name) {
        if (vvRemoteSource::isRemoteName(name.c_str()))
            return std::string("a URL cannot be written: outputs are local files");
        return StdoutSpool::names(name)
                   ? std::string("a bricked file cannot go to standard output (-): the output "
                                 "must be a seekable file")
                   : std::string();
    },
    "FILE");

const CLI::Validator writableFormat = validator(
    [](const std::string& name) {
        return vvSampleFormats::isWritable(vvSampleFormats::parse(name))
                   ? std::string()
                   : "unknown sample format \"" + name + "\" (int8, int16 or float)";
    },
    "int8|int16|float");

// Microseconds in one step of the trace axis. Anything but "us" counts as ms, so callers restrict
// the text to the two units first.
int microsecondsPerStep(const std::string& unit) {
    return unit == "us" ? 1 : 1000;
}

std::string describeWrite(const std::string& path, const vvSurveyGeometry& g, int format,
                          const VolumeWriter::Summary& s) {
    return "wrote " + path + ": " + std::to_string(g.size[0]) + " x " + std::to_string(g.size[1]) +
           " x " + std::to_string(g.size[2]) + " " + vvSampleFormats::name(format) + " samples, " +
           counted(static_cast<std::uint64_t>(s.levels), "level") + ", " +
           counted(s.bricks, "brick") + " (" + std::to_string(s.constantBricks) +
           " constant), value range " + number(s.lo) + " to " + number(s.hi);
}

// An output that is the input (by device and file number, so another spelling or a hard
// link is caught too) would replace it: refused before any work.
void refuseInputAsOutput(const std::string& in, const std::string& out) {
    if (!StdoutSpool::names(out) && vvFile::isSameFile(in.c_str(), out.c_str()))
        throw BvxError("the output " + out + " is the input file " + in +
                       "; writing it would destroy the input");
}

// A subcommand with the options every one of them has.
CLI::App* addCommand(CLI::App& app, Session& session, const char* name, const char* what) {
    CLI::App* sub = app.add_subcommand(name, what);
    sub->add_flag("-q,--quiet", session.quiet, "No progress bar and nothing printed on success");
    return sub;
}

// An input that may be a URL: the certificate authority to trust for https:// besides the
// system's (CURL_CA_BUNDLE or SSL_CERT_FILE otherwise).
void addRemoteOptions(CLI::App* sub) {
    sub->add_option("--ca-file", "Certificates (PEM) to trust for an https:// or s3:// input")
        ->type_name("FILE")
        ->each([](const std::string& file) {
            vvRemoteSource::Settings settings = vvRemoteSource::settings();
            settings.caFile = file;
            vvRemoteSource::setSettings(settings);
        });
}

struct SegyByteOptions {
    // Defaults are the standard SEG-Y positions, inline at byte 189 and crossline at 193, as
    // segyio names them.
    int inlineByte = SEGY_TR_INLINE;
    int crosslineByte = SEGY_TR_CROSSLINE;
};

// The options write into o during parsing, so it must live until parsing is over; callers pass a
// member of their shared Args.
void addByteOptions(CLI::App* app, SegyByteOptions& o) {
    app->add_option("--iline-byte", o.inlineByte, "Trace header byte of the inline number")
        ->capture_default_str();
    app->add_option("--xline-byte", o.crosslineByte, "Trace header byte of the crossline number")
        ->capture_default_str();
}

void addSynth(CLI::App& app, Session& session) {
    struct Args {
        std::string out;
        std::string format = "int16";
        std::vector<int> size = {300, 250, 400};
        std::uint64_t seed = 1;
    };
    auto a = std::make_shared<Args>();
    CLI::App* sub = addCommand(app, session, "synth", "Write the built-in default survey");
    sub->add_option("OUT", a->out, "Bricked file to write")->required()->check(seekableOutput);
    sub->add_option("--format", a->format, "Sample format: int8, int16 or float")
        ->check(writableFormat)
        ->capture_default_str();
    sub->add_option("--size", a->size, "Inlines, crosslines and samples, e.g. 300,250,400")
        ->delimiter(',')
        ->expected(3)
        ->check(limit(1, HUGE_VAL, "N >= 1"))
        ->capture_default_str();
    sub->add_option("--seed", a->seed, "Seed of the noise and the layering")->capture_default_str();
    sub->callback([a, &session] {
        SynthSurvey::Options o;
        std::copy(a->size.begin(), a->size.end(), o.size);
        o.seed = a->seed;
        VolumeWriter::Options w;
        w.sampleFormat = vvSampleFormats::parse(a->format);
        const SynthSurvey survey(o);
        ProgressBar progress(session.err, session.showsProgress());
        progress.start("modelling", static_cast<std::uint64_t>(o.size[0]));
        DenseVolume volume = survey.generate([&progress] { progress.advance(); });
        progress.finish();
        const VolumeWriter::Summary s =
            VolumeWriter(progress).write(a->out, survey.geometry(), volume, w);
        session.report() << describeWrite(a->out, survey.geometry(), w.sampleFormat, s) << "\n";
    });
}

void addImport(CLI::App& app, Session& session) {
    struct Args {
        std::string in, out, format, feet = "keep", unit = "ms";
        std::vector<float> range;
        std::uint64_t memoryMiB = 0;
        SegyByteOptions bytes;
        SegyImporter::Options options;
    };
    auto a = std::make_shared<Args>();
    CLI::App* sub = addCommand(app, session, "import", "Convert a 3D post-stack SEG-Y file");
    sub->add_option("IN", a->in, "SEG-Y file to read")->required()->check(seekableInput);
    sub->add_option("OUT", a->out, "Bricked file to write")->required()->check(seekableOutput);
    sub->add_option("--format", a->format,
                    "Sample format: int8, int16 or float (default: as recorded by bvx "
                    "export, else the samples' own: int8, int16 or float)")
        ->check(writableFormat);
    sub->add_option("--range", a->range,
                    "Value range MIN MAX of the codes (default: as recorded by bvx export, "
                    "else every integer code its own value, else that of the live samples)")
        ->expected(2);
    sub->add_option("--memory", a->memoryMiB,
                    "Refuse to start when the import would hold more than this many MiB")
        ->check(limit(1, MAX_MEMORY_MIB, "1..2^40"));
    addByteOptions(sub, a->bytes);
    sub->add_option("--x-byte", a->options.xByte, "Trace header byte of the x coordinate")
        ->capture_default_str();
    sub->add_option("--y-byte", a->options.yByte, "Trace header byte of the y coordinate")
        ->capture_default_str();
    sub->add_option("--scalar-byte", a->options.scalarByte,
                    "Trace header byte of the coordinate scalar")
        ->capture_default_str();
    sub->add_option("--feet", a->feet, "Coordinates in feet: keep or convert (to metres)")
        ->check(CLI::IsMember({"keep", "convert"}))
        ->capture_default_str();
    sub->add_option("--sample-unit", a->unit,
                    "Unit of the trace axis: ms, or us for intervals of fractional ms")
        ->check(CLI::IsMember({"ms", "us"}))
        ->capture_default_str();
    sub->callback([a, &session] {
        refuseInputAsOutput(a->in, a->out);
        // NaN fails this too. A range whose width overflows is as unusable as an infinite
        // one: no code could be placed in it, and every other subcommand would refuse the file.
        if (a->range.size() == 2 && (!std::isfinite(a->range[0]) || !std::isfinite(a->range[1]) ||
                                     !std::isfinite(a->range[1] - a->range[0])))
            throw CLI::ValidationError("--range", "MIN and MAX must be finite numbers");
        if (a->range.size() == 2 && !(a->range[0] < a->range[1]))
            throw CLI::ValidationError("--range", "MIN must lie below MAX");
        SegyImporter::Options options = a->options;
        options.inlineByte = a->bytes.inlineByte;
        options.crosslineByte = a->bytes.crosslineByte;
        options.convertFeet = a->feet == "convert";
        options.microsecondsPerStep = microsecondsPerStep(a->unit);
        if (!a->format.empty())
            options.sampleFormat = vvSampleFormats::parse(a->format);
        if (a->range.size() == 2) {
            options.hasRange = true;
            options.lo = a->range[0];
            options.hi = a->range[1];
        }
        options.memoryLimit = a->memoryMiB << 20;
        ProgressBar progress(session.err, session.showsProgress());
        const SegyImporter::Result r = SegyImporter(options, progress).import(a->in, a->out);
        VolumeWriter::Summary s;
        s.lo = r.lo;
        s.hi = r.hi;
        s.levels = r.levels;
        s.bricks = r.bricks;
        s.constantBricks = r.constantBricks;
        std::ostream& out = session.report();
        out << describeWrite(a->out, r.geometry, r.sampleFormat, s) << "\n";
        out << "read " << r.traces << (r.littleEndian ? " little-endian" : "") << " traces ("
            << (r.fileOrder ? "" : "not ") << "sorted by "
            << (r.slabAxis == 0 ? "inline" : "crossline") << "): " << r.deadTraces << " dead, "
            << r.missingTraces << " grid positions without a trace\n";
        for (const std::string& note : r.notes)
            out << note << "\n";
    });
}

struct ReportArgs {
    std::string file;
    bool json = false;
};

void addInfo(CLI::App& app, Session& session) {
    auto a = std::make_shared<ReportArgs>();
    CLI::App* sub = addCommand(app, session, "info", "Describe a bricked file");
    sub->add_option("FILE", a->file, "Bricked file or its URL")->required()->check(seekableInput);
    addRemoteOptions(sub);
    sub->add_flag("--json", a->json, "One JSON document instead of the text report");
    sub->callback([a, &session] {
        if (a->json)
            InfoReport::writeJson(a->file, session.report());
        else
            InfoReport::write(a->file, session.report());
    });
}

void addCheck(CLI::App& app, Session& session) {
    auto a = std::make_shared<ReportArgs>();
    CLI::App* sub = addCommand(app, session, "check", "Validate a bricked file in full");
    sub->add_option("FILE", a->file, "Bricked file or its URL")->required()->check(seekableInput);
    addRemoteOptions(sub);
    sub->add_flag("--json", a->json, "One JSON document instead of the text report");
    sub->callback([a, &session] {
        ProgressBar progress(session.err, session.showsProgress());
        const FileChecker::Result r = FileChecker(progress).check(a->file);
        // A failed check keeps its report even when quiet: it says what is wrong.
        std::ostream& out = r.problems.hasErrors() ? session.out : session.report();
        if (a->json)
            CheckReport::writeJson(a->file, r, out);
        else
            CheckReport::writeText(a->file, r, out);
        if (r.problems.hasErrors()) {
            session.err << "bvx: " << a->file << " failed the check with "
                        << counted(r.problems.errorCount(), "error") << "\n";
            session.status = 1;
        }
    });
}

// Pictures are bounded: the resampled slice is held whole.
constexpr double MAX_PICTURE_SIDE = 8192;

// "png" or "raw", from --format or else the output's name; a usage error when neither says.
std::string sliceOutputKind(const std::string& out, const std::string& format) {
    const std::string byName = endsWith(out, ".png") ? "png" : endsWith(out, ".raw") ? "raw" : "";
    if (format.empty()) {
        if (StdoutSpool::names(out))
            throw CLI::ValidationError("--output", "standard output (-) needs --format png or raw");
        if (byName.empty())
            throw CLI::ValidationError("--output",
                                       "the output of slice must end in .png or .raw (or give "
                                       "--format png|raw)");
        return byName;
    }
    if (!byName.empty() && byName != format)
        throw CLI::ValidationError("--format", "--format " + format + " but the output " + out +
                                                   " is named ." + byName);
    return format;
}

// The picture's size from --width and --height (0: not given); one alone keeps the
// section's proportions.
void pictureSize(int columns, int rows, int* width, int* height) {
    if (*width == 0 && *height == 0) {
        *width = columns;
        *height = rows;
    } else if (*height == 0) {
        *height = std::max(
            1, static_cast<int>(std::lround(static_cast<double>(rows) * *width / columns)));
    } else if (*width == 0) {
        *width = std::max(
            1, static_cast<int>(std::lround(static_cast<double>(columns) * *height / rows)));
    }
    if (*width > MAX_PICTURE_SIDE || *height > MAX_PICTURE_SIDE)
        throw BvxError("a picture of " + std::to_string(*width) + " x " + std::to_string(*height) +
                       " pixels is larger than " + number(MAX_PICTURE_SIDE) + " on a side");
}

void addSlice(CLI::App& app, Session& session) {
    struct Args {
        std::string file, out, format;
        int inlineNumber = 0, crosslineNumber = 0, time = 0;
        int width = 0, height = 0;
        SliceExporter::Request request;
    };
    auto a = std::make_shared<Args>();
    CLI::App* sub = addCommand(app, session, "slice", "Write one section as PNG or raw floats");
    sub->add_option("FILE", a->file, "Bricked file or its URL")->required()->check(seekableInput);
    addRemoteOptions(sub);
    CLI::Option_group* where = sub->add_option_group("section", "The section to write");
    CLI::Option* byInline = where->add_option("--inline", a->inlineNumber, "Inline number");
    CLI::Option* byCrossline =
        where->add_option("--crossline", a->crosslineNumber, "Crossline number");
    where->add_option("--time", a->time, "Time (on the trace axis's scale)");
    where->require_option(1);
    sub->add_option("--level", a->request.level, "Level of detail (0 = full resolution)")
        ->check(limit(0, HUGE_VAL, "L >= 0"))
        ->capture_default_str();
    sub->add_option("-o,--output", a->out,
                    "OUT.png for a picture, OUT.raw for raw floats, - for standard output "
                    "(with --format)")
        ->required();
    sub->add_option("--format", a->format, "png or raw (default: by the output's name)")
        ->check(CLI::IsMember({"png", "raw"}));
    sub->add_option("--width", a->width,
                    "Resample to this many columns (default: one per sample; with --height "
                    "alone, in proportion)")
        ->check(limit(1, MAX_PICTURE_SIDE, "1..8192"));
    sub->add_option("--height", a->height,
                    "Resample to this many rows (default: one per sample; with --width alone, "
                    "in proportion)")
        ->check(limit(1, MAX_PICTURE_SIDE, "1..8192"));
    sub->add_option("--clip", a->request.clipPercent,
                    "Percentile of the amplitudes where colours saturate")
        ->check(limit(50, 100, "50..100"))
        ->capture_default_str();
    sub->callback([a, byInline, byCrossline, &session] {
        const std::string kind = sliceOutputKind(a->out, a->format);
        refuseInputAsOutput(a->file, a->out);
        SliceExporter::Request request = a->request;
        request.axis = byInline->count()      ? SliceExporter::Axis::Inline
                       : byCrossline->count() ? SliceExporter::Axis::Crossline
                                              : SliceExporter::Axis::Time;
        request.value = byInline->count()      ? a->inlineNumber
                        : byCrossline->count() ? a->crosslineNumber
                                               : a->time;
        SliceExporter exporter(a->file);
        const SliceExporter::Slice extracted = exporter.extract(request);
        int width = a->width, height = a->height;
        pictureSize(extracted.width, extracted.height, &width, &height);
        const SliceExporter::Slice s = SliceExporter::resample(extracted, width, height);
        if (kind == "raw") {
            writeOutput(session, a->out,
                        [&s](const std::string& path) { SliceExporter::writeRaw(s, path); });
            session.report(a->out)
                << "wrote " << shown(a->out) << ": " << s.description << ", " << s.height
                << " rows of " << s.width << " little-endian floats\n";
        } else {
            // The colours saturate where they would on the section as read.
            const double clip = exporter.clipValue(extracted, request.clipPercent);
            writeOutput(session, a->out,
                        [&](const std::string& path) { exporter.writePng(s, clip, path); });
            session.report(a->out)
                << "wrote " << shown(a->out) << ": " << s.description << ", " << s.width << " x "
                << s.height << " pixels, colours saturate at +-" << number(clip) << "\n";
        }
    });
}

#if OIVVN_BVX_RENDER
// Pictures exist only through the stand-in's rasteriser.
void addRender(CLI::App& app, Session& session) {
    struct Args {
        std::string file, out, size = "1024x768", slice;
        std::vector<int> roi;
        SceneRenderer::Request request;
        bool noShading = false;
    };
    auto a = std::make_shared<Args>();
    CLI::App* sub = addCommand(app, session, "render",
                               "Draw the volume with a probe or a slice as a PNG picture");
    sub->add_option("FILE", a->file, "Bricked file or its URL")->required()->check(seekableInput);
    addRemoteOptions(sub);
    sub->add_option("-o,--output", a->out, "OUT.png, or - for standard output")
        ->required()
        ->check(validator(
            [](const std::string& out) {
                return endsWith(out, ".png") || StdoutSpool::names(out)
                           ? std::string()
                           : std::string("the output of render must end in .png");
            },
            "OUT.png"));
    sub->add_option("--roi", a->roi,
                    "Region of interest: first,last inline, first,last crossline, first,last "
                    "time, e.g. 1250,1400,3500,3800,400,1200 (default: the whole volume)")
        ->delimiter(',')
        ->expected(6);
    sub->add_flag("--inside", a->request.inside,
                  "Show the far faces of the probe, looking into it");
    sub->add_flag("--no-shading", a->noShading,
                  "No view-angle shading (faces seen obliquely are not darkened)");
    sub->add_option("--slice", a->slice,
                    "One slice instead of the probe: inline:N, crossline:N, time:T, or "
                    "oblique:NX,NY,NZ (plane normal in scene axes X time, Y crossline, Z "
                    "inline, through the region's centre)")
        ->check(parsedBy([](const std::string& t) { SceneRenderer::parseSlice(t); }, "SLICE"));
    sub->add_option("--azimuth", a->request.azimuth,
                    "Camera azimuth in degrees: 0 before the first inline, 90 before the "
                    "first crossline")
        ->capture_default_str();
    sub->add_option("--elevation", a->request.elevation,
                    "Camera elevation in degrees above the horizontal (time) plane")
        ->check(limit(-89, 89, "-89..89"))
        ->capture_default_str();
    sub->add_option("--distance", a->request.distance,
                    "Camera distance from the region's centre, in region diagonals")
        ->check(limit(0.05, 1000, "0.05..1000"))
        ->capture_default_str();
    sub->add_option("--size", a->size, "Picture size WIDTHxHEIGHT in pixels")
        ->check(parsedBy(
            [](const std::string& t) {
                int w = 0, h = 0;
                SceneRenderer::parseSize(t, &w, &h);
            },
            "WxH"))
        ->capture_default_str();
    sub->add_option("--clip", a->request.clipPercent,
                    "Percentile of the amplitudes where colours saturate")
        ->check(limit(50, 100, "50..100"))
        ->capture_default_str();
    sub->callback([a, &session] {
        refuseInputAsOutput(a->file, a->out);
        SceneRenderer::Request request = a->request;
        SceneRenderer::parseSize(a->size, &request.width, &request.height);
        if (!a->slice.empty())
            request.slice = SceneRenderer::parseSlice(a->slice);
        if (a->roi.size() == 6) {
            request.hasRoi = true;
            std::copy(a->roi.begin(), a->roi.end(), request.roi);
        }
        request.shading = !a->noShading;
        SceneRenderer renderer(a->file);
        const SceneRenderer::Picture p = renderer.render(request);
        writeOutput(session, a->out,
                    [&p](const std::string& path) { SceneRenderer::writePng(p, path); });
        session.report(a->out) << "wrote " << shown(a->out) << ": " << p.description << ", "
                               << p.width << " x " << p.height << " pixels, "
                               << counted(static_cast<std::uint64_t>(p.slicesDrawn), "slice")
                               << " drawn from "
                               << counted(static_cast<std::uint64_t>(p.tilesFetched), "tile")
                               << ", colours saturate at +-" << number(p.clip) << "\n";
    });
}
#endif

void addExport(CLI::App& app, Session& session) {
    struct Args {
        std::string in, out, unit;
        SegyByteOptions bytes;
    };
    auto a = std::make_shared<Args>();
    CLI::App* sub = addCommand(app, session, "export", "Write level 0 as a SEG-Y file");
    sub->add_option("FILE", a->in, "Bricked file or its URL")->required()->check(seekableInput);
    addRemoteOptions(sub);
    sub->add_option("OUT", a->out, "SEG-Y file to write, or - for standard output")->required();
    addByteOptions(sub, a->bytes);
    sub->add_option("--sample-unit", a->unit,
                    "Unit of the trace axis: ms or us (default: as the file records)")
        ->check(CLI::IsMember({"ms", "us"}));
    sub->callback([a, &session] {
        refuseInputAsOutput(a->in, a->out);
        SegyExporter::Options o;
        o.inlineByte = a->bytes.inlineByte;
        o.crosslineByte = a->bytes.crosslineByte;
        o.microsecondsPerStep = a->unit.empty() ? 0 : microsecondsPerStep(a->unit);
        ProgressBar progress(session.err, session.showsProgress());
        SegyExporter::Summary s;
        writeOutput(session, a->out, [&](const std::string& path) {
            s = SegyExporter(o, progress).write(a->in, path);
        });
        session.report(a->out) << "wrote " << shown(a->out) << ": " << s.traces << " traces ("
                               << s.deadTraces << " dead)\n";
        if (s.inexactCodes && !session.quiet)
            session.err << "bvx: note: " << s.inexactCodes
                        << " codes of this value range do not survive float samples exactly; "
                           "an import will not reproduce them\n";
    });
}

} // namespace

// Only references are kept, so both streams must outlive this object.
BvxCommandLine::BvxCommandLine(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

int BvxCommandLine::run(int argc, const char* const* argv) {
    CLI::App app("bvx: makes, inspects, checks, slices, renders and exports bricked volume files",
                 "bvx");
    app.require_subcommand(1);
    app.fallthrough();
    app.set_version_flag("-V,--version", OIVVN_VERSION_STRING);
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "bvx: " + std::string(e.what()) + " (see --help)\n";
    });
    Session session(m_out, m_err);
    app.add_flag("-q,--quiet", session.quiet, "No progress bar and nothing printed on success");
    addSynth(app, session);
    addImport(app, session);
    addInfo(app, session);
    addCheck(app, session);
    addSlice(app, session);
    const InterpCommands::Report report = [&session](const std::string& output) -> std::ostream& {
        return session.report(output);
    };
    CLI::App* section = addCommand(app, session, "section",
                                   "Write a section along a polyline as PNG or raw floats");
    InterpCommands::defineSection(section, report);
    CLI::App* horizon = addCommand(app, session, "horizon",
                                   "Write an attribute along a horizon as PNG or raw floats");
    InterpCommands::defineHorizon(horizon, report);
    for (CLI::App* sub : {section, horizon})
        sub->get_option("FILE")->check(seekableInput);
#if OIVVN_BVX_RENDER
    addRender(app, session);
#endif
    addExport(app, session);

    // The chosen subcommand runs as its callback, inside parse().
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const std::vector<std::string> left = app.remaining();
        if (app.get_subcommands().empty() && !left.empty() && left.front().rfind("-", 0) != 0) {
            m_err << "bvx: unknown subcommand '" << left.front() << "' (see --help)\n";
            return 2;
        }
        const int code = app.exit(e, m_out, m_err);
        return code == 0 ? 0 : 2;
    } catch (const BvxError& e) {
        m_err << "bvx: " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        m_err << "bvx: out of memory\n";
        return 1;
    } catch (const std::exception& e) {
        m_err << "bvx: " << e.what() << "\n";
        return 1;
    }
    // A report lost on a full disk or a closed pipe is a failed run, not a success.
    m_out.flush();
    if (!m_out) {
        m_err << "bvx: cannot write to standard output: the stream refused the bytes\n";
        return 1;
    }
    return session.status;
}
