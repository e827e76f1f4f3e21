#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

// A one-line progress bar for long work, redrawn in place on a terminal, with the time
// left estimated from the pace so far. Off when asked to be quiet or when the stream is not
// a terminal, so logs and pipes stay clean.
class ProgressBar {
public:
    // A disabled bar draws nothing.
    ProgressBar(std::ostream& out, bool enabled);
    ~ProgressBar();

    // Starts a new stage of `total` steps under `label`.
    void start(const std::string& label, std::uint64_t total);
    void advance(std::uint64_t steps = 1);
    // Completes the stage and ends its line.
    void finish();

    bool enabled() const { return m_enabled; }
    // True when standard error is a terminal.
    static bool stderrIsTerminal();

private:
    void draw();

    std::ostream& m_out;
    bool m_enabled;
    bool m_active;
    std::string m_label;
    std::uint64_t m_total;
    std::uint64_t m_done;
    int m_shown; // per mille on screen, -1 before the first draw
    std::chrono::steady_clock::time_point m_started;
};
