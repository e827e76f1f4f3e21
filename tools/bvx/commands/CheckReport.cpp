/*
 * Puts one finished check result on a stream, as text lines or as one JSON document. Both writers
 * take their figures from the same Result and judge by hasErrors(), so a file with notes alone
 * still counts as sound.
 */
#include "commands/CheckReport.h"

#include "commands/InfoReport.h"

void CheckReport::writeText(const std::string& path, const FileChecker::Result& r,
                            std::ostream& out) {
    for (const std::string& line : r.problems.lines())
        out << line << "\n";
    out << path << ": " << r.bricksRead << " bricks and " << r.tilesRead
        << " mask tiles read, histogram " << (r.histogramCompared ? "recounted" : "not recounted")
        << ", "
        << (r.writtenByBvx ? std::to_string(r.levelBricksCompared) + " coarser bricks recomputed"
                           : std::string("levels not recomputed (not written by bvx)"))
        << "\n";
    // A failed file gets no verdict line in text form; the problem lines printed first have to
    // tell the reader.
    if (!r.problems.hasErrors())
        out << path << ": sound\n";
}

void CheckReport::writeJson(const std::string& path, const FileChecker::Result& r,
                            std::ostream& out) {
    InfoReport::Json doc;
    doc["file"] = path;
    doc["written_by_bvx"] = r.writtenByBvx;
    doc["bricks_read"] = r.bricksRead;
    doc["mask_tiles_read"] = r.tilesRead;
    doc["histogram_recounted"] = r.histogramCompared;
    // Stays 0 for a file bvx did not write, because compareLevels returns before it counts
    // anything.
    doc["coarser_bricks_recomputed"] = r.levelBricksCompared;
    doc["errors"] = r.problems.errorCount();
    doc["notes"] = r.problems.noteCount();
    doc["problems"] = InfoReport::problemsJson(r.problems);
    doc["omitted"] = InfoReport::omittedJson(r.problems);
    doc["verdict"] = r.problems.hasErrors() ? "failed" : "sound";
    out << InfoReport::dump(doc) << "\n";
}
