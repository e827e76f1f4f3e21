#pragma once

#include <functional>
#include <memory>

class vvFile;

// Where the tool's readers get their file objects. By default none (null): the library's
// store then makes its own, which it may map for speed. Every file the tool reads goes
// through what is made here, so that a test can hand in a factory of its own (a
// fault-injecting file) and reach every read of a command.
namespace FileAccess {

using Factory = std::function<std::unique_ptr<vvFile>()>;

// Null unless a factory is set; the callers hand the result to the library as it is.
std::unique_ptr<vvFile> make();
// An empty factory restores the default. Not for use while a command runs.
void setFactory(Factory factory);

} // namespace FileAccess
