/*
 * Keeps one process-wide factory, built on first use, which make() calls and setFactory() replaces
 * without a lock.
 */
#include "util/FileAccess.h"

#include "OivVolumeNodes/vv/vvFile.h"

namespace {

FileAccess::Factory& factory() {
    static FileAccess::Factory f;
    return f;
}

} // namespace

std::unique_ptr<vvFile> FileAccess::make() {
    if (factory())
        return factory()();
    return nullptr;
}

void FileAccess::setFactory(Factory f) {
    factory() = std::move(f);
}
