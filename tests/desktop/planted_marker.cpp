// A library planted where the program must never look for code. Loading it
// leaves a file beside it, its own name with ".loaded" added, holding the
// loading process's id.

#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

__attribute__((constructor)) void LeaveMarker()
{
    Dl_info self {};
    if (!dladdr(reinterpret_cast<void *>(&LeaveMarker), &self) || !self.dli_fname)
        return;
    const std::string marker = std::string(self.dli_fname) + ".loaded";
    const int file = open(marker.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    const std::string line = std::to_string(getpid()) + "\n";
    [[maybe_unused]] const ssize_t written = write(file, line.data(), line.size());
    close(file);
}

} // namespace
