// The loader's search path of a program, read from its ELF file: this test program's own
// ("$ORIGIN/../install", set by the build). And the check of every folder and library the loader
// will take for a program root starts, on small programs of each shape (loader-shapes/).

#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    }
    // A folder with its owner and mode, holding a copy of the built library `library`, if any.
    static void folder(const fs::path& f, mode_t mode, uid_t owner = 0, const char* library = nullptr) {
        fs::create_directories(f);
        ASSERT_EQ(::chmod(f.c_str(), mode), 0);
        ASSERT_EQ(::chown(f.c_str(), owner, owner), 0);
        if (library != nullptr) fs::copy_file(shapes / library, f / library, fs::copy_options::overwrite_existing);
    }
    // A file given its owner and mode.
    static void own(const fs::path& f, uid_t owner, mode_t mode = 0755) {
        ASSERT_EQ(::chown(f.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(f.c_str(), mode), 0);
    }
    // The interpreter this test program was started through.
    static fs::path ownInterpreter() {
        std::string path;
        ::dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* out) {
                for (int i = 0; i < info->dlpi_phnum; ++i)
                    if (info->dlpi_phdr[i].p_type == PT_INTERP)
                        *static_cast<std::string*>(out) =
                            reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                return 1;  // the program comes first
            },
            &path);
        return fs::canonical(path);
    }

    fs::path dir;
};

// Each shape of the loader's search: laid out so that another user could put a library where the
// loader will take it, the program is refused naming the fault; laid out for root alone, it passes
// and runs, so the loader really finds its library there. Audit libraries are refused outright.
TEST_F(LoaderShapes, EveryWayTheLoaderFindsALibraryIsRootsAlone) {
    struct Shape {
        const char* what;
        const char* program;
        // Lays out the case's folder; `open` lets another user in.
        std::function<void(const fs::path& at, bool open)> lay;
        std::function<std::string(const fs::path& at)> refusal;
        // Refused however it is laid out: no way of the loader's that is followed here.
        bool alwaysRefused = false;
    };
    const auto userLib = [](const char* name) {
        return [name](const fs::path& at) { return quoted(at / name) + " is owned by user 65534, not by root"; };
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
        // The subfolders the loader searches below a folder first: in the root-alone layout the
        // library is there alone, so the run shows the loader takes it from there.
        {"a glibc-hwcaps subfolder of another user's", "loader_shape_runpath_lib",
         [](const fs::path& at, bool open) {
             folder(at / "lib", 0755);
             folder(at / "lib/glibc-hwcaps/x86-64-v2", 0755, open ? USER : 0, "libshapebase.so");
         },
         [](const fs::path& at) {
             return quoted(at / "lib/glibc-hwcaps/x86-64-v2") +
                    " is owned by user 65534, not by root (a folder of the search path of";
         }},
        {"a glibc-hwcaps folder others can write, its subfolders not there", "loader_shape_runpath_lib",
         [](const fs::path& at, bool open) {
             folder(at / "lib", 0755, 0, "libshapebase.so");
             folder(at / "lib/glibc-hwcaps", open ? 01777 : 0755);
         },
         [](const fs::path& at) {
             return quoted(at / "lib/glibc-hwcaps") + " is a folder writable by group or others, where " +
                    quoted(at / "lib/glibc-hwcaps/x86-64-v4") + " may be made";
         }},
        // The old hwcap subfolders (tls/, x86_64/, ...) are searched by the C library up to glibc
        // 2.36 (Debian 12's, which CI runs); glibc 2.37 and later search glibc-hwcaps/ alone. The
        // check counts them for any C library, but the root-alone runs of the next two rows, whose
        // library lies only there, pass only where the loader still searches them.
        {"an old hwcap subfolder (x86_64) that is sticky and others can write", "loader_shape_runpath_lib",
         [](const fs::path& at, bool open) {
             folder(at / "lib", 0755);
             folder(at / "lib/x86_64", open ? 01777 : 0755, 0, "libshapebase.so");
         },
         [](const fs::path& at) {
             return quoted(at / "lib/x86_64") + " is a folder writable by group or others (a folder of the search path of";
         }},
        {"another user's library two old hwcap subfolders down (tls/x86_64)", "loader_shape_runpath_lib",
         [](const fs::path& at, bool open) {
             folder(at / "lib", 0755);
             folder(at / "lib/tls/x86_64", 0755, 0, "libshapebase.so");
             own(at / "lib/tls/x86_64/libshapebase.so", open ? USER : 0);
         },
         userLib("lib/tls/x86_64/libshapebase.so")},
        // Each library in a folder of root's is judged itself.
        {"a search path folder of root's holding another user's library", "loader_shape_runpath_lib",
         [](const fs::path& at, bool open) {
             folder(at / "lib", 0755, 0, "libshapebase.so");
             own(at / "lib/libshapebase.so", open ? USER : 0);
         },
         userLib("lib/libshapebase.so")},
        {"a search path folder of root's holding a library its group can write", "loader_shape_runpath_lib",
         [](const fs::path& at, bool open) {
             folder(at / "lib", 0755, 0, "libshapebase.so");
             own(at / "lib/libshapebase.so", 0, open ? 0775 : 0755);
         },
         [](const fs::path& at) { return quoted(at / "lib/libshapebase.so") + " is writable by group or others"; }},
        // When the program's folder (its search path) is listed, only the library the program needs
        // is known: the one that library needs beside it is judged as a library there all the same.
        {"another user's library beside the program, needed only by the library found there", "loader_shape_beside",
         [](const fs::path& at, bool open) {
             fs::copy_file(shapes / "libshapeneedsbeside.so", at / "libshapeneedsbeside.so");
             fs::copy_file(shapes / "libshapeinner.so", at / "libshapeinner.so");
             own(at / "libshapeinner.so", open ? USER : 0);
         },
         userLib("libshapeinner.so")},
        {"a library named without a library's shape, another user's, in a folder already searched",
         "loader_shape_odd_name",
         [](const fs::path& at, bool open) {
             folder(at / "lib", 0755, 0, "libshapeneedsodd.so");
             fs::copy_file(shapes / "shapeodd.plugin", at / "lib/shapeodd.plugin");
             own(at / "lib/shapeodd.plugin", open ? USER : 0);
         },
         userLib("lib/shapeodd.plugin")},
        // The same name in a subfolder the loader searches first, listed only after the library that
        // needs it has been read.
        {"a library named without a library's shape, another user's, in a subfolder searched after its need is known",
         "loader_shape_odd_name",
         [](const fs::path& at, bool open) {
             folder(at / "lib", 0755, 0, "libshapeneedsodd.so");
             folder(at / "lib/glibc-hwcaps/x86-64-v2", 0755, 0, "shapeodd.plugin");
             own(at / "lib/glibc-hwcaps/x86-64-v2/shapeodd.plugin", open ? USER : 0);
         },
         userLib("lib/glibc-hwcaps/x86-64-v2/shapeodd.plugin")},
        {"\"${ORIGIN}\", the word in braces, naming a user's folder", "loader_shape_origin_braces",
         [](const fs::path& at, bool open) { folder(at / "user", 0755, open ? USER : 0, "libshapebase.so"); },
         [](const fs::path& at) {
             return quoted(at / "user") + " is owned by user 65534, not by root (a folder of the search path of";
         }},
        {"\"$ORIGIN_lib\", no word of the loader's: a folder of that name, another user's", "loader_shape_origin_word",
         [](const fs::path& at, bool open) { folder(at / "$ORIGIN_lib", 0755, open ? USER : 0, "libshapebase.so"); },
         [](const fs::path& at) {
             return quoted(at / "$ORIGIN_lib") + " is owned by user 65534, not by root (a folder of the search path of";
         }},
        {"a filter of root's whose library is another user's", "loader_shape_filter",
         [](const fs::path& at, bool open) {
             folder(at / "lib", 0755, 0, "libshapefilter.so");
             folder(at / "user", 0755, open ? USER : 0, "libshapefiltee.so");
         },
         [](const fs::path& at) {
             return quoted(at / "user") + " is owned by user 65534, not by root (the library \"user/libshapefiltee.so\" that " +
                    quoted(at / "lib/libshapefilter.so") + " filters through (DT_FILTER) by its path)";
         }},
        {"an auxiliary filter of root's whose library is another user's", "loader_shape_auxiliary",
         [](const fs::path& at, bool open) {
             folder(at / "lib", 0755, 0, "libshapeauxfilter.so");
             folder(at / "user", 0755, open ? USER : 0, "libshapefiltee.so");
         },
         [](const fs::path& at) {
             return quoted(at / "user") + " is owned by user 65534, not by root (the library \"user/libshapefiltee.so\" that " +
                    quoted(at / "lib/libshapeauxfilter.so") + " filters through (DT_AUXILIARY) by its path)";
         }},
        {"an interpreter in another user's folder", "loader_shape_interp",
         [](const fs::path& at, bool open) {
             folder(at / "lib", 0755, 0, "libshapebase.so");
             folder(at / "interp", 0755, open ? USER : 0);
             fs::copy_file(ownInterpreter(), at / "interp/ld.so");
         },
         [](const fs::path& at) {
             return quoted(at / "interp") + " is owned by user 65534, not by root (the program interpreter \"interp/ld.so\" of " +
                    quoted(at / "loader_shape_interp") + ")";
         }},
        {"audit libraries named by the program (DT_AUDIT)", "loader_shape_audit",
         [](const fs::path& at, bool) { folder(at / "lib", 0755, 0, "libshapebase.so"); },
         [](const fs::path& at) {
             return quoted(at / "loader_shape_audit") + " is refused: it names audit libraries (DT_AUDIT)";
         },
         true},
        {"audit libraries named for the program's libraries (DT_DEPAUDIT)", "loader_shape_depaudit",
         [](const fs::path& at, bool) { folder(at / "lib", 0755, 0, "libshapebase.so"); },
         [](const fs::path& at) {
             return quoted(at / "loader_shape_depaudit") + " is refused: it names audit libraries (DT_DEPAUDIT)";
         },
         true},
    };
    // The absolute row's folder is fixed (its library's name holds the path): this case alone lays it
    // out and removes it, so that the cases run side by side.
    struct RemoveAbs {
        ~RemoveAbs() { fs::remove_all(shapes / "abs"); }
    } removeAbs;
    int n = 0;
    for (const Shape& shape : shapesTable) {
        for (const bool open : {true, false}) {
            if (!open && shape.alwaysRefused) continue;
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

// The headers of a copy of a 64-bit shape program, changed by `change` and written back.
void changeHeaders(const fs::path& file, const std::function<void(std::vector<Elf64_Phdr>&, const std::string&)>& change) {
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Elf64_Ehdr eh{};
    ASSERT_GE(bytes.size(), sizeof eh);
    std::memcpy(&eh, bytes.data(), sizeof eh);
    ASSERT_EQ(eh.e_ident[EI_CLASS], ELFCLASS64);
    std::vector<Elf64_Phdr> headers(eh.e_phnum);
    ASSERT_LE(eh.e_phoff + headers.size() * sizeof(Elf64_Phdr), bytes.size());
    std::memcpy(headers.data(), bytes.data() + eh.e_phoff, headers.size() * sizeof(Elf64_Phdr));
    change(headers, bytes);
    std::memcpy(bytes.data() + eh.e_phoff, headers.data(), headers.size() * sizeof(Elf64_Phdr));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

Elf64_Phdr* header(std::vector<Elf64_Phdr>& headers, uint32_t type) {
    for (Elf64_Phdr& h : headers)
        if (h.p_type == type) return &h;
    return nullptr;
}

// Headers the kernel or the loader read otherwise than their plain reading: the first of two
// interpreters is the one started; the loader reads the dynamic entries where a load segment puts
// them, up to DT_NULL, whatever the section's own sizes and offset say. Each program still runs,
// its library found through the search path that the headers hide from a plain reading (a folder
// others can write), so each such file is refused.
TEST_F(LoaderShapes, HeadersReadOtherwiseByTheKernelOrTheLoaderAreRefused) {
    struct Shape {
        const char* what;
        const char* program;
        std::function<void(const fs::path& at)> lay;
        std::function<void(std::vector<Elf64_Phdr>&, const std::string& bytes)> change;
        const char* refusal;
    };
    const auto openFolder = [](const fs::path& at) { folder(at / "open", 01777, 0, "libshapebase.so"); };
    const Shape shapesTable[] = {
        // The first names an interpreter in another user's folder, the second one of root's.
        {"a second interpreter after the first", "loader_shape_interp",
         [](const fs::path& at) {
             folder(at / "lib", 0755, 0, "libshapebase.so");
             folder(at / "interp", 0755, USER);
             fs::copy_file(ownInterpreter(), at / "interp/ld.so");
             fs::copy_file(ownInterpreter(), at / "ld.so");
         },
         [](std::vector<Elf64_Phdr>& headers, const std::string&) {
             Elf64_Phdr* first = header(headers, PT_INTERP);
             Elf64_Phdr* second = header(headers, PT_GNU_STACK);
             ASSERT_TRUE(first != nullptr && second != nullptr && second > first);
             // "interp/ld.so" read from its seventh byte: "ld.so".
             *second = *first;
             second->p_offset += 7;
             second->p_filesz -= 7;
         },
         "is refused: it names more than one program interpreter (PT_INTERP)"},
        {"a dynamic section of no file size, its memory size kept", "loader_shape_runpath_open", openFolder,
         [](std::vector<Elf64_Phdr>& headers, const std::string&) { header(headers, PT_DYNAMIC)->p_filesz = 0; },
         "is refused: its dynamic section is larger in memory than in the file"},
        {"a dynamic section of no size at all", "loader_shape_runpath_open", openFolder,
         [](std::vector<Elf64_Phdr>& headers, const std::string&) {
             header(headers, PT_DYNAMIC)->p_filesz = 0;
             header(headers, PT_DYNAMIC)->p_memsz = 0;
         },
         "is refused: its dynamic section does not end (DT_NULL) within the file's bytes"},
        // Its offset moved to zeros (no entry but DT_NULL) while its address still loads the entries.
        {"a dynamic section whose offset is not where its address loads from", "loader_shape_runpath_open", openFolder,
         [](std::vector<Elf64_Phdr>& headers, const std::string& bytes) {
             Elf64_Phdr* dynamic = header(headers, PT_DYNAMIC);
             const std::string zeros(sizeof(Elf64_Dyn), '\0');
             for (std::size_t at = 4096; at + dynamic->p_filesz <= bytes.size(); at += 8)
                 if (bytes.compare(at, zeros.size(), zeros) == 0) {
                     dynamic->p_offset = at;
                     return;
                 }
             FAIL() << "no zeros to point at";
         },
         "is refused: its dynamic section is not loaded from the file's bytes that hold it"},
    };
    int n = 0;
    for (const Shape& shape : shapesTable) {
        SCOPED_TRACE(shape.what);
        const fs::path at = dir / std::to_string(n++);
        folder(at, 0755);
        shape.lay(at);
        const fs::path program = at / shape.program;
        fs::copy_file(shapes / shape.program, program);
        changeHeaders(program, shape.change);
        EXPECT_EQ(runIn(at, program), 0);
        const vntr::base::TrustVerdict verdict = vntr::base::checkLoaderFolders(program, {}, at, 0);
        EXPECT_FALSE(verdict.trusted);
        EXPECT_NE(verdict.reason.find(quoted(program) + " " + shape.refusal), std::string::npos) << verdict.reason;
    }
}

}  // namespace
