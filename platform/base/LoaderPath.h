#pragma once
// Where the dynamic loader finds the libraries of a program that root starts: the folders of the
// program's own search path (RUNPATH, else RPATH, with $ORIGIN put in), those of the libraries
// found there in turn, those of LD_LIBRARY_PATH, and the libraries named by a path. The loader's
// own folders (its cache, /lib, /usr/lib) are the system's and are not looked at here.

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/TrustedPath.h"

namespace vntr::base {

// The search path of the ELF file `file`: the entries of its DT_RUNPATH, else of its DT_RPATH, in
// order, "$ORIGIN" and "${ORIGIN}" replaced by `origin` (the folder the loader takes the file to be
// in; a bare word ends where no letter, digit or "_" follows, so "$ORIGIN_lib" stays as written)
// and an empty entry as "." (the working folder). True with no entries for a file without one;
// false with `error` set for a file that cannot be read, is not an ELF file of this machine, or names
// another of the loader's words ($LIB, $PLATFORM), whose folders are not known here.
bool readSearchPath(const std::string& file, const std::string& origin, std::vector<std::string>& entries,
                    std::string& error);

// Every folder the loader will search for the program `program` and the libraries it finds: each
// folder of `libraryPath` (LD_LIBRARY_PATH's entries), of the program's search path and of the
// search path of each library so found, as often as new folders turn up, and below each the
// subfolders the loader searches first (glibc-hwcaps/x86-64-vN, tls, x86_64, ...). Each folder must
// pass checkSearchFolderOwnedBy (no one else may add a library to it, sticky or not; one that is
// not there is judged by the nearest folder above it), and each shared library in it ("name.so",
// "name.so.N...", or any name a library needs) checkOwnedBy. A library needed, or filtered through
// (DT_FILTER, DT_AUXILIARY), by a name with a slash is opened by the loader as that path ($ORIGIN
// put in): the file must pass checkOwnedBy, and its own search path and needs count in turn. The
// program's interpreter must pass checkOwnedBy; a file that names audit libraries (DT_AUDIT,
// DT_DEPAUDIT) is refused. Relative entries and paths are taken against `workingFolder`, the folder
// the program is started in. The first fault, or trusted.
TrustVerdict checkLoaderFolders(const std::string& program, const std::vector<std::string>& libraryPath,
                                const std::string& workingFolder, uid_t owner);

}  // namespace vntr::base
