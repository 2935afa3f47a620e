#pragma once
// The one way the live layer opens files and device nodes: for reading only. Write, create,
// truncate and append flags are refused (EPERM) before anything reaches the kernel, so no test
// and no read of the machine can change a disk.

#include <cstdint>
#include <filesystem>

namespace vntr::live {

// open(2) with the given flags plus O_CLOEXEC; -1 with errno set on failure.
int openForReading(const std::filesystem::path& path, int flags);

// openat(2) relative to a folder with the given flags plus O_CLOEXEC, the same refusals.
int openForReadingBelow(int folder, const char* path, int flags);

// openat2(2) below a folder with the given RESOLVE_* flags, the same refusals; ENOSYS where the
// kernel has no openat2.
int openForReadingAt(int folder, const char* path, int flags, uint64_t resolve);

}  // namespace vntr::live
