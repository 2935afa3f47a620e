#pragma once
// The one way the live layer opens files and device nodes: for reading only. Write, create,
// truncate and append flags are refused (EPERM) before anything reaches the kernel, so no test
// and no read of the machine can change a disk.

#include <filesystem>

namespace vntr::live {

// open(2) with the given flags plus O_CLOEXEC; -1 with errno set on failure.
int openForReading(const std::filesystem::path& path, int flags);

}  // namespace vntr::live
