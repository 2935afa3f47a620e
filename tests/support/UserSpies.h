#pragma once
// A user's environment aimed at a program run as root: for each family of variables root does not
// keep, a spy that shows whether root followed it. A bus address that starts the user's script
// (D-Bus and the accessibility bus), a configuration folder with a fonts.conf and a qtlogging.ini, a
// home folder, a zone file, a cache folder whose mesa_shader_cache links into a folder of root's,
// and the vnc platform, which would serve the window on the network instead of the display. The
// user's files are user nobody's (65534). What the names are, and that root keeps none of them as
// they are, comes from the program's own list (base/WindowEnvironment.h).

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vntrtest {

namespace fs = std::filesystem;

class UserSpies {
public:
    // Makes the spies below `folder`, which must exist, and starts watching them.
    explicit UserSpies(const fs::path& folder);
    ~UserSpies();
    UserSpies(const UserSpies&) = delete;
    UserSpies& operator=(const UserSpies&) = delete;

    // The variables to start the program with.
    const std::vector<std::pair<std::string, std::string>>& environment() const { return variables; }
    // What the program reached through them since the watch began: a line for each spy that ran,
    // was opened or was written through; "" when none.
    std::string reached();
    // The words the spies' configuration makes a reader say (in its output): none may appear.
    static bool saysWhatASpyMakesItSay(const std::string& output);

private:
    fs::path user, roots;
    int watch = -1;
    std::vector<std::pair<int, fs::path>> watched;
    std::vector<std::pair<std::string, std::string>> variables;
};

}  // namespace vntrtest
