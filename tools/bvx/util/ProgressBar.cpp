/*
 * Tracks one stage at a time and redraws its line through draw(), which start(), advance() and
 * finish() call after updating the counts. Outside a stage, advance() and finish() do nothing; a
 * disabled bar still counts but writes nothing.
 */
#include "util/ProgressBar.h"

#include "OivVolumeNodes/vv/vvSystem.h"

namespace {
constexpr int WIDTH = 40;
}

ProgressBar::ProgressBar(std::ostream& out, bool enabled)
    : m_out(out), m_enabled(enabled), m_active(false), m_total(0), m_done(0), m_shown(-1) {}

ProgressBar::~ProgressBar() {
    if (m_active)
        finish();
}

bool ProgressBar::stderrIsTerminal() {
    return vvSystem::standardErrorIsTerminal();
}

void ProgressBar::start(const std::string& label, std::uint64_t total) {
    if (m_active)
        finish();
    m_label = label;
    m_total = total;
    m_done = 0;
    m_shown = -1;
    m_active = true;
    m_started = std::chrono::steady_clock::now();
    draw();
}

void ProgressBar::advance(std::uint64_t steps) {
    if (!m_active)
        return;
    m_done += steps;
    // Without the clamp, extra steps would make WIDTH - filled negative in draw().
    if (m_done > m_total)
        m_done = m_total;
    draw();
}

void ProgressBar::finish() {
    if (!m_active)
        return;
    m_done = m_total;
    draw();
    if (m_enabled)
        m_out << '\n' << std::flush;
    m_active = false;
}

void ProgressBar::draw() {
    if (!m_enabled)
        return;
    const int perMille = m_total == 0 ? 1000 : static_cast<int>(m_done * 1000 / m_total);
    // Skipping an unchanged per mille limits a stage to about a thousand redraws; the time left is
    // refreshed only along with it.
    if (perMille == m_shown)
        return;
    m_shown = perMille;
    // One step of three gives 333 per mille: 13 of 40 marks and 33.3%.
    const int filled = perMille * WIDTH / 1000;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(WIDTH - filled), '.');
    char percent[16];
    std::snprintf(percent, sizeof percent, "%5.1f%%", perMille / 10.0);
    // The time left, once the pace is known (after a second and a little progress).
    std::string left = "             ";
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    if (m_done > 0 && m_done < m_total && elapsed >= 1.0) {
        // 250 of 1000 steps in 10 seconds leave 10 * 750 / 250 = 30 seconds, shown as 0:30.
        const long seconds = static_cast<long>(
            elapsed * static_cast<double>(m_total - m_done) / static_cast<double>(m_done) + 0.5);
        char text[40];
        std::snprintf(text, sizeof text, "  %ld:%02ld left  ", seconds / 60, seconds % 60);
        left = text;
    }
    // A carriage return erases nothing, so left holds blanks, not an empty string, to cover a time
    // drawn earlier.
    m_out << '\r' << m_label << " [" << bar << "] " << percent << left << std::flush;
}
