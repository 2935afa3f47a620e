// The loader's search path of a program, read from its ELF file: this test program's own
// ("$ORIGIN/../install", set by the build). And the check of every folder and library the loader
// will take for a program root starts, on small programs of each shape (loader-shapes/).

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/LoaderPath.h"

namespace {

TEST(LoaderSearchPath, OriginIsExpandedOnceEvenWhenTheFolderNameHoldsIt) {
    const struct {
        const char* origin;
        const char* expected;
    } rows[] = {
        {"/opt/tests", "/opt/tests/../install"},
        // A folder whose own name holds the loader's word is not expanded again (before, the
        // expansion never ended); a "$" left in a folder is refused as another word of the loader.
        {"/opt/$ORIGIN", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.origin);
        std::vector<std::string> entries;
        std::string error;
        const bool read = vntr::base::readSearchPath("/proc/self/exe", row.origin, entries, error);
        if (row.expected != nullptr) {
            ASSERT_TRUE(read) << error;
            EXPECT_EQ(entries, std::vector<std::string>{row.expected});
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(error.find("a word of the loader other than $ORIGIN"), std::string::npos) << error;
        }
    }
}

namespace fs = std::filesystem;

const fs::path shapes = VNTR_LOADER_SHAPES;
constexpr uid_t USER = 65534;

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// The exit status of `program` started in `folder` with an empty environment, or -1.
int runIn(const fs::path& folder, const fs::path& program) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        char* envp[] = {nullptr};
        if (::chdir(folder.c_str()) == 0) ::execve(program.c_str(), argv, envp);
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LoaderShapes : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the check guards root's rights";
        std::string tmpl = (fs::temp_directory_path() / "vntr-loader-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = fs::canonical(tmpl);
        ::chmod(dir.c_str(), 0755);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
        fs::remove_all(shapes / "abs");
    }
    // A folder with its owner and mode, holding a copy of the built library `library`, if any.
    static void folder(const fs::path& f, mode_t mode, uid_t owner = 0, const char* library = nullptr) {
        fs::create_directories(f);
        ASSERT_EQ(::chmod(f.c_str(), mode), 0);
        ASSERT_EQ(::chown(f.c_str(), owner, owner), 0);
        if (library != nullptr) fs::copy_file(shapes / library, f / library, fs::copy_options::overwrite_existing);
    }

    fs::path dir;
};

// Each shape of the loader's search: laid out so that another user could put a library where the
// loader will take it, the program is refused naming the fault; laid out for root alone, it passes
// and runs, so the loader really finds its library there.
TEST_F(LoaderShapes, EveryWayTheLoaderFindsALibraryIsRootsAlone) {
    struct Shape {
        const char* what;
        const char* program;
        // Lays out the case's folder; `open` lets another user in.
        std::function<void(const fs::path& at, bool open)> lay;
        std::function<std::string(const fs::path& at)> refusal;
    };
    const Shape shapesTable[] = {
        {"a RUNPATH folder that is sticky and writable by others", "loader_shape_runpath_open",
         [](const fs::path& at, bool open) { folder(at / "open", open ? 01777 : 0755, 0, "libshapebase.so"); },
         [](const fs::path& at) {
             return quoted(at / "open") + " is a folder writable by group or others (a folder of the search path of";
         }},
        {"a missing RUNPATH folder in a sticky folder others can write", "loader_shape_runpath_missing",
         [](const fs::path& at, bool open) {
             folder(at / "open", open ? 01777 : 0755);
             folder(at / "lib", 0755, 0, "libshapebase.so");
         },
         [](const fs::path& at) {
             return quoted(at / "open") + " is a folder writable by group or others, where " +
                    quoted(at / "open/missing") + " may be made";
         }},
        {"an old-style RPATH and no RUNPATH, naming a user's folder", "loader_shape_rpath_only",
         [](const fs::path& at, bool open) { folder(at / "user", 0755, open ? USER : 0, "libshapebase.so"); },
         [](const fs::path& at) {
             return quoted(at / "user") + " is owned by user 65534, not by root (a folder of the search path of";
         }},
        {"a needed library whose own search path names a user's folder", "loader_shape_needed_searchpath",
         [](const fs::path& at, bool open) {
             folder(at / "lib", 0755, 0, "libshapeneeds.so");
             folder(at / "user", 0755, open ? USER : 0, "libshapeinner.so");
         },
         [](const fs::path& at) { return quoted(at / "user") + " is owned by user 65534, not by root"; }},
        {"a needed name with a slash, relative to the working folder, into a user's folder",
         "loader_shape_needed_relative",
         [](const fs::path& at, bool open) { folder(at / "sub", 0755, open ? USER : 0, "libshaperel.so"); },
         [](const fs::path& at) {
             return quoted(at / "sub") + " is owned by user 65534, not by root (the library \"sub/libshaperel.so\" that";
         }},
        {"a needed name with a slash, absolute, into a user's folder", "loader_shape_needed_absolute",
         [](const fs::path&, bool open) { folder(shapes / "abs", 0755, open ? USER : 0, "libshapeabs.so"); },
         [](const fs::path&) {
             return quoted(shapes / "abs") + " is owned by user 65534, not by root (the library " +
                    quoted(shapes / "abs/libshapeabs.so") + " that";
         }},
    };
    int n = 0;
    for (const Shape& shape : shapesTable) {
        for (const bool open : {true, false}) {
            SCOPED_TRACE(std::string(shape.what) + (open ? "" : ", laid out for root alone"));
            const fs::path at = dir / std::to_string(n++);
            folder(at, 0755);
            fs::remove_all(shapes / "abs");
            shape.lay(at, open);
            const fs::path program = at / shape.program;
            fs::copy_file(shapes / shape.program, program);
            const vntr::base::TrustVerdict verdict = vntr::base::checkLoaderFolders(program, {}, at, 0);
            if (open) {
                EXPECT_FALSE(verdict.trusted);
                EXPECT_NE(verdict.reason.find(shape.refusal(at)), std::string::npos) << verdict.reason;
            } else {
                EXPECT_TRUE(verdict.trusted) << verdict.reason;
                EXPECT_EQ(runIn(at, program), 0);
            }
        }
    }
}

}  // namespace
