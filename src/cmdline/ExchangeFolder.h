#pragma once
// The one folder of the files that the headless mode exchanges with its front end (results.xml,
// cancel.xml, navigation.xml, messagebox.xml, messageboxresponse.xml, VNTrEventLog.txt): the
// process's working folder when the mode starts. The installation folder that the registry names
// may become "user.dir" and "vntrinc.home" meanwhile; the exchange files never move with it.
//
// The folder may belong to the front end's user, who can rename it and put a link in its place
// while root runs. So it is held open (a descriptor) from the start of the mode to its end, and
// every exchange file is reached relative to that descriptor, never through the folder's path:
// nothing is read, written or deleted where such a link leads. Within the folder no name is
// followed through a link, files are read bounded and only when regular, and written whole under
// a private name renamed into place.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "FrontEndFile.h"

namespace vntrinc::ExchangeFolder {

// Absolute; the working folder at the first call unless set before. For messages only: no file is
// reached through it.
std::filesystem::path folder();
std::filesystem::path resolve(std::string_view fileName);

// Holds the folder open: the process's working folder itself (not whatever its path names later)
// unless one was set before. Once held it stays held until another is set.
void hold();
// Sets the folder and holds it open, refused when it is a link (tests; the exchange files of the
// process from now on).
void setFolder(const std::filesystem::path& folder);

// Writes the file whole with the mode: a private temporary name in the folder, then renamed over
// the name (a link of that name goes, what it points at is untouched); a folder or another user's
// file of that name is refused. IOException naming the file and the cause; nothing is left behind.
// Durable::Yes syncs the file before the rename and the folder after it, for a file that must
// outlive a power cut (the last results of a run, the event log), and logs that it did. The files
// the front end reads while the run goes (results, message boxes) are not synced: the rename alone
// gives a reader the whole file, and a sync waits for the disk's journal, which other writers can
// hold for a tenth of a second, every 500 ms.
enum class Durable { No, Yes };
void writeWhole(std::string_view name, std::string_view content, Durable durable, unsigned mode = 0644);
// Removes the name when it is a file, a link (never what a link points at) or an empty folder. True when a name was
// removed; false when there was none, or with error set when it could not be removed.
bool remove(std::string_view name, std::string& error);
// The front end's file of that name in the folder (FrontEndFile::look and read).
FrontEndFile::Content look(std::string_view name);
FrontEndFile::Content read(std::string_view name, size_t limit = FrontEndFile::MAX_SIZE);

}  // namespace vntrinc::ExchangeFolder
