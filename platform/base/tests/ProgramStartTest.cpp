// What runs when root starts a file: a script through the interpreters its first line names, env's
// program found in PATH, each with its loader's folders. The cases lay out scripts and copies of the
// system's shell in a private folder and give parts to another user, which needs root.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/ProgramStart.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t START_USER = 65534;

class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override {
        // The rest needs root: lchown to START_USER and back to root is refused to other users,
        // and the cases judge what root would start.
        if (::geteuid() != 0) GTEST_SKIP() << "the check guards root's rights";
        // mkdtemp overwrites the trailing six X characters of this buffer in place, so the
        // template must end with exactly "XXXXXX" and tmpl holds the created name afterwards.
        std::string tmpl = (fs::temp_directory_path() / "vntr-start-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // canonical strips any links on the way to the temporary folder, so the paths the cases
        // build and compare against fault texts are the ones the check reports; mkdtemp makes the
        // folder 0700, and the next line opens it to 0755.
        top = fs::canonical(tmpl);
        ::chmod(top.c_str(), 0755);
    }
    void TearDown() override {
        // top stays empty when SetUp skipped or failed before setting it, so nothing is removed
        // then.
        if (!top.empty()) fs::remove_all(top);
    }

    // ASSERT here leaves only this helper, not the test, on failure; lchown changes a link itself
    // rather than its target, and the group is always set to 0.
    static void own(const fs::path& p, mode_t mode, uid_t owner) {
        ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
        ASSERT_EQ(::lchown(p.c_str(), owner, 0), 0) << p;
    }
    // create_directories does not fail on an existing folder, so calling this again on one only
    // resets its mode and owner.
    static void folder(const fs::path& f, mode_t mode = 0755, uid_t owner = 0) {
        fs::create_directories(f);
        own(f, mode, owner);
    }
    // A script whose first line is `line` (a line feed added).
    static void script(const fs::path& f, const std::string& line, uid_t owner = 0) {
        // The temporary stream is flushed and closed at the end of this statement, before own sets
        // the mode; the body "exit 0" follows the first line.
        std::ofstream(f) << line << "\nexit 0\n";
        own(f, 0755, owner);
    }
    // A copy of the system's shell, an ELF program whose loader takes only the system's libraries.
    static void shell(const fs::path& f, uid_t owner = 0) {
        // canonical follows /bin/sh to the real program, so the copy is an ELF file and not a
        // link; copy_file throws if f already exists, so each case must name new files.
        fs::copy_file(fs::canonical("/bin/sh"), f);
        own(f, 0755, owner);
    }

    // The fixture's canonical folder; every case lays its own tree in a numbered folder below it.
    fs::path top;
};

// The fault texts quote each path in double quotes; wrapping one here lets the expected text match
// it exactly.
std::string startQuoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// Each program the start runs must be root's alone: the laid-out tree's target is judged with the
// case's PATH, in the tree's "work" folder; a fault names the file and how it is reached.
TEST_F(ProgramStart, EveryProgramAScriptRunsThroughIsRootsAlone) {
    struct Case {
        const char* what;
        // Lays out the tree below `at` (with bin/, users/ of another user's and work/ already there)
        // and writes the target at/work/target.
        std::function<void(const fs::path& at)> lay;
        // Gives the PATH the check is run with, which decides where env looks for its program.
        std::function<std::string(const fs::path& at)> path;  // PATH
        // Gives a part of the reason the check must report, matched as a substring, so several
        // texts stop mid-sentence where further "(the ...)" context follows.
        std::function<std::string(const fs::path& at)> fault;  // nullptr: started
    };
    // The default PATH holds only the tree's own bin folder.
    const auto binPath = [](const fs::path& at) { return (at / "bin").string(); };
    const auto target = [](const fs::path& at) { return at / "work/target"; };
    const Case cases[] = {
        {"an interpreter of root's, with an argument",
         [&](const fs::path& at) {
             shell(at / "bin/sh");
             // Blanks and a tab between "#!" and the interpreter are expected to be skipped, and
             // "-e -x" kept as its argument without affecting the verdict.
             script(target(at), "#! \t" + (at / "bin/sh").string() + " -e -x");
         },
         binPath, nullptr},
        {"an interpreter of another user's",
         [&](const fs::path& at) {
             shell(at / "bin/sh", START_USER);
             script(target(at), "#!" + (at / "bin/sh").string());
         },
         binPath,
         [](const fs::path& at) {
             return startQuoted(at / "bin/sh") + " is owned by user 65534, not by root (the interpreter " + startQuoted(at / "bin/sh") +
                    " of " + startQuoted(at / "work/target") + ")";
         }},
        {"an interpreter of root's in another user's folder",
         [&](const fs::path& at) {
             // The shell itself is root's; only its folder users/ belongs to START_USER, so the
             // fault names the folder, not the file.
             shell(at / "users/sh");
             script(target(at), "#!" + (at / "users/sh").string() + " -e");
         },
         binPath, [](const fs::path& at) { return startQuoted(at / "users") + " is owned by user 65534, not by root"; }},
        {"an interpreter named against the working folder, in another user's folder",
         [&](const fs::path& at) {
             folder(at / "work/sub", 0755, START_USER);
             shell(at / "work/sub/sh");
             // "sub/sh" has no leading slash, so it is resolved against the working folder at/work
             // passed to the check, reaching the other user's folder work/sub.
             script(target(at), "#!sub/sh");
         },
         binPath,
         [](const fs::path& at) {
             return startQuoted(at / "work/sub") + " is owned by user 65534, not by root (the interpreter \"sub/sh\" of";
         }},
        // The interpreter's own loader: its search path names a folder others can write.
        {"an interpreter whose loader searches a folder others can write",
         [&](const fs::path& at) {
             // The fault text expects bin/open to be reached through the copied file's own search
             // path.
             fs::copy_file(fs::path(VNTR_LOADER_SHAPES) / "loader_shape_runpath_open", at / "bin/interp");
             // Mode 01777 lets anyone write the folder; the sticky bit does not make it
             // acceptable, as the expected fault shows.
             folder(at / "bin/open", 01777);
             script(target(at), "#!" + (at / "bin/interp").string());
         },
         binPath,
         [](const fs::path& at) {
             return startQuoted(at / "bin/open") + " is a folder writable by group or others (a folder of the search path of " +
                    startQuoted(at / "bin/interp") + ") (the interpreter";
         }},
        {"an interpreter that is another user's script",
         [&](const fs::path& at) {
             shell(at / "bin/sh");
             // The wrapper is an interpreter in its own right, so its owner is judged even though
             // the shell it names is root's.
             script(at / "bin/wrap", "#!" + (at / "bin/sh").string(), START_USER);
             script(target(at), "#!" + (at / "bin/wrap").string());
         },
         binPath,
         [](const fs::path& at) {
             return startQuoted(at / "bin/wrap") + " is owned by user 65534, not by root (the interpreter " +
                    startQuoted(at / "bin/wrap") + " of " + startQuoted(at / "work/target") + ")";
         }},
        {"an interpreter that is a script whose interpreter is another user's",
         [&](const fs::path& at) {
             shell(at / "bin/sh", START_USER);
             script(at / "bin/wrap", "#!" + (at / "bin/sh").string());
             script(target(at), "#!" + (at / "bin/wrap").string());
         },
         binPath,
         [](const fs::path& at) {
             // Contexts nest innermost first: the fault on bin/sh is placed in bin/wrap's context,
             // then in the target's.
             return startQuoted(at / "bin/sh") + " is owned by user 65534, not by root (the interpreter " +
                    startQuoted(at / "bin/sh") + " of " + startQuoted(at / "bin/wrap") + ") (the interpreter";
         }},
        // The kernel goes through five scripts for one start: the target and four interpreters.
        {"five scripts, the kernel's most",
         [&](const fs::path& at) {
             shell(at / "bin/sh");
             fs::path interpreter = at / "bin/sh";
             // Builds s1 naming sh, s2 naming s1, up to s4; the target then names s4, so the chain
             // target, s4, s3, s2, s1 holds five scripts before the shell.
             for (int i = 1; i <= 4; ++i) {
                 script(at / ("bin/s" + std::to_string(i)), "#!" + interpreter.string());
                 interpreter = at / ("bin/s" + std::to_string(i));
             }
             script(target(at), "#!" + interpreter.string());
         },
         binPath, nullptr},
        {"six scripts",
         [&](const fs::path& at) {
             shell(at / "bin/sh");
             fs::path interpreter = at / "bin/sh";
             // With s1 to s5 the chain from the target holds six scripts, and s1, the sixth, is
             // the one refused.
             for (int i = 1; i <= 5; ++i) {
                 script(at / ("bin/s" + std::to_string(i)), "#!" + interpreter.string());
                 interpreter = at / ("bin/s" + std::to_string(i));
             }
             script(target(at), "#!" + interpreter.string());
         },
         binPath,
         [](const fs::path& at) {
             return startQuoted(at / "bin/s1") + " is refused: it is a script beyond the 5 the kernel goes through for one start";
         }},
        {"a script that names itself", [&](const fs::path& at) { script(target(at), "#!" + target(at).string()); }, binPath,
         [](const fs::path& at) { return startQuoted(at / "work/target") + " is refused: it is a script beyond the 5"; }},
        {"neither an ELF program nor a script", [&](const fs::path& at) { script(target(at), "echo no line"); }, binPath,
         [](const fs::path& at) { return startQuoted(at / "work/target") + " is refused: it is neither an ELF program nor a script"; }},
        // Without a line feed the kernel starts nothing whose name it read only in part.
        {"an interpreter's name longer than the kernel reads",
         [&](const fs::path& at) { script(target(at), "#!/" + std::string(300, 'x')); }, binPath,
         [](const fs::path& at) {
             // A 300-character name with no line feed within what the kernel reads leaves the name
             // cut off, so the target is refused.
             return startQuoted(at / "work/target") + " is refused: its first line names no interpreter the kernel would start";
         }},
        // env runs the program its argument names, found in PATH as env finds it.
        {"env's program in PATH, blanks around it",
         [&](const fs::path& at) {
             shell(at / "bin/tool");
             // Blanks and tabs on both sides of "tool" are expected to be ignored; bin/tool is
             // found through the default PATH.
             script(target(at), "#!/usr/bin/env \t tool \t");
         },
         binPath, nullptr},
        {"env's program after a folder of PATH others can write",
         [&](const fs::path& at) {
             // The open folder comes first in PATH and holds no tool, yet anyone could put one
             // there before bin/tool is reached, so the target is refused.
             folder(at / "open", 01777);
             shell(at / "bin/tool");
             script(target(at), "#!/usr/bin/env tool");
         },
         [](const fs::path& at) { return (at / "open").string() + ":" + (at / "bin").string(); },
         [](const fs::path& at) {
             return startQuoted(at / "open") + " is a folder writable by group or others (a folder of PATH where env looks for \"tool\")";
         }},
        {"env's program in an empty entry of PATH, the working folder of another user's",
         [&](const fs::path& at) {
             // The working folder is handed to START_USER, while the tool inside stays root's.
             own(at / "work", 0755, START_USER);
             shell(at / "work/tool");
             // The tool lies only in work, not in bin or /usr/bin; the empty entry between the two
             // colons of this case's PATH stands for the working folder, which is how env finds
             // it.
             script(target(at), "#!/usr/bin/env tool");
         },
         [](const fs::path& at) { return (at / "bin").string() + "::/usr/bin"; },
         [](const fs::path& at) { return startQuoted(at / "work") + " is owned by user 65534, not by root"; }},
        {"env's program, another user's",
         [&](const fs::path& at) {
             shell(at / "bin/tool", START_USER);
             script(target(at), "#!/usr/bin/env tool");
         },
         binPath,
         [](const fs::path& at) {
             return startQuoted(at / "bin/tool") + " is owned by user 65534, not by root (the program \"tool\" that env runs for " +
                    startQuoted(at / "work/target") + ")";
         }},
        // A script is started by its interpreter, which is root's here: only the script's own owner
        // tells it apart.
        {"env's program, another user's script",
         [&](const fs::path& at) {
             // The script's interpreter /bin/sh is the system's own; only the script's owner marks
             // it as another user's.
             script(at / "bin/tool", "#!/bin/sh", START_USER);
             script(target(at), "#!/usr/bin/env tool");
         },
         binPath,
         [](const fs::path& at) {
             return startQuoted(at / "bin/tool") + " is owned by user 65534, not by root (the program \"tool\" that env runs for " +
                    startQuoted(at / "work/target") + ")";
         }},
        {"env's program, a script whose interpreter is another user's",
         [&](const fs::path& at) {
             shell(at / "bin/sh", START_USER);
             script(at / "bin/tool", "#!" + (at / "bin/sh").string());
             script(target(at), "#!/usr/bin/env tool");
         },
         binPath,
         [](const fs::path& at) {
             // The chain reads: bin/sh in bin/tool's context, inside the context of env's program.
             return startQuoted(at / "bin/sh") + " is owned by user 65534, not by root (the interpreter " +
                    startQuoted(at / "bin/sh") + " of " + startQuoted(at / "bin/tool") + ") (the program \"tool\" that env runs";
         }},
        {"env's program named against the working folder, in another user's folder",
         [&](const fs::path& at) {
             folder(at / "work/sub", 0755, START_USER);
             shell(at / "work/sub/tool");
             // A name holding a slash is not looked up in PATH but taken against the working
             // folder, leading into START_USER's work/sub.
             script(target(at), "#!/usr/bin/env sub/tool");
         },
         binPath, [](const fs::path& at) { return startQuoted(at / "work/sub") + " is owned by user 65534, not by root"; }},
        // Called env through a link of another name: the file it leads to is env.
        {"env under another name, its program another user's",
         [&](const fs::path& at) {
             // The link bin/run leads to /usr/bin/env, so the target is judged as an env script
             // and its argument "tool" as env's program.
             fs::create_symlink("/usr/bin/env", at / "bin/run");
             shell(at / "bin/tool", START_USER);
             script(target(at), "#!" + (at / "bin/run").string() + " tool");
         },
         binPath, [](const fs::path& at) { return startQuoted(at / "bin/tool") + " is owned by user 65534, not by root"; }},
        {"env's program, the script itself again",
         [&](const fs::path& at) { script(target(at), "#!/usr/bin/env target"); },
         [](const fs::path& at) { return (at / "work").string(); }, nullptr},
        {"env given an option", [&](const fs::path& at) { script(target(at), "#!/usr/bin/env -S sh -e"); }, binPath,
         [](const fs::path& at) {
             // Any option to env, here -S, is expected to be refused rather than interpreted.
             return startQuoted(at / "work/target") + " is refused: its interpreter env is given \"-S sh -e\", which env does not take";
         }},
        {"env given a variable", [&](const fs::path& at) { script(target(at), "#!/usr/bin/env LD_PRELOAD=/tmp/x.so"); },
         binPath, [](const fs::path&) { return "env is given \"LD_PRELOAD=/tmp/x.so\", which env does not take"; }},
        {"env's program in no folder of PATH", [&](const fs::path& at) { script(target(at), "#!/usr/bin/env tool"); },
         binPath,
         [](const fs::path& at) {
             // A program found in no PATH folder is a fault, not a trusted start.
             return "\"tool\", the program env is to run for " + startQuoted(at / "work/target") + ", is in no folder of PATH";
         }},
    };
    // Each case gets its own numbered folder below top, so no two cases share files.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path at = top / std::to_string(n++);
        // Every case starts from the same base: bin/ and work/ root's with mode 0755, and users/
        // START_USER's.
        folder(at / "bin");
        folder(at / "users", 0755, START_USER);
        folder(at / "work");
        // lay runs after the base folders exist, so it can copy files into them or change their
        // owners.
        c.lay(at);
        const vntr::base::TrustVerdict v =
            vntr::base::checkProgramStart(target(at).string(), (at / "work").string(), c.path(at), 0);
        if (c.fault == nullptr) {
            // On an unexpected refusal, the reason is printed to show which part was judged.
            EXPECT_TRUE(v.trusted) << v.reason;
        } else {
            EXPECT_FALSE(v.trusted);
            // Only a substring is required, so the reason may carry more context before or after
            // the expected text.
            EXPECT_NE(v.reason.find(c.fault(at)), std::string::npos) << v.reason;
        }
    }
}

}  // namespace
