#pragma once
// Whether a path can be trusted by a program running as root: what it loads code from, reads
// settings from or writes into must be changeable by root alone. The path is walked from "/" down,
// following links as the kernel would, and the file, every folder and every link on the way must be
// root's and writable by neither group nor others. A sticky folder of root's that others may write
// (such as /tmp) is passed through: there only an entry's owner can rename or remove it, and the
// entry below must itself be root's.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace vntr::base {

struct TrustVerdict {
    bool trusted;
    // Why not, or "" when trusted: starts with the quoted path at fault, has no full stop, and can
    // stand alone or follow a colon.
    std::string reason;
    // The path with every link resolved, when trusted: the name to open, so that what is used is
    // what was checked.
    std::string resolved;
};

// The rule for root: every step owned by uid 0.
TrustVerdict checkRootOnly(const std::string& path);

// A device node that root opens (a drive's node): every folder and link on the way by the rule for
// root, and the node itself a character or block device of root's, whatever its mode (which grants
// the device to its users, such as a drive's cdrom group, not the name).
TrustVerdict checkDeviceNode(const std::string& path);

// The same rule for a program run by another user: every step owned by root or by `owner`.
TrustVerdict checkOwnedBy(const std::string& path, uid_t owner);

// A folder that will be searched for names that may not be there yet (a loader's search path):
// checkOwnedBy along the way, and no one but its owner may add an entry to it, so a folder writable
// by group or others is refused even when sticky. A folder that is not there is trusted when the
// nearest folder above it that is there passes the same rule; `resolved` is then "" (nothing to
// search), as it is when a file stands in the way.
TrustVerdict checkSearchFolderOwnedBy(const std::string& folder, uid_t owner);

// The rule for the calling process: checkRootOnly when its effective user is root, else
// checkOwnedBy its effective user.
TrustVerdict checkForCaller(const std::string& path);

// Each shared library directly in `folder` ("name.so" or "name.so.N..."), in name order, by
// checkOwnedBy: the first fault, or trusted. The folder itself is the caller's to check.
TrustVerdict checkLibrariesIn(const std::string& folder, uid_t owner);

// An installation tree: every entry below `folder`, walked without following links, in name order:
// each owned by root or by `owner` and, unless it is a link, writable by neither group nor others;
// a folder, `folder` itself included, not even when sticky (the loader searches subfolders such as
// tls/ for the programs in it). A link is checked by checkOwnedBy along the whole path it leads to,
// and a folder it leads to is one of the tree's: checkSearchFolderOwnedBy (no one else may add an
// entry to it, sticky or not) and every entry below it walked in turn, each folder once however
// many links lead to it. The first fault, or trusted. The path to `folder` is the caller's to check.
TrustVerdict checkTreeOwnedBy(const std::string& folder, uid_t owner);

// The same walk for a tree whose reader resolves every link inside the tree (a captured machine
// tree): a link is an entry of its owner like any other, and where it leads is the tree's own
// entries, each checked in turn; a sticky folder of theirs is passed through as above, and the
// folder itself is the caller's to check.
TrustVerdict checkTreeWithinOwnedBy(const std::string& folder, uid_t owner);

// The rule of the walks above for one entry already examined without following it (lstat): why
// `path` may not be trusted, or "" when it may (a link answers for its owner only).
std::string entryFault(const std::string& path, const struct stat& st, uid_t owner);
// The same rule without the reason, for walks that examine many entries and need the path only
// for a fault.
bool entryFine(const struct stat& st, uid_t owner);

// checkRootOnly when the calling process runs as root; otherwise trusted, `resolved` the path as
// given: for checks that guard root's rights only.
TrustVerdict checkIfRoot(const std::string& path);

}  // namespace vntr::base
