#include "commands/BvxCommandLine.h"

#include "commands/FileChecker.h"
#include "commands/InfoReport.h"
#include "commands/SceneRenderer.h"
#include "commands/SliceExporter.h"
#include "commands/SynthSurvey.h"
#include "format/DenseVolume.h"
#include "format/SampleCodec.h"
#include "format/VolumeWriter.h"
#include "segy/SegyExporter.h"
#include "segy/SegyImporter.h"
#include "util/BvxError.h"
#include "util/ProgressBar.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string counted(std::uint64_t n, const char* thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

int formatCode(const std::string& name) {
    const int code = SampleCodec::parseFormat(name);
    if (!SampleCodec::isWritable(code))
        throw BvxError("unknown sample format \"" + name + "\" (int8, int16 or float)");
    return code;
}

int microsecondsPerStep(const std::string& unit) {
    if (unit == "ms")
        return 1000;
    if (unit == "us")
        return 1;
    throw BvxError("unknown sample unit \"" + unit + "\" (ms or us)");
}

std::string describeWrite(const std::string& path, const SurveyGeometry& g, int format,
                          const VolumeWriter::Summary& s) {
    return "wrote " + path + ": " + std::to_string(g.size[0]) + " x " + std::to_string(g.size[1]) +
           " x " + std::to_string(g.size[2]) + " " + SampleCodec::formatName(format) +
           " samples, " + counted(static_cast<std::uint64_t>(s.levels), "level") + ", " +
           counted(s.bricks, "brick") + " (" + std::to_string(s.constantBricks) +
           " constant), value range " + number(s.lo) + " to " + number(s.hi);
}

struct SegyByteOptions {
    int inlineByte = 189;
    int crosslineByte = 193;
};

void addByteOptions(CLI::App* app, SegyByteOptions& o) {
    app->add_option("--iline-byte", o.inlineByte, "Trace header byte of the inline number")
        ->capture_default_str();
    app->add_option("--xline-byte", o.crosslineByte, "Trace header byte of the crossline number")
        ->capture_default_str();
}

} // namespace

BvxCommandLine::BvxCommandLine(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

int BvxCommandLine::run(int argc, const char* const* argv) {
    CLI::App app("bvx: makes, inspects, checks, slices, renders and exports bricked volume files",
                 "bvx");
    app.require_subcommand(1);
    app.fallthrough();
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "bvx: " + std::string(e.what()) + " (see --help)\n";
    });
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "No progress bar");

    // synth
    CLI::App* synth = app.add_subcommand("synth", "Write the built-in default survey");
    std::string synthOut;
    std::string synthFormat = "int16";
    std::vector<int> synthSize = {300, 250, 400};
    std::uint64_t synthSeed = 1;
    synth->add_option("OUT", synthOut, "Bricked file to write")->required();
    synth->add_option("--format", synthFormat, "Sample format: int8, int16 or float")
        ->capture_default_str();
    synth->add_option("--size", synthSize, "Inlines, crosslines and samples, e.g. 300,250,400")
        ->delimiter(',')
        ->expected(3)
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    synth->add_option("--seed", synthSeed, "Seed of the noise and the layering")
        ->capture_default_str();

    // import
    CLI::App* import = app.add_subcommand("import", "Convert a 3D post-stack SEG-Y file");
    std::string importIn, importOut, importFormat, importFeet = "keep", importUnit = "ms";
    std::vector<float> importRange;
    SegyByteOptions importBytes;
    SegyImporter::Options importOptions;
    import->add_option("IN", importIn, "SEG-Y file to read")->required();
    import->add_option("OUT", importOut, "Bricked file to write")->required();
    import->add_option("--format", importFormat,
                       "Sample format: int8, int16 or float (default: as recorded by bvx "
                       "export, else int16)");
    import
        ->add_option("--range", importRange,
                     "Value range MIN MAX of the codes (default: as recorded by bvx export, "
                     "else that of the live samples)")
        ->expected(2);
    addByteOptions(import, importBytes);
    import->add_option("--x-byte", importOptions.xByte, "Trace header byte of the x coordinate")
        ->capture_default_str();
    import->add_option("--y-byte", importOptions.yByte, "Trace header byte of the y coordinate")
        ->capture_default_str();
    import
        ->add_option("--scalar-byte", importOptions.scalarByte,
                     "Trace header byte of the coordinate scalar")
        ->capture_default_str();
    import->add_option("--feet", importFeet, "Coordinates in feet: keep or convert (to metres)")
        ->check(CLI::IsMember({"keep", "convert"}))
        ->capture_default_str();
    import
        ->add_option("--sample-unit", importUnit,
                     "Unit of the trace axis: ms, or us for intervals of fractional ms")
        ->check(CLI::IsMember({"ms", "us"}))
        ->capture_default_str();

    // info
    CLI::App* info = app.add_subcommand("info", "Describe a bricked file");
    std::string infoFile;
    info->add_option("FILE", infoFile, "Bricked file")->required();

    // check
    CLI::App* check = app.add_subcommand("check", "Validate a bricked file in full");
    std::string checkFile;
    check->add_option("FILE", checkFile, "Bricked file")->required();

    // slice
    CLI::App* slice = app.add_subcommand("slice", "Write one section as PNG or raw floats");
    std::string sliceFile, sliceOut;
    int sliceInline = 0, sliceCrossline = 0, sliceTime = 0, sliceLevel = 0;
    double sliceClip = 99.0;
    slice->add_option("FILE", sliceFile, "Bricked file")->required();
    CLI::Option* byInline = slice->add_option("--inline", sliceInline, "Inline number");
    CLI::Option* byCrossline = slice->add_option("--crossline", sliceCrossline, "Crossline number");
    CLI::Option* byTime =
        slice->add_option("--time", sliceTime, "Time (on the trace axis's scale)");
    byInline->excludes(byCrossline)->excludes(byTime);
    byCrossline->excludes(byTime);
    slice->add_option("--level", sliceLevel, "Level of detail (0 = full resolution)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    slice->add_option("-o,--output", sliceOut, "OUT.png for a picture, OUT.raw for raw floats")
        ->required();
    slice->add_option("--clip", sliceClip, "Percentile of the amplitudes where colours saturate")
        ->check(CLI::Range(50.0, 100.0))
        ->capture_default_str();

    // render
    CLI::App* render =
        app.add_subcommand("render", "Draw the volume with a probe or a slice as a PNG picture");
    std::string renderFile, renderOut, renderSize = "1024x768", renderSlice;
    std::vector<int> renderRoi;
    SceneRenderer::Request renderRequest;
    bool renderNoShading = false;
    render->add_option("FILE", renderFile, "Bricked file")->required();
    render->add_option("-o,--output", renderOut, "OUT.png")->required();
    render
        ->add_option("--roi", renderRoi,
                     "Region of interest: first,last inline, first,last crossline, first,last "
                     "time, e.g. 1250,1400,3500,3800,400,1200 (default: the whole volume)")
        ->delimiter(',')
        ->expected(6);
    render->add_flag("--inside", renderRequest.inside,
                     "Show the far faces of the probe, looking into it");
    render->add_flag("--no-shading", renderNoShading,
                     "No view-angle shading (faces seen obliquely are not darkened)");
    render->add_option("--slice", renderSlice,
                       "One slice instead of the probe: inline:N, crossline:N, time:T, or "
                       "oblique:NX,NY,NZ (plane normal in scene axes X time, Y crossline, Z "
                       "inline, through the region's centre)");
    render
        ->add_option("--azimuth", renderRequest.azimuth,
                     "Camera azimuth in degrees: 0 before the first inline, 90 before the "
                     "first crossline")
        ->capture_default_str();
    render
        ->add_option("--elevation", renderRequest.elevation,
                     "Camera elevation in degrees above the horizontal (time) plane")
        ->check(CLI::Range(-89.0, 89.0))
        ->capture_default_str();
    render
        ->add_option("--distance", renderRequest.distance,
                     "Camera distance from the region's centre, in region diagonals")
        ->check(CLI::Range(0.05, 1000.0))
        ->capture_default_str();
    render->add_option("--size", renderSize, "Picture size WIDTHxHEIGHT in pixels")
        ->capture_default_str();
    render
        ->add_option("--clip", renderRequest.clipPercent,
                     "Percentile of the amplitudes where colours saturate")
        ->check(CLI::Range(50.0, 100.0))
        ->capture_default_str();

    // export
    CLI::App* exportCmd = app.add_subcommand("export", "Write level 0 as a SEG-Y file");
    std::string exportIn, exportOut, exportUnit;
    SegyByteOptions exportBytes;
    exportCmd->add_option("FILE", exportIn, "Bricked file")->required();
    exportCmd->add_option("OUT", exportOut, "SEG-Y file to write")->required();
    addByteOptions(exportCmd, exportBytes);
    exportCmd
        ->add_option("--sample-unit", exportUnit,
                     "Unit of the trace axis: ms or us (default: as the file records)")
        ->check(CLI::IsMember({"ms", "us"}));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, m_out, m_err);
        return code == 0 ? 0 : 2;
    }

    try {
        ProgressBar progress(m_err, !quiet && ProgressBar::stderrIsTerminal());
        if (synth->parsed()) {
            SynthSurvey::Options o;
            std::copy(synthSize.begin(), synthSize.end(), o.size);
            o.seed = synthSeed;
            VolumeWriter::Options w;
            w.sampleFormat = formatCode(synthFormat);
            const SynthSurvey survey(o);
            progress.start("modelling", static_cast<std::uint64_t>(o.size[0]));
            DenseVolume volume = survey.generate([&progress] { progress.advance(); });
            progress.finish();
            const VolumeWriter::Summary s =
                VolumeWriter(progress).write(synthOut, survey.geometry(), volume, w);
            m_out << describeWrite(synthOut, survey.geometry(), w.sampleFormat, s) << "\n";
        } else if (import->parsed()) {
            importOptions.inlineByte = importBytes.inlineByte;
            importOptions.crosslineByte = importBytes.crosslineByte;
            importOptions.convertFeet = importFeet == "convert";
            importOptions.microsecondsPerStep = microsecondsPerStep(importUnit);
            SegyImporter::Result r = SegyImporter(importOptions, progress).read(importIn);
            VolumeWriter::Options w;
            w.microsecondsPerStep = importOptions.microsecondsPerStep;
            w.hasDataRange = r.dataLo <= r.dataHi;
            w.dataLo = r.dataLo;
            w.dataHi = r.dataHi;
            w.sampleFormat = !importFormat.empty() ? formatCode(importFormat)
                             : r.recordedFormat >= 0 && SampleCodec::isWritable(r.recordedFormat)
                                 ? r.recordedFormat
                                 : static_cast<int>(SAMPLE_INT16);
            if (importRange.size() == 2) {
                w.hasRange = true;
                w.lo = importRange[0];
                w.hi = importRange[1];
            } else if (r.hasRecordedRange && r.recordedLo < r.recordedHi) {
                w.hasRange = true;
                w.lo = r.recordedLo;
                w.hi = r.recordedHi;
            }
            const VolumeWriter::Summary s =
                VolumeWriter(progress).write(importOut, r.geometry, r.volume, w);
            m_out << describeWrite(importOut, r.geometry, w.sampleFormat, s) << "\n";
            m_out << "read " << r.traces << " traces: " << r.deadTraces << " dead, "
                  << r.missingTraces << " grid positions without a trace";
            if (r.nonFiniteSamples)
                m_out << ", " << r.nonFiniteSamples << " NaN or infinite samples read as 0";
            m_out << "\n";
        } else if (info->parsed()) {
            InfoReport::write(infoFile, m_out);
        } else if (check->parsed()) {
            const FileChecker::Result r = FileChecker(progress).check(checkFile);
            for (const std::string& line : r.problems.lines())
                m_out << line << "\n";
            m_out << checkFile << ": " << r.bricksRead << " bricks and " << r.tilesRead
                  << " mask tiles read, histogram "
                  << (r.histogramCompared ? "recounted" : "not recounted") << ", "
                  << (r.writtenByBvx
                          ? std::to_string(r.levelBricksCompared) + " coarser bricks recomputed"
                          : std::string("levels not recomputed (not written by bvx)"))
                  << "\n";
            if (r.problems.hasErrors()) {
                m_err << "bvx: " << checkFile << " failed the check with "
                      << counted(r.problems.errorCount(), "error") << "\n";
                return 1;
            }
            m_out << checkFile << ": sound\n";
        } else if (slice->parsed()) {
            if (!byInline->count() && !byCrossline->count() && !byTime->count())
                throw BvxError("slice needs one of --inline, --crossline or --time");
            SliceExporter::Request request;
            request.axis = byInline->count()      ? SliceExporter::Axis::Inline
                           : byCrossline->count() ? SliceExporter::Axis::Crossline
                                                  : SliceExporter::Axis::Time;
            request.value = byInline->count()      ? sliceInline
                            : byCrossline->count() ? sliceCrossline
                                                   : sliceTime;
            request.level = sliceLevel;
            request.clipPercent = sliceClip;
            const bool raw =
                sliceOut.size() >= 4 && sliceOut.compare(sliceOut.size() - 4, 4, ".raw") == 0;
            const bool png =
                sliceOut.size() >= 4 && sliceOut.compare(sliceOut.size() - 4, 4, ".png") == 0;
            if (!raw && !png)
                throw BvxError("the output of slice must end in .png or .raw");
            SliceExporter exporter(sliceFile);
            const SliceExporter::Slice s = exporter.extract(request);
            if (raw) {
                SliceExporter::writeRaw(s, sliceOut);
                m_out << "wrote " << sliceOut << ": " << s.description << ", " << s.height
                      << " rows of " << s.width << " little-endian floats\n";
            } else {
                const double clip = exporter.clipValue(s, request.clipPercent);
                exporter.writePng(s, clip, sliceOut);
                m_out << "wrote " << sliceOut << ": " << s.description << ", " << s.width << " x "
                      << s.height << " pixels, colours saturate at +-" << number(clip) << "\n";
            }
        } else if (render->parsed()) {
            if (renderOut.size() < 4 || renderOut.compare(renderOut.size() - 4, 4, ".png") != 0)
                throw BvxError("the output of render must end in .png");
            SceneRenderer::parseSize(renderSize, &renderRequest.width, &renderRequest.height);
            if (!renderSlice.empty())
                renderRequest.slice = SceneRenderer::parseSlice(renderSlice);
            if (renderRoi.size() == 6) {
                renderRequest.hasRoi = true;
                std::copy(renderRoi.begin(), renderRoi.end(), renderRequest.roi);
            }
            renderRequest.shading = !renderNoShading;
            SceneRenderer renderer(renderFile);
            const SceneRenderer::Picture p = renderer.render(renderRequest);
            SceneRenderer::writePng(p, renderOut);
            m_out << "wrote " << renderOut << ": " << p.description << ", " << p.width << " x "
                  << p.height << " pixels, "
                  << counted(static_cast<std::uint64_t>(p.slicesDrawn), "slice") << " drawn from "
                  << counted(static_cast<std::uint64_t>(p.tilesFetched), "tile")
                  << ", colours saturate at +-" << number(p.clip) << "\n";
        } else if (exportCmd->parsed()) {
            SegyExporter::Options o;
            o.inlineByte = exportBytes.inlineByte;
            o.crosslineByte = exportBytes.crosslineByte;
            o.microsecondsPerStep = exportUnit.empty() ? 0 : microsecondsPerStep(exportUnit);
            const SegyExporter::Summary s = SegyExporter(o, progress).write(exportIn, exportOut);
            m_out << "wrote " << exportOut << ": " << s.traces << " traces (" << s.deadTraces
                  << " dead)\n";
            if (s.inexactCodes)
                m_err << "bvx: note: " << s.inexactCodes
                      << " codes of this value range do not survive float samples exactly; "
                         "an import will not reproduce them\n";
        }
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
    return 0;
}
