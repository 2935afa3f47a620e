#pragma once
// The mounts of a test process of its own (made before main, as root): a /run/vantrel and a state
// folder no other test process sees, and copies of folders a test must not share.

#include <filesystem>

namespace vntrtest {

// Whether this process (and what it starts) has mounts of its own.
bool inPrivateMountNamespace();

// Covers a folder with a copy of its contents that only this process and its children see, so that
// what a program writes into it (and removes from it) is this test's alone. False, with nothing
// changed, without mounts of the process's own.
bool ownCopyOf(const std::filesystem::path& folder);
// Uncovers the shipped folder again.
void dropOwnCopyOf(const std::filesystem::path& folder);

}  // namespace vntrtest
