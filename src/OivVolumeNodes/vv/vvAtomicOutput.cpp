/*
 * Builds and recognises temporary file names, and moves a finished file onto its target. The
 * constructor first clears leftovers from the target's folder, then only picks a free name and
 * creates nothing; the caller writes that file and calls commit(). commit() works in a fixed order
 * of flush, replace and folder sync, with m_committed telling discard() whether the temporary is
 * still there to delete. temporaryPrefix and temporaryBeside spell the name that
 * processOfTemporary takes apart, so a change to the pattern must be made in all three.
 */
#include "OivVolumeNodes/vv/vvAtomicOutput.h"

#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvSystem.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace {

constexpr char HEX[] = "0123456789abcdef";
constexpr char PREFIX[] = ".bvx-";
constexpr char SUFFIX[] = ".tmp";
constexpr std::size_t HASH_DIGITS = 8;
constexpr std::size_t RANDOM_DIGITS = 8;

// Filled from the last digit backwards, so the lowest bits are kept and higher ones dropped:
// hex(0x1f, 4) gives "001f".
std::string hex(std::uint64_t bits, std::size_t digits) {
    std::string out(digits, '0');
    for (std::size_t i = digits; i-- > 0; bits >>= 4)
        out[i] = HEX[bits & 15];
    return out;
}

// Lower case only, as hex() writes. strchr also finds the terminator of HEX, hence the separate
// test for a zero character.
bool isHex(const std::string& text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
        if (std::strchr(HEX, text[i]) == nullptr || text[i] == '\0')
            return false;
    return true;
}

// FNV-1a: a fixed hash of the leaf name, the same in every run.
std::uint32_t leafHash(const std::string& leaf) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : leaf) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string leafOf(const std::string& target) {
    return std::filesystem::path(target).filename().string();
}

// The target's folder as spelt in the target (with its separator), or empty.
std::string folderOf(const std::string& target) {
    // "out/cube.bvx" loses the 8 characters of its leaf and gives "out/".
    return target.substr(0, target.size() - leafOf(target).size());
}

// The process id of a temporary name, PREFIX + hash + "-" + id + "-" + random + SUFFIX;
// false for any other name.
bool processOfTemporary(const std::string& name, std::uint32_t* id) {
    const std::size_t prefix = sizeof PREFIX - 1, suffix = sizeof SUFFIX - 1;
    // 5 + 8 + 1 + 1 + 8 + 4 = 27 characters without the id, the two ones being the dashes. An id
    // of 1 to 10 digits makes valid lengths 28 to 37.
    const std::size_t fixed = prefix + HASH_DIGITS + 1 + 1 + RANDOM_DIGITS + suffix;
    if (name.size() <= fixed || name.size() > fixed + 10 || name.compare(0, prefix, PREFIX) != 0 ||
        name.compare(name.size() - suffix, suffix, SUFFIX) != 0 ||
        !isHex(name, prefix, HASH_DIGITS) || name[prefix + HASH_DIGITS] != '-')
        return false;
    const std::size_t digitsFrom = prefix + HASH_DIGITS + 1;
    const std::size_t randomFrom = name.size() - suffix - RANDOM_DIGITS;
    if (name[randomFrom - 1] != '-' || !isHex(name, randomFrom, RANDOM_DIGITS))
        return false;
    std::uint64_t value = 0;
    for (std::size_t i = digitsFrom; i + 1 < randomFrom; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    // Ten digits can exceed 32 bits; 4294967296 is rejected here rather than cast to process 0.
    if (value > 0xFFFFFFFFu)
        return false;
    *id = static_cast<std::uint32_t>(value);
    return true;
}

std::string temporaryBeside(const std::string& target) {
    const std::string base = folderOf(target) + vvAtomicOutput::temporaryPrefix(target) +
                             std::to_string(vvSystem::currentProcessId()) + "-";
    std::random_device device;
    std::mt19937_64 rng((static_cast<std::uint64_t>(device()) << 32) ^ device());
    for (;;) {
        const std::string name = base + hex(rng(), RANDOM_DIGITS) + SUFFIX;
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as taken. A failed query
        // counts as free, which keeps the loop from running forever.
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec)))
            return name;
    }
}

} // namespace

std::string vvAtomicOutput::temporaryPrefix(const std::string& target) {
    return PREFIX + hex(leafHash(leafOf(target)), HASH_DIGITS) + "-";
}

int vvAtomicOutput::removeAbandoned(const std::string& folder) {
    // This process's own files are skipped, because another output in it may still be writing one.
    const std::uint32_t self = vvSystem::currentProcessId();
    int removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
    // A folder that cannot be listed ends the loop through ec without an exception.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::uint32_t id = 0;
        // A system that cannot tell says every process runs: nothing live is taken.
        if (!processOfTemporary(name, &id) || id == self || vvSystem::processIsRunning(id))
            continue;
        if (vvFile::deleteFile(it->path().string().c_str()))
            ++removed;
    }
    return removed;
}

vvAtomicOutput::vvAtomicOutput(const std::string& target)
    : m_target(target), m_committed(false), m_status(STATUS_OK) {
    removeAbandoned(folderOf(target));
    m_temporary = temporaryBeside(target);
}

vvAtomicOutput::~vvAtomicOutput() {
    discard();
}

void vvAtomicOutput::discard() {
    // The result is ignored: the file may never have been written or may already be discarded.
    if (!m_committed)
        vvFile::deleteFile(m_temporary.c_str());
}

bool vvAtomicOutput::commit() {
    if (m_committed)
        return true;
    // On the disk before the replace: otherwise a power cut could leave the name on an
    // empty or partial file.
    if (!vvFile::flushFile(m_temporary.c_str())) {
        m_status = STATUS_SYNC_FAILED;
        return false;
    }
    if (!vvFile::renameFile(m_temporary.c_str(), m_target.c_str(), true)) {
        m_status = STATUS_REPLACE_FAILED;
        return false;
    }
    // Set before the folder sync because the temporary name is already gone. If that sync fails,
    // this call returns false, while later calls return true and leave status() unchanged.
    m_committed = true;
    if (!vvFile::flushDirectoryOf(m_target.c_str())) {
        m_status = STATUS_FOLDER_SYNC_FAILED;
        return false;
    }
    m_status = STATUS_OK;
    return true;
}
