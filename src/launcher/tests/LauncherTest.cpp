// The built snaplaunch against store fixtures and a stub "vntr5j" that records what it was given.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "LauncherRun.h"

using namespace launchertest;
using vntrtest::readFile;
using vntrtest::TempDir;
using vntrtest::writeFile;

namespace {

// The message printed when the store yields no installation folder; the cases that end with code 1
// expect it, as does the refused-store test.
const std::string NO_DIR = "Error: Unable to get the Vantrel Snapshot Installation Directory";

// A folder with blanks in its name holding a stub "vntr5j" that records its argument vector (one
// per line), its working folder and CLASSPATH into `record`, then runs `tail` (by default: exit 3).
fs::path stubFolder(const TempDir& work, const std::string& tail = "exit 3\n") {
    // The blanks in the folder name check that the launcher hands the path on whole, both when
    // starting the program and when entering its folder.
    fs::path dir = work / "snap folder with blanks";
    fs::create_directories(dir);
    // 0755 gives a folder only its owner can write, so the run-as-root checks accept it; single
    // cases loosen this mode or change the owner.
    fs::permissions(dir, fs::perms(0755));
    // The record files go into the work folder, not the stub's folder, so a test can read them
    // after the stub has run or after it was never started.
    std::string rec = work.path().string();
    // The script empties args first and writes $0 and each argument on its own line, so "a b"
    // shows up as one line only if it arrived as one argument. pwd -P records the resolved folder,
    // fds records the targets of the descriptors open in the stub, and ${CLASSPATH+set} tells an
    // unset CLASSPATH from an empty one.
    writeFile(dir / "vntr5j", "#!/bin/sh\n"
                              "rec='" + rec + "'\n"
                              ": > \"$rec/args\"\n"
                              "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\" >> \"$rec/args\"; done\n"
                              "pwd -P > \"$rec/cwd\"\n"
                              "for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$rec/fds\"\n"
                              "if [ \"${CLASSPATH+set}\" = set ]; then printf 'set:%s' \"$CLASSPATH\"; "
                              "else printf unset; fi > \"$rec/classpath\"\n" + tail);
    // The stub must be executable to be started; the "vntr5j not executable" case puts it back to
    // 0644.
    fs::permissions(dir / "vntr5j", fs::perms(0755));
    return dir;
}

}  // namespace

TEST(Launcher, StartsTheStubWithTheArgumentsWholeInItsFolderAndPassesItsCodeOn) {
    struct Case {
        std::optional<std::string> classPath;
        std::string seen;
    };
    // An undefined CLASSPATH stays undefined, while an empty one and a given one both reach the
    // stub as ".;", so the launcher sets its own value whenever one was defined.
    const std::vector<Case> cases = {{std::nullopt, "unset"}, {"", "set:.;"}, {"/opt/lib/x.jar", "set:.;"}};
    for (const Case& c : cases) {
        TempDir work;
        fs::path dir = stubFolder(work);
        // The store names the stub's folder, and "a b" is the argument that would split if the
        // launcher rebuilt the command line as text.
        Outcome out = launch(work, store(text("profilerPath", dir.string())), {"-x", "1", "a b"}, c.classPath);
        SCOPED_TRACE(c.seen);
        // 3 is the stub's default tail, so this code shows the child's exit code passed through as
        // the launcher's own.
        EXPECT_EQ(out.code, 3) << out.err;
        std::vector<std::string> args = vntrtest::readLines(work / "args");
        // The stub sees its own path as the first argument, then the two definitions launch() put
        // first, then the given arguments unchanged and in order.
        std::vector<std::string> expected = {(dir / "vntr5j").string(),
                                             "-Dvntrinc.registry.store=" + (work / "registry.xml").string(),
                                             "-Dvntrinc.log.output=" + (work / "logs").string(),
                                             "-x", "1", "a b"};
        EXPECT_EQ(args, expected);
        // The working folder is the stub's folder; it is compared canonically because pwd -P
        // resolves links.
        EXPECT_EQ(readFile(work / "cwd"), fs::canonical(dir).string() + "\n");
        EXPECT_EQ(readFile(work / "classpath"), c.seen);
        // A run that starts the stub writes nothing to standard error.
        EXPECT_EQ(out.err, "");
        // None of the launcher's descriptors (its log, the store it read, one it inherited) is handed on.
        const std::vector<std::string> fds = vntrtest::readLines(work / "fds");
        // At least the three standard streams must be listed; otherwise an empty record would pass
        // the loop below without checking anything.
        EXPECT_GE(fds.size(), 3u);
        for (const std::string& fd : fds) {
            EXPECT_EQ(fd.find("vantrel.log"), std::string::npos) << fd;
            EXPECT_EQ(fd.find("registry.xml"), std::string::npos) << fd;
            EXPECT_EQ(fd.find("inherited.txt"), std::string::npos) << fd;
        }
    }
}

// Each case breaks the store or the stub folder in one way. The reason must appear both on
// standard error and in the log, and on any refusal the stub must not start.
TEST(Launcher, RefusesWhatItCannotFindOrStartWithTheReason) {
    struct Case {
        std::string name;
        // Builds the store in the work folder; the stub folder exists beside it.
        std::function<std::string(const TempDir&, const fs::path&)> storeText;
        std::function<void(const fs::path&)> prepare;
        int code;
        std::string says;
    };
    // Used for the cases whose fault is in the store alone, which leave the stub folder as
    // stubFolder made it.
    auto nothing = [](const fs::path&) {};
    const std::vector<Case> cases = {
        {"name in capitals", [](auto&, auto& d) { return store(text("PROFILERPATH", d.string())); }, nothing, 3, ""},
        {"beyond the first 10,000 values",
         [](auto&, auto& d) {
             std::string values;
             // 10,000 filler values put profilerPath at position 10,001, past the values the
             // launcher reads, so the folder is not found.
             for (int i = 0; i < 10000; ++i) values += text("v" + std::to_string(i), "x");
             return store(values + text("profilerPath", d.string()));
         },
         nothing, 1, NO_DIR},
        {"the last of the first 10,000 values",
         [](auto&, auto& d) {
             std::string values;
             // With 9,999 fillers profilerPath is value 10,000 and is still found; together with
             // the case above this fixes the limit exactly.
             for (int i = 0; i < 9999; ++i) values += text("v" + std::to_string(i), "x");
             return store(values + text("profilerPath", d.string()));
         },
         nothing, 3, ""},
        {"not a text", [](auto&, auto&) { return store("    <integer name=\"profilerPath\" value=\"7\" />\n"); },
         nothing, 1, NO_DIR},
        {"missing key",
         [](auto&, auto& d) { return store(text("profilerPath", d.string()), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Other"); },
         nothing, 1, NO_DIR},
        {"missing value", [](auto&, auto& d) { return store(text("installPath", d.string())); }, nothing, 1, NO_DIR},
        {"empty text", [](auto&, auto&) { return store(text("profilerPath", "")); }, nothing, 1, NO_DIR},
        {"empty store", [](auto&, auto&) { return std::string(); }, nothing, 1, NO_DIR},
        {"malformed store", [](auto&, auto&) { return std::string("<registry"); }, nothing, 1, "is malformed"},
        {"no vntr5j", [](auto&, auto& d) { return store(text("profilerPath", d.string())); },
         [](const fs::path& d) { fs::remove(d / "vntr5j"); }, 2, "holds no vntr5j"},
        {"vntr5j not executable", [](auto&, auto& d) { return store(text("profilerPath", d.string())); },
         [](const fs::path& d) { fs::permissions(d / "vntr5j", fs::perms(0644)); }, 2, "vntr5j is not executable"},
        {"vntr5j a folder", [](auto&, auto& d) { return store(text("profilerPath", d.string())); },
         [](const fs::path& d) {
             // The file is replaced by a folder of the same name, so the name exists but does not
             // resolve to a regular file.
             fs::remove(d / "vntr5j");
             fs::create_directory(d / "vntr5j");
         },
         2, "does not resolve to a regular file"},
        {"relative folder", [](auto&, auto&) { return store(text("profilerPath", "snap folder with blanks")); },
         nothing, 2, "is not an absolute path"},
        {"missing folder", [](auto&, auto& d) { return store(text("profilerPath", d.string() + "/gone")); }, nothing,
         2, "cannot be examined"},
        {"killed by a signal", [](auto&, auto& d) { return store(text("profilerPath", d.string())); },
         [](const fs::path& d) {
             std::string s = readFile(d / "vntr5j");
             // The final "exit 3" becomes a self-kill, so the stub still records its start and
             // then dies by SIGKILL; the launcher reports the signal and is expected to end with
             // 3.
             writeFile(d / "vntr5j", s.substr(0, s.rfind("exit 3")) + "kill -KILL $$\n");
         },
         3, "was ended by signal 9 (SIGKILL)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        fs::path dir = stubFolder(work);
        // The folder is changed before the store is built and the launcher runs, so the launcher
        // sees the broken state.
        c.prepare(dir);
        Outcome out = launch(work, c.storeText(work, dir), {"-r"});
        EXPECT_EQ(out.code, c.code) << out.err;
        // An empty expected message marks the cases that succeed; these must also stay silent on
        // standard error.
        if (c.says.empty()) {
            EXPECT_EQ(out.err, "");
        } else {
            EXPECT_NE(out.err.find(c.says), std::string::npos) << out.err;
            EXPECT_NE(out.log.find(c.says), std::string::npos) << out.log;
        }
        // Only code 3 means the stub ran (or ran and was killed); for every other code the args
        // record, which only the stub writes, must be absent.
        if (c.code != 3) {
            EXPECT_FALSE(fs::exists(work / "args")) << "the stub was started";
        }
    }
}

// Each case makes one path the launcher would run as root changeable by someone other than root.
// The launcher must refuse with 2 and name that path, and must not start the stub. Two starts that
// should pass follow the loop.
TEST(Launcher, RunAsRootStartsOnlyWhatRootAloneCanChange) {
    // chown to another user and the root-only checks need an effective user id of 0.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    struct Case {
        std::string name;
        std::function<void(const fs::path&, const TempDir&)> prepare;
        std::string says;
    };
    // Moves the stub to `to` (made 0755 with its folders) and leaves vntr5j a link to it.
    auto linkTo = [](const fs::path& d, const fs::path& to) {
        // The target's folders are made 0755 so that only the single change a case makes breaks
        // the rules.
        fs::create_directories(to.parent_path());
        fs::permissions(to.parent_path(), fs::perms(0755));
        fs::rename(d / "vntr5j", to);
        // vntr5j in the stub folder becomes a link, so both the link and its target, with the
        // target's folders, are examined.
        fs::create_symlink(to, d / "vntr5j");
    };
    // The stub's first line names `interpreter`, a copy of the system's shell at `copy` (when given),
    // of `owner`.
    auto interpreter = [](const fs::path& d, const std::string& interpreter, const fs::path& copy, uid_t owner) {
        std::string s = readFile(d / "vntr5j");
        // Only the first line is replaced; the text from the first newline on is the same
        // recording script.
        writeFile(d / "vntr5j", "#!" + interpreter + s.substr(s.find('\n')));
        // An empty copy path only rewrites the interpreter line, as for "/usr/bin/env sh", which
        // names existing system programs.
        if (copy.empty()) return;
        fs::create_directories(copy.parent_path());
        fs::copy_file(fs::canonical("/bin/sh"), copy);
        // The copy gets the given owner and group 0, so a case can make just the interpreter's
        // owner wrong.
        ASSERT_EQ(::chown(copy.c_str(), owner, 0), 0);
    };
    const std::vector<Case> cases = {
        {"folder writable by others", [](auto& d, auto&) { fs::permissions(d, fs::perms(0757)); },
         "blanks\" is a folder writable by group or others"},
        {"folder writable by group", [](auto& d, auto&) { fs::permissions(d, fs::perms(0775)); },
         "blanks\" is a folder writable by group or others"},
        {"folder of another user", [](auto& d, auto&) { ASSERT_EQ(::chown(d.c_str(), 1234, 0), 0); },
         "blanks\" is owned by user 1234, not by root"},
        {"vntr5j writable by others", [](auto& d, auto&) { fs::permissions(d / "vntr5j", fs::perms(0757)); },
         "vntr5j\" is writable by group or others"},
        {"vntr5j of another user", [](auto& d, auto&) { ASSERT_EQ(::chown((d / "vntr5j").c_str(), 1234, 0), 0); },
         "vntr5j\" is owned by user 1234, not by root"},
        {"vntr5j a link of another user",
         [&](auto& d, auto& work) {
             linkTo(d, work / "inst/real");
             // lchown changes the owner of the link itself, not of its target, so the launcher is
             // shown to check the link's own owner.
             ASSERT_EQ(::lchown((d / "vntr5j").c_str(), 1234, 0), 0);
         },
         "vntr5j\" is owned by user 1234, not by root"},
        {"vntr5j links to a file others can write",
         [&](auto& d, auto& work) {
             linkTo(d, work / "inst/real");
             fs::permissions(work / "inst/real", fs::perms(0777));
         },
         "real\" is writable by group or others"},
        {"vntr5j links to a file of another user",
         [&](auto& d, auto& work) {
             linkTo(d, work / "inst/real");
             ASSERT_EQ(::chown((work / "inst/real").c_str(), 1234, 0), 0);
         },
         "inst/real\" is owned by user 1234, not by root"},
        // A copy of the installation in a folder anyone can write, behind a link in a folder of root's.
        {"vntr5j links into a folder others can write",
         [&](auto& d, auto& work) {
             linkTo(d, work / "open/inst/real");
             // The target and its folder inst stay root's with mode 0755; only the folder above is
             // open, so every folder on the way to the target is checked.
             fs::permissions(work / "open", fs::perms(0777));
         },
         "open\" is a folder writable by group or others"},
        {"vntr5j links into a folder of another user",
         [&](auto& d, auto& work) {
             linkTo(d, work / "inst/real");
             ASSERT_EQ(::chown((work / "inst").c_str(), 1234, 0), 0);
         },
         "inst\" is owned by user 1234, not by root"},
        {"a library beside the target others can write",
         [&](auto& d, auto& work) {
             linkTo(d, work / "inst/real");
             writeFile(work / "inst/libPelgraBind.so", "planted");
             // Files named like shared libraries beside the target are checked too, since the
             // loader can pick them up from the program's folder.
             fs::permissions(work / "inst/libPelgraBind.so", fs::perms(0666));
         },
         "libPelgraBind.so\" is writable by group or others"},
        {"a versioned library beside the target of another user",
         [&](auto& d, auto& work) {
             linkTo(d, work / "inst/real");
             writeFile(work / "inst/libassimp.so.5", "planted");
             // A library with a version suffix after .so is matched as well.
             ASSERT_EQ(::chown((work / "inst/libassimp.so.5").c_str(), 1234, 0), 0);
         },
         "libassimp.so.5\" is owned by user 1234, not by root"},
        // The loader searches tls/ below the program's folder before the folder itself.
        {"a program target beside a tls folder others can write",
         [&](auto& d, auto& work) {
             linkTo(d, work / "inst/real");
             // The real program is copied over the target so that it is a loaded program and not a
             // script; the tls check concerns a program target.
             fs::copy_file(vntrtest::installTree() / "vntr5qelw32", work / "inst/real", fs::copy_options::overwrite_existing);
             fs::create_directory(work / "inst/tls");
             // 01777 is open to all despite the sticky bit, and the launcher still refuses it.
             fs::permissions(work / "inst/tls", fs::perms(01777));
         },
         "inst/tls\" is a folder writable by group or others (a folder of the search path of"},
        // A script target starts its interpreter with root's rights: it is judged as a program target.
        {"a script target whose interpreter is another user's",
         [&](auto& d, auto& work) { interpreter(d, (work / "bin/sh").string(), work / "bin/sh", 1234); },
         "bin/sh\" is owned by user 1234, not by root (the interpreter"},
        {"a script target whose interpreter lies in a folder others can write",
         [&](auto& d, auto& work) {
             // The copy of the shell is root's, so only its open parent folder breaks the rules.
             interpreter(d, (work / "open/sh").string(), work / "open/sh", 0);
             fs::permissions(work / "open", fs::perms(0777));
         },
         "open\" is a folder writable by group or others"},
        {"a script target whose interpreter env runs another user's program",
         [&](auto& d, auto&) {
             // env runs ./tool relative to the working folder, which is the stub's folder, so tool
             // there is judged as the program env runs.
             interpreter(d, "/usr/bin/env ./tool", d / "tool", 1234);
             fs::permissions(d / "tool", fs::perms(0755));
         },
         "tool\" is owned by user 1234, not by root (the program \"./tool\" that env runs for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        fs::path dir = stubFolder(work);
        c.prepare(dir, work);
        // No arguments are needed, since each case should be refused before the stub is started.
        Outcome out = launch(work, store(text("profilerPath", dir.string())), {});
        EXPECT_EQ(out.code, 2) << out.err;
        EXPECT_NE(out.err.find(c.says), std::string::npos) << out.err;
        EXPECT_NE(out.log.find(c.says), std::string::npos) << out.log;
        EXPECT_FALSE(fs::exists(work / "args")) << "the stub was started";
    }

    // A link owned by root to a file root alone can write, beside libraries of root's, is started;
    // a file that is no library may be anyone's.
    TempDir work;
    // A fresh work folder for the start that must pass, with the stub behind a link into root's
    // folders.
    fs::path dir = stubFolder(work);
    linkTo(dir, work / "inst/real");
    // Written by the test running as root, so owned by root; a library root alone owns does not
    // stop the start.
    writeFile(work / "inst/libOmrelBind.so", "root's");
    writeFile(work / "inst/notes.solution", "anyone's");
    // Mode 0666 on a file whose name does not look like a library is ignored.
    fs::permissions(work / "inst/notes.solution", fs::perms(0666));
    EXPECT_EQ(launch(work, store(text("profilerPath", dir.string())), {}).code, 3);

    // A script whose interpreter env finds in root's PATH, the system's own folders, is started.
    TempDir viaEnv;
    dir = stubFolder(viaEnv);
    // An empty copy path means no copy is made; env has to find sh in the system's own folders.
    interpreter(dir, "/usr/bin/env sh", {}, 0);
    Outcome out = launch(viaEnv, store(text("profilerPath", dir.string())), {});
    EXPECT_EQ(out.code, 3) << out.err;
    // The args record shows that the stub really started, not just that the code matched.
    EXPECT_TRUE(fs::exists(viaEnv / "args"));
}

// As root the launcher refuses a store others can write and then reports no installation folder,
// ending with 1 before any start.
TEST(Launcher, RunAsRootRefusesAStoreOthersCanWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    TempDir work;
    fs::path dir = stubFolder(work);
    // The store is written first so its mode can be set before launch() writes it again.
    writeFile(work / "registry.xml", store(text("profilerPath", dir.string())));
    // launch() rewrites the store in place, keeping its mode.
    fs::permissions(work / "registry.xml", fs::perms(0666));
    Outcome out = launch(work, store(text("profilerPath", dir.string())), {});
    // A refused store counts like a missing one, giving code 1 and not 2.
    EXPECT_EQ(out.code, 1) << out.err;
    EXPECT_NE(out.err.find("is refused: it is writable by group or others"), std::string::npos) << out.err;
    EXPECT_NE(out.err.find(NO_DIR), std::string::npos) << out.err;
    EXPECT_FALSE(fs::exists(work / "args"));
}
