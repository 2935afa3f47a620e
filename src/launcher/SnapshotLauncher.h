#pragma once
// The snapshot launcher: finds the snapshot installation folder in the registry store, starts
// "vntr5j" there with the launcher's own arguments and ends with its exit code.

#include <string>
#include <vector>

namespace vntrinc::snaplaunch {

// The launcher's own failures; the started program's codes are 0 or 245 to 255.
inline constexpr int NO_INSTALL_DIR = 1;
inline constexpr int START_FAILED = 2;
inline constexpr int CHILD_STATUS_UNKNOWN = 3;

inline constexpr const char* ROOT_KEY = "HKEY_LOCAL_MACHINE";
inline constexpr const char* SNAPSHOT_KEY = "SOFTWARE\\Vantrel\\Vantrel 5 for Windows";
inline constexpr const char* PROFILER_PATH = "profilerPath";
inline constexpr const char* PROGRAM_NAME = "vntr5j";
// At most this many values of the key are compared.
inline constexpr std::size_t MAX_VALUES = 10000;

// Starts the program with `args` unchanged and waits for it; its exit code, or one of the codes above.
int LaunchSnapshot(const std::vector<std::string>& args);

// True and the folder when the registry value exists, is a text and is not empty.
bool GetSnapshotInstallDir(std::string& dir);

// 0 when the key root\path (in the registry store named by the settings) holds a value of that name, compared ignoring
// case among its first MAX_VALUES values in the store's order, and that value is a text (in `data`);
// 1 otherwise.
int FindRegistryValue(const std::string& root, const std::string& path, const std::string& name, std::string& data);

// Sets CLASSPATH to ".;" when it is defined, whatever its value; false when it is not.
bool ResetClassPath();

}  // namespace vntrinc::snaplaunch
