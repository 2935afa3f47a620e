#pragma once
// Loading a shared library by path in a program that may run as root: as root, only a library that
// root alone can change along its whole path (TrustedPath), loaded by its resolved name so that
// what is loaded is what was checked. A bare name goes to the system's own search unchecked.

#include <string>

namespace vntr::base {

// dlopen's handle, or nullptr with the reason (the check's or the loader's) in `why`.
void* openTrustedLibrary(const std::string& path, int flags, std::string& why);

}  // namespace vntr::base
