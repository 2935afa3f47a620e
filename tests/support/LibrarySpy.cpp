// A user's library under a system library's name: as it loads, it notes that it ran (a file named
// after the library in the working folder).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

// ICU's data library gives its users one symbol: the stand-in has it, so that what loads it gets as
// far as running it.
#ifdef VNTR_SPY_DATA_SYMBOL
extern "C" __attribute__((visibility("default"))) const char VNTR_SPY_DATA_SYMBOL[64] = {};
#endif

namespace {

__attribute__((constructor)) void noteThatItRan() {
    Dl_info info{};
    std::string name = "library";
    if (::dladdr(reinterpret_cast<void*>(&noteThatItRan), &info) != 0 && info.dli_fname != nullptr) {
        name = info.dli_fname;
        name = name.substr(name.rfind('/') + 1);
    }
    const std::string mark = name + ".ran";
    const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string line = std::to_string(::geteuid()) + "\n";
    if (::write(fd, line.data(), line.size()) < 0) {
    }
    ::close(fd);
}

}  // namespace
