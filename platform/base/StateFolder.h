#pragma once
// The program's state folder: where it keeps what outlives a run (the registry store, the
// snapshot's profiles, emulated drives' images). Root's is /var/lib/vantrel. It is made on first
// use, with its parents, by whatever writes under it, and it is used only while nobody but its
// owner (root, for root) can change it along its whole path.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace vntr::base {

// Names the state folder instead of the default (an absolute path; anything else is refused, as
// stateFolderFrom in base/TestSwitches.h decides). Tests point it at a folder of their own; the
// module programs inherit it. A switch for tests: run as root it is honoured only inside a build's
// tree (base/TestSwitches.h).
inline constexpr const char* STATE_FOLDER_VARIABLE = "VNTR_STATE_FOLDER";

// The variable when it is absolute and honoured, else /var/lib/vantrel for root, else $XDG_STATE_HOME/vantrel
// (when absolute), else $HOME/.local/state/vantrel; empty when none can be found.
std::filesystem::path stateFolder();
// The same from given values (null for an unset variable).
std::filesystem::path stateFolderFor(bool root, const char* variable, const char* xdgStateHome, const char* home);

// Whether `path` is the state folder or lies below it (compared as written, after normalising).
bool insideStateFolder(const std::filesystem::path& path, const std::filesystem::path& state);

// Makes `folder` when it is missing, and says why it cannot be used ("" when it can). A folder that
// is the state folder or lies below it gets every missing level made, the state folder's parents
// included, each with mode 0755 whatever the file mask; the state folder and each level below it,
// new or old, are refused by checkClosedFolder below, and nothing is made in a refused one.
// Elsewhere the folder's parent must exist, unless `parents`.
std::string makeFolder(const std::filesystem::path& folder, const std::filesystem::path& state, bool parents = false);
// With the process's own state folder.
std::string makeFolder(const std::filesystem::path& folder, bool parents = false);

// Why things cannot be kept in `folder` ("" when they can): it must pass the caller's whole-path
// check (base/TrustedPath.h) and be writable by neither group nor others, even when sticky. Each
// level below the state folder and the state folder itself are held to this.
std::string checkClosedFolder(const std::filesystem::path& folder);

// Makes `folder` with its parents and says why it cannot be used ("" when it can). Below the state
// folder as makeFolder does; elsewhere nothing is made in a folder that fails the caller's
// whole-path check, and the folder and each level made pass checkClosedFolder. For folders that a
// setting may place anywhere (an emulated drive's folder).
std::string makeClosedFolder(const std::filesystem::path& folder, const std::filesystem::path& state);
std::string makeClosedFolder(const std::filesystem::path& folder);

}  // namespace vntr::base
