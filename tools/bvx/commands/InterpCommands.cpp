/*
 * Defines the options of the section and horizon commands and runs them. Each define function
 * binds its options to a shared Args object and sets a callback, which CLI11 runs once the command
 * line has been parsed. The callback fills in a reader request, refuses an output that is the
 * input, extracts through an exporter, writes a picture or raw floats by the file's ending and
 * reports one summary line. Requests that the exporters refuse are turned into
 * CLI::ValidationError, so they surface as errors of usage, while a BvxError from reading or
 * writing passes through.
 */
#include "commands/InterpCommands.h"

#include "commands/HorizonExporter.h"
#include "commands/SectionExporter.h"
#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvFile.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The length test comes first because the subtraction would wrap around for a text shorter than
// tail. Case matters: "map.PNG" does not end in ".png".
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// CLI11 takes an empty string from a validator as acceptance and any other as the error message.
// The command name is captured by value because the lambda outlives this call. Since only two
// endings get through, the callbacks can treat whatever is not .raw as a picture.
CLI::Validator pictureOrRaw(const std::string& command) {
    return CLI::Validator(
        [command](std::string& out) {
            return endsWith(out, ".png") || endsWith(out, ".raw")
                       ? std::string()
                       : "the output of " + command + " must end in .png or .raw";
        },
        "OUT.png|OUT.raw");
}

// Has to run before a writer opens the output, as opening it for writing could already empty the
// input.
void refuseInputAsOutput(const std::string& in, const std::string& out) {
    if (vvFile::isSameFile(in.c_str(), out.c_str()))
        throw BvxError("the output " + out + " is the input file " + in +
                       "; writing it would destroy the input");
}

} // namespace

void InterpCommands::defineSection(CLI::App* sub, Report report) {
    struct Args {
        std::string file, out, path;
        bool world = false, nearest = false;
        vvSectionReader::Request request;
    };
    // The options keep references into this object and the callback runs after this function has
    // returned. The callback's copy of the pointer keeps the object alive until then.
    auto a = std::make_shared<Args>();
    sub->add_option("FILE", a->file, "Bricked file")->required();
    sub->add_option("--path", a->path,
                    "The polyline's vertices IL,XL:IL,XL[:...] (fractional allowed), or X,Y:... "
                    "with --world")
        ->required();
    sub->add_flag("--world", a->world, "Vertices are world x,y through the survey's corners");
    // Bound straight to the request, so the default shown in the help is the one the reader's
    // Request starts with.
    sub->add_option("--spacing", a->request.spacing,
                    "Distance between traces in trace spacings of the level (vertices are "
                    "always included)")
        ->capture_default_str();
    sub->add_flag("--nearest", a->nearest, "Take the nearest trace instead of bilinear weights");
    sub->add_option("--level", a->request.level, "Level of detail (0 = full resolution)")
        ->capture_default_str();
    sub->add_option("-o,--output", a->out, "OUT.png for a picture, OUT.raw for raw floats")
        ->required()
        ->check(pictureOrRaw("section"));
    sub->callback([a, report] {
        // Works on a copy, which leaves the parsed arguments as they were.
        vvSectionReader::Request request = a->request;
        try {
            request.vertices = SectionExporter::parsePath(a->path);
        } catch (const BvxError& e) {
            // A path that cannot be parsed is a mistake on the command line, so it is reported
            // against --path and not as a failure of the file.
            throw CLI::ValidationError("--path", e.what());
        }
        request.world = a->world;
        request.interpolation = a->nearest ? vvSectionReader::Interpolation::Nearest
                                           : vvSectionReader::Interpolation::Linear;
        refuseInputAsOutput(a->file, a->out);
        SectionExporter exporter(a->file);
        vvSectionReader::Section s;
        try {
            s = exporter.extract(request);
        } catch (const std::invalid_argument& e) {
            throw CLI::ValidationError("section", e.what());
        }
        if (endsWith(a->out, ".raw"))
            SectionExporter::writeRaw(s, a->out);
        else
            exporter.writePng(s, a->out);
        // Adding up the flags gives the number of live traces, with 1 standing for a live trace
        // and 0 for a dead one.
        std::size_t live = 0;
        for (std::uint8_t l : s.live)
            live += l;
        report(a->out) << "wrote " << a->out << ": section of " << s.traces << " traces (" << live
                       << " live) along " << s.vertexAt.size() << " vertices, " << s.samples
                       << " samples each"
                       << (endsWith(a->out, ".raw") ? ", rows of little-endian floats" : "")
                       << "\n";
    });
}

void InterpCommands::defineHorizon(CLI::App* sub, Report report) {
    struct Args {
        std::string file, out, surface, bottom, attribute;
        std::vector<double> window;
        vvHorizonReader::Request request;
    };
    auto a = std::make_shared<Args>();
    sub->add_option("FILE", a->file, "Bricked file")->required();
    sub->add_option("--surface", a->surface,
                    "Picks: lines of inline, crossline, time (white space or commas; a header "
                    "line allowed)")
        ->required();
    sub->add_option("--bottom", a->bottom,
                    "Picks of a second surface: the window runs from --surface to it");
    // The comma splits "-8,12" into the two values that expected(2) asks for. Without the option
    // the vector stays empty, which is how the callback tells that the request's own window
    // applies.
    sub->add_option("--window", a->window,
                    "Offsets A,B from the surface on the trace axis's scale: the samples in "
                    "[t + A, t + B] (default 0,0)")
        ->delimiter(',')
        ->expected(2);
    sub->add_option("--attribute", a->attribute, "One of " + vvHorizonReader::attributeNames())
        ->required()
        ->check(CLI::Validator(
            [](std::string& name) {
                // Needed only for the call; the validator checks the name, and the callback looks
                // it up again.
                vvHorizonReader::Attribute at;
                return vvHorizonReader::attributeOf(name, &at)
                           ? std::string()
                           : "unknown attribute \"" + name + "\" (" +
                                 vvHorizonReader::attributeNames() + ")";
            },
            "NAME"));
    sub->add_option("--level", a->request.level, "Level of detail (0 = full resolution)")
        ->capture_default_str();
    sub->add_option("-o,--output", a->out, "MAP.png for a picture, MAP.raw for raw floats")
        ->required()
        ->check(pictureOrRaw("horizon"));
    sub->callback([a, report] {
        vvHorizonReader::Request request = a->request;
        vvHorizonReader::Attribute attribute;
        // The result needs no test, since the validator on --attribute has already accepted this
        // name.
        vvHorizonReader::attributeOf(a->attribute, &attribute);
        // Exactly one attribute, because HorizonExporter::extract returns just the first map.
        request.attributes = {attribute};
        if (a->window.size() == 2) {
            request.above = a->window[0];
            request.below = a->window[1];
        }
        refuseInputAsOutput(a->file, a->out);
        HorizonExporter exporter(a->file);
        const std::vector<float> top =
            exporter.surface(HorizonExporter::readPicks(a->surface), a->surface);
        // Declared outside the if because the request holds a bare pointer to its data; top and
        // bottom both have to live until extract returns. An absent --bottom leaves request.bottom
        // untouched.
        std::vector<float> bottom;
        if (!a->bottom.empty()) {
            bottom = exporter.surface(HorizonExporter::readPicks(a->bottom), a->bottom);
            request.bottom = bottom.data();
        }
        request.top = top.data();
        std::vector<float> map;
        try {
            map = exporter.extract(request);
        } catch (const std::invalid_argument& e) {
            throw CLI::ValidationError("horizon", e.what());
        }
        if (endsWith(a->out, ".raw"))
            exporter.writeRaw(map, a->out);
        else
            exporter.writePng(map, a->out);
        std::size_t valued = 0;
        // NaN is the one value that differs from itself, so this counts the cells that hold a
        // number.
        for (float v : map)
            valued += v == v;
        report(a->out) << "wrote " << a->out << ": " << a->attribute << " map of "
                       << exporter.rows() << " inlines x " << exporter.columns() << " crosslines, "
                       << valued << " cells with a value"
                       << (endsWith(a->out, ".raw") ? ", rows of little-endian floats" : "")
                       << "\n";
    });
}
