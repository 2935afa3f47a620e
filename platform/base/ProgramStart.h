#pragma once
// What the kernel runs when a file is started: an ELF program through its loader, or a script
// ("#!") through the interpreter its first line names, which may be a script in turn. For a start
// by root, each program so run must be root's alone with every folder and library its loader takes.

#include <sys/types.h>

#include <string>

#include "base/TrustedPath.h"

namespace vntr::base {

// The scripts the kernel goes through for one start, the started file included; one more is refused
// by the kernel (ELOOP).
inline constexpr int MAX_SCRIPT_LEVELS = 5;

// Whether every program that runs when the file `file` (already checked along its whole path; its
// real path) is started in `workingFolder` with `pathVariable` as PATH passes, for `owner`:
// - an ELF program: checkLoaderFolders;
// - a script: the interpreter of its first line, read as the kernel reads it (at most 256 bytes,
//   the name ending at a blank, the rest one argument; a relative name against `workingFolder`), by
//   checkOwnedBy along its whole path and then as a started file in turn, at most MAX_SCRIPT_LEVELS
//   scripts deep;
// - an interpreter called env ("#!/usr/bin/env NAME"): the program NAME it runs as well, found as
//   env finds it (a name with a slash against `workingFolder`, else in the folders of
//   `pathVariable`, each of which up to the one that holds it must pass checkSearchFolderOwnedBy,
//   as NAME could be added to it), and judged as a started file; an argument env reads as an option
//   or a variable ("-S ...", "NAME=value") is refused, as what it runs is not judged here.
// Any other interpreter's argument is handed to it as written. A file that is neither an ELF program
// nor a script with an interpreter the kernel would start is refused. The first fault, or trusted.
TrustVerdict checkProgramStart(const std::string& file, const std::string& workingFolder, const std::string& pathVariable,
                               uid_t owner);

}  // namespace vntr::base
