// The time snaplaunch adds to a start: a stub "vntr5j" started directly and through snaplaunch,
// side by side, median of 50 runs each; and the launcher's memory while it waits (read by the stub
// from /proc/<parent>/status). Needs the built installation; not part of the test pass.
//
//   launch_bench [runs]       (default 50)

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path installTree() {
    const char* s = std::getenv("VNTR_INSTALL_TREE");
    return s ? fs::path(s) : fs::path(VNTR_INSTALL_TREE_DEFAULT);
}

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

double childCpuMs() {
    rusage r {};
    getrusage(RUSAGE_CHILDREN, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// Milliseconds from the start to the end of the program.
double timedRun(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::cerr << "cannot start " << args[0] << "\n";
        std::exit(1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << args[0] << " ended with status " << status << "\n";
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    char pattern[] = "/tmp/launch-bench-XXXXXX";
    fs::path work = ::mkdtemp(pattern);
    fs::path dir = work / "snap";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms(0755));
    fs::path stub = dir / "vntr5j";
    writeFile(stub, "#!/bin/sh\nif [ -n \"$MEASURE\" ]; then grep -E '^Vm(HWM|RSS)' /proc/$PPID/status > \"$MEASURE\"; fi\n"
                    "exit 0\n");
    fs::permissions(stub, fs::perms(0755));
    fs::path store = work / "registry.xml";
    writeFile(store, "<registry version=\"1\"><key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Vantrel 5 for "
                     "Windows\"><string name=\"profilerPath\" value=\"" + dir.string() + "\"/></key></registry>\n");
    const std::string launcher = (installTree() / "snaplaunch").string();
    const std::vector<std::string> viaLauncher = {launcher, "-Dvntrinc.registry.store=" + store.string(),
                                                  "-Dvntrinc.log.output=" + work.string()};
    const std::vector<std::string> direct = {stub.string(), "-Dvntrinc.registry.store=" + store.string(),
                                             "-Dvntrinc.log.output=" + work.string()};

    // Warm up caches once each, then alternate so both see the same machine load.
    timedRun(direct);
    timedRun(viaLauncher);
    // Wall time, and the processor time of the started processes (less disturbed by other load).
    std::vector<double> plain, launched, plainCpu, launchedCpu;
    for (int i = 0; i < runs; ++i) {
        double c0 = childCpuMs();
        plain.push_back(timedRun(direct));
        double c1 = childCpuMs();
        launched.push_back(timedRun(viaLauncher));
        double c2 = childCpuMs();
        plainCpu.push_back(c1 - c0);
        launchedCpu.push_back(c2 - c1);
    }
    double a = median(plain), b = median(launched);
    std::cout << "runs: " << runs << " each\n"
              << "stub started directly:   median " << a << " ms\n"
              << "stub through snaplaunch: median " << b << " ms\n"
              << "added by the launcher:   " << (b - a) << " ms (goal: at most 5 ms)\n"
              << "processor time: directly " << median(plainCpu) << " ms, through snaplaunch "
              << median(launchedCpu) << " ms, added " << (median(launchedCpu) - median(plainCpu)) << " ms\n";

    fs::path measure = work / "memory.txt";
    ::setenv("MEASURE", measure.c_str(), 1);
    timedRun(viaLauncher);
    std::ifstream in(measure);
    std::cout << "launcher memory while it waits:\n";
    for (std::string line; std::getline(in, line);) std::cout << "  " << line << "\n";
    fs::remove_all(work);
}
