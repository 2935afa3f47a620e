#include "BuiltinTests.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "MachineSource.h"
#include "SafeOpen.h"
#include "ScriptValues.h"
#include "TreeReader.h"

namespace vntr::live {

using namespace vntr::engine;
using machine::DeviceDescription;

namespace {

const machine::PropertyDescription* prop(const DeviceDescription& d, const std::string& key) {
    for (const auto& p : d.properties)
        if (p.key == key && !p.values.empty()) return &p;
    return nullptr;
}
std::string propText(const DeviceDescription& d, const std::string& key) {
    auto* p = prop(d, key);
    return p ? p->values[0] : "";
}

uint64_t setting(const BuiltinEnvironment& env, const std::string& key, uint64_t fallback) {
    auto it = env.settings.find(key);
    if (it == env.settings.end()) return fallback;
    char* end = nullptr;
    unsigned long long v = std::strtoull(it->second.c_str(), &end, 10);
    return end != it->second.c_str() && *end == '\0' ? v : fallback;
}

std::string hex(uint64_t v) {
    char t[24];
    std::snprintf(t, sizeof t, "0x%016llX", static_cast<unsigned long long>(v));
    return t;
}

const char* const SIZE_UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};

uint64_t binaryUnit(size_t unit) { return uint64_t(1) << (10 * unit); }

// The unit of a size in whole binary units: the largest that leaves at least 10 of it or divides
// the size ("256 MiB", "23 GiB", "1536 MiB").
size_t sizeUnit(uint64_t bytes) {
    size_t u = 0;
    while (u + 1 < std::size(SIZE_UNITS)) {
        const uint64_t next = binaryUnit(u + 1);
        if (bytes / next < 10 && !(bytes >= next && bytes % next == 0)) break;
        ++u;
    }
    return u;
}

// The size rounded to the nearest whole unit, in bytes (wide: a size near the top rounds past it).
unsigned __int128 roundedTo(uint64_t bytes, size_t unit) {
    const unsigned __int128 u = binaryUnit(unit);
    return (bytes + u / 2) / u * u;
}

// A size in whole binary units, rounded.
std::string sizeText(uint64_t bytes) {
    const size_t u = sizeUnit(bytes);
    return std::to_string(static_cast<uint64_t>(roundedTo(bytes, u) / binaryUnit(u))) + " " + SIZE_UNITS[u];
}

// "N of M" for the part of a whole that was tested. Rounded to whole units, a part just short of
// the whole would read as all of it ("12 GiB of 12 GiB"): then both are written in the largest
// smaller unit in which the part, rounded down, stays below the whole ("12042 MiB of 12288 MiB").
// Whole numbers, so that the text reads the same in every language.
std::string partOfText(uint64_t part, uint64_t whole) {
    const size_t wholeUnit = sizeUnit(whole);
    if (part >= whole || roundedTo(part, sizeUnit(part)) < roundedTo(whole, wholeUnit))
        return sizeText(part) + " of " + sizeText(whole);
    for (size_t u = wholeUnit; u-- > 0;) {
        const uint64_t down = part / binaryUnit(u);
        const auto near = static_cast<uint64_t>(roundedTo(whole, u) / binaryUnit(u));
        if (down < near)
            return std::to_string(down) + " " + SIZE_UNITS[u] + " of " + std::to_string(near) + " " + SIZE_UNITS[u];
    }
    return std::to_string(part) + " B of " + std::to_string(whole) + " B";  // not reached: bytes are exact
}

// A field of /proc/meminfo under the root in bytes; none when it cannot be read.
std::optional<uint64_t> meminfo(const std::filesystem::path& root, const std::string& field) {
    TreeReader reader(root);
    auto text = reader.read("/proc/meminfo");
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) != 0) continue;
        char* end = nullptr;
        const char* digits = line.c_str() + field.size() + 1;
        unsigned long long kib = std::strtoull(digits, &end, 10);
        if (end == digits) return std::nullopt;
        return uint64_t(kib) * 1024;
    }
    return std::nullopt;
}

bool privilegeError(int e) { return e == EACCES || e == EPERM; }
bool goneError(int e) { return e == ENOENT || e == ENXIO || e == ENODEV; }

bool administrator(const BuiltinEnvironment& env) { return env.administrator ? env.administrator() : ::geteuid() == 0; }

// A refused open or command as administrator: no rights would help, the system says no.
int32_t refusedToRoot(const std::string& node, int error, TestHost& host) {
    host.event(EVENT_ERR, "The system refuses access to " + node + ": " + std::strerror(error) +
                              ". This program runs as administrator (root); a device cgroup, a container or a "
                              "locked-down kernel may keep it from the device.");
    return RESULT_CANNOTRUN;
}

// What an entry is, for a node a test does not take.
std::string entryKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a pipe (FIFO)";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISREG(mode)) return "a regular file";
    return "an entry of another kind";
}

// A test's node, a captured tree's own below a root other than "/", opened read-only without waiting:
// a pipe in its place would wait for a writer for ever (and a terminal would become the program's
// own). A socket, which no open reaches, is named from its entry: error ENOTBLK, what it is in `kind`.
int openNodeWithoutWaiting(const std::string& node, const std::filesystem::path& root, int& error, std::string* kind) {
    auto openNode = [&](int flags) { return root == "/" ? openForReading(node, flags) : TreeReader(root).open(node, flags); };
    const int fd = openNode(O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) return fd;
    error = errno;
    if (error == ENXIO) {
        struct stat st{};
        const int entry = openNode(O_PATH);
        if (entry >= 0 && ::fstat(entry, &st) == 0 && S_ISSOCK(st.st_mode)) {
            error = ENOTBLK;
            if (kind != nullptr) *kind = entryKind(st.st_mode);
        }
        if (entry >= 0) ::close(entry);
    }
    return -1;
}

int32_t noMedium(const std::string& node, TestHost& host) {
    host.event(EVENT_ERR, "There is no medium in " + node + ".");
    return RESULT_NOMEDIA;
}

// ---- processor ---------------------------------------------------------------------------------------

// Known-answer checks; volatile inputs keep the compiler from answering them itself.
std::string registerChecks() {
    volatile uint64_t seed = 0x0123456789ABCDEFull;
    uint64_t x = seed;
    for (int bit = 0; bit < 64; ++bit) {
        volatile uint64_t one = 1ull << bit;
        if ((one ^ ~0ull) != ~(1ull << bit)) return "bit " + std::to_string(bit) + " of the XOR check";
        if (__builtin_popcountll(one) != 1) return "bit count of bit " + std::to_string(bit);
    }
    for (int i = 0; i < 64; ++i) {
        // The multiplier against shift-and-add of the same factors.
        volatile uint64_t m = 0x9E3779B97F4A7C15ull;
        uint64_t product = x * m, sum = 0;
        for (int bit = 0; bit < 64; ++bit)
            if ((m >> bit) & 1) sum += x << bit;
        if (product != sum) return "64-bit multiply";
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    }
    volatile uint32_t a = 0xDEADBEEF, b = 0x1234;
    if (a / b != 0xDEADBEEFu / 0x1234u || a % b != 0xDEADBEEFu % 0x1234u) return "32-bit divide";
    volatile int64_t n = -1234567890123ll;
    if (n / 7 != -176366841446ll || n % 7 != -1) return "signed 64-bit divide";
    volatile uint64_t r = 0x8000000000000001ull;
    if (((r << 1) | (r >> 63)) != 0x0000000000000003ull) return "rotate";
    return "";
}

std::string mathChecks(const DeviceDescription& d) {
    volatile double two = 2.0, three = 3.0, ten = 10.0;
    if (std::sqrt(two) * std::sqrt(two) - 2.0 > 1e-15 || std::sqrt(two) < 1.41421356237) return "square root";
    if (std::fabs(two / three - 0.6666666666666666) > 1e-16) return "division";
    if (std::fabs(std::log10(ten * ten * ten) - 3.0) > 1e-15) return "logarithm";
    if (std::fabs(std::sin(two) - 0.9092974268256817) > 1e-15) return "sine";
    if (std::fabs(std::exp(three) - 20.085536923187668) > 1e-13) return "exponential";
    volatile float f = 1.0f / 3.0f;
    if (std::fabs(f * 3.0f - 1.0f) > 1e-6f) return "single-precision multiply";
    // The SIMD paths the processor announces: the compiler vectorises these loops for the base
    // ISA; each lane must agree with the scalar answer.
    alignas(64) double va[64], vb[64], vc[64];
    for (int i = 0; i < 64; ++i) {
        va[i] = i * two;
        vb[i] = i + three;
    }
    for (int i = 0; i < 64; ++i) vc[i] = va[i] * vb[i] + va[i];
    for (int i = 0; i < 64; ++i)
        if (vc[i] != (i * 2.0) * (i + 3.0) + i * 2.0) return "vector multiply-add, lane " + std::to_string(i);
    (void)d;
    return "";
}

int32_t processorTest(bool math, const DeviceDescription& d, TestHost& host) {
    std::vector<int> cpus;
    if (auto* p = prop(d, "LogicalProcessors"))
        for (const auto& v : p->values) cpus.push_back(std::atoi(v.c_str()));
    cpu_set_t original;
    CPU_ZERO(&original);
    pthread_getaffinity_np(pthread_self(), sizeof original, &original);
    if (cpus.empty())
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &original)) cpus.push_back(i);
    int32_t result = RESULT_PASS;
    size_t tested = 0;
    for (size_t i = 0; i < cpus.size(); ++i) {
        if (host.stopRequested()) break;
        int cpu = cpus[i];
        host.progress("Testing logical processor " + std::to_string(cpu));
        bool pinned = false;
        if (cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &original)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pinned = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
        }
        if (!pinned) {
            host.event(EVENT_INFORMATIVE, "Logical processor " + std::to_string(cpu) +
                                              " is not available to this program and was not tested.");
        } else {
            ++tested;
            for (int round = 0; round < 200; ++round) {
                std::string fault = math ? mathChecks(d) : registerChecks();
                if (!fault.empty()) {
                    host.event(EVENT_ERR, "Logical processor " + std::to_string(cpu) + " failed the " + fault + " check.");
                    result = RESULT_FAIL;
                    break;
                }
            }
        }
        host.percent(static_cast<int32_t>((i + 1) * 100 / cpus.size()));
    }
    pthread_setaffinity_np(pthread_self(), sizeof original, &original);
    if (result == RESULT_PASS && tested == 0) {
        host.event(EVENT_ERR, "No logical processor of this device could be tested.");
        return RESULT_CANNOTRUN;
    }
    if (result == RESULT_PASS) {
        host.event(EVENT_INFORMATIVE, std::to_string(tested) + " logical processor(s) gave every known answer.");
        if (tested < cpus.size())
            host.covered(std::to_string(tested) + " of " + std::to_string(cpus.size()) + " processors tested");
    }
    return result;
}

// ---- memory --------------------------------------------------------------------------------------------

// One pattern of the memory test: 64 words repeated from the buffer's start, or a value computed
// per word.
struct Pattern {
    enum Kind { Block, Address, Random };
    std::string name;      // in the fault events
    std::string announce;  // the progress text; empty for the later passes of a series
    Kind kind = Block;
    alignas(64) uint64_t block[64] = {};
    uint64_t base = 0, seed = 0;

    static uint64_t random(uint64_t seed, size_t i) {
        uint64_t z = seed + (i + 1) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t value(size_t i) const {
        switch (kind) {
        case Block: return block[i & 63];
        case Address: return base + i * 8;
        case Random: break;
        }
        return random(seed, i);
    }
};

// words[0, n) (n a multiple of 64, words 32-byte aligned) as block repeated. Streaming stores:
// the buffer is far larger than the caches, and a plain store reads each line from memory before
// writing it; these write to memory without that read. The caller fences once the sweep is done.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void fillBlocksAvx2(uint64_t* words, size_t n, const uint64_t* block) {
    for (size_t i = 0; i < n; i += 64)
        for (size_t j = 0; j < 64; j += 4)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(words + i + j),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + j)));
}

// Non-zero when words[0, n) differ from block repeated.
__attribute__((target("avx2"))) uint64_t diffBlocksAvx2(const uint64_t* words, size_t n, const uint64_t* block) {
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
    for (size_t i = 0; i < n; i += 64)
        for (size_t j = 0; j < 64; j += 8) {
            const auto* w = reinterpret_cast<const __m256i*>(words + i + j);
            const auto* k = reinterpret_cast<const __m256i*>(block + j);
            a = _mm256_or_si256(a, _mm256_xor_si256(_mm256_load_si256(w), _mm256_loadu_si256(k)));
            b = _mm256_or_si256(b, _mm256_xor_si256(_mm256_load_si256(w + 1), _mm256_loadu_si256(k + 1)));
        }
    a = _mm256_or_si256(a, b);
    return _mm256_testz_si256(a, a) ? 0 : 1;
}

void fillBlocksSse2(uint64_t* words, size_t n, const uint64_t* block) {
    for (size_t i = 0; i < n; i += 64)
        for (size_t j = 0; j < 64; j += 2)
            _mm_stream_si128(reinterpret_cast<__m128i*>(words + i + j),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + j)));
}

uint64_t diffBlocksSse2(const uint64_t* words, size_t n, const uint64_t* block) {
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += 64)
        for (size_t j = 0; j < 64; j += 4) {
            const auto* w = reinterpret_cast<const __m128i*>(words + i + j);
            const auto* k = reinterpret_cast<const __m128i*>(block + j);
            a = _mm_or_si128(a, _mm_xor_si128(_mm_load_si128(w), _mm_loadu_si128(k)));
            b = _mm_or_si128(b, _mm_xor_si128(_mm_load_si128(w + 1), _mm_loadu_si128(k + 1)));
        }
    a = _mm_or_si128(a, b);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(a)) | static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a, a)));
}

bool haveAvx2() {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}

void fillBlocks(uint64_t* words, size_t n, const uint64_t* block) {
    if (haveAvx2()) fillBlocksAvx2(words, n, block);
    else fillBlocksSse2(words, n, block);
}
uint64_t diffBlocks(const uint64_t* words, size_t n, const uint64_t* block) {
    return haveAvx2() ? diffBlocksAvx2(words, n, block) : diffBlocksSse2(words, n, block);
}
// The streaming stores reach memory before anything reads them back.
void storeFence() { _mm_sfence(); }
#else
// Plain loops, not memcpy: the sanitizer builds' checks of many small copies cost far more.
void fillBlocks(uint64_t* words, size_t n, const uint64_t* block) {
    for (size_t i = 0; i < n; i += 64)
        for (size_t j = 0; j < 64; ++j) words[i + j] = block[j];
}
uint64_t diffBlocks(const uint64_t* words, size_t n, const uint64_t* block) {
    uint64_t diff = 0;
    for (size_t i = 0; i < n; i += 64)
        for (size_t j = 0; j < 64; ++j) diff |= words[i + j] ^ block[j];
    return diff;
}
void storeFence() {}
#endif

// words[from, to) as the pattern; from is a multiple of 64.
void writePattern(const Pattern& p, uint64_t* words, size_t from, size_t to) {
    // Copies of the fields: the compiler must otherwise assume the stores may change them.
    const uint64_t base = p.base, seed = p.seed;
    size_t i = from;
    switch (p.kind) {
    case Pattern::Block:
        fillBlocks(words + i, (to - i) & ~size_t(63), p.block);
        i += (to - i) & ~size_t(63);
        break;
    case Pattern::Address:
        for (; i < to; ++i) words[i] = base + i * 8;
        break;
    case Pattern::Random:
        for (; i < to; ++i) words[i] = Pattern::random(seed, i);
        break;
    }
    for (; i < to; ++i) words[i] = p.value(i);
}

// Non-zero when words[from, to) differ from the pattern; from is a multiple of 64.
uint64_t diffPattern(const Pattern& p, const uint64_t* words, size_t from, size_t to) {
    const uint64_t base = p.base, seed = p.seed;
    uint64_t diff = 0;
    size_t i = from;
    switch (p.kind) {
    case Pattern::Block:
        diff = diffBlocks(words + i, (to - i) & ~size_t(63), p.block);
        i += (to - i) & ~size_t(63);
        break;
    case Pattern::Address:
        for (; i < to; ++i) diff |= words[i] ^ (base + i * 8);
        break;
    case Pattern::Random:
        for (; i < to; ++i) diff |= words[i] ^ Pattern::random(seed, i);
        break;
    }
    for (; i < to; ++i) diff |= words[i] ^ p.value(i);
    return diff;
}

// Solid (2), checkerboard (2), walking ones and zeros (64 each: the bit visits every position of
// every word, and moves with the address, so neighbouring words differ in every pass), address in
// address, seeded random.
std::vector<Pattern> memoryPatterns(uint64_t base, uint64_t seed) {
    std::vector<Pattern> all;
    auto block = [&all](std::string name, std::string announce, auto value) {
        Pattern& p = all.emplace_back();
        p.name = std::move(name);
        p.announce = std::move(announce);
        for (size_t i = 0; i < 64; ++i) p.block[i] = value(i);
    };
    block("solid zeros", "solid zeros", [](size_t) { return uint64_t(0); });
    block("solid ones", "solid ones", [](size_t) { return ~uint64_t(0); });
    block("checkerboard", "checkerboard", [](size_t i) { return (i & 1) ? 0xAAAAAAAAAAAAAAAAull : 0x5555555555555555ull; });
    block("inverse checkerboard", "inverse checkerboard",
          [](size_t i) { return (i & 1) ? 0x5555555555555555ull : 0xAAAAAAAAAAAAAAAAull; });
    for (unsigned k = 0; k < 64; ++k)
        block("walking ones (pass " + std::to_string(k + 1) + " of 64)", k == 0 ? "walking ones" : "",
              [k](size_t i) { return uint64_t(1) << ((i + k) & 63); });
    for (unsigned k = 0; k < 64; ++k)
        block("walking zeros (pass " + std::to_string(k + 1) + " of 64)", k == 0 ? "walking zeros" : "",
              [k](size_t i) { return ~(uint64_t(1) << ((i + k) & 63)); });
    Pattern& address = all.emplace_back();
    address.name = address.announce = "address in address";
    address.kind = Pattern::Address;
    address.base = base;
    Pattern& random = all.emplace_back();
    random.name = random.announce = "seeded random";
    random.kind = Pattern::Random;
    random.seed = seed;
    return all;
}

int32_t memoryTest(const BuiltinEnvironment& env, TestHost& host) {
    uint64_t bytes = setting(env, "live.memory.bufferBytes", defaultMemoryBuffer(env.root));
    bytes = std::max<uint64_t>(bytes & ~uint64_t(4095), 4096);
    void* area = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        host.event(EVENT_ERR, "The test buffer of " + std::to_string(bytes) + " bytes could not be allocated: " +
                                  std::strerror(errno) + ".");
        return RESULT_CANNOTRUN;
    }
    ::madvise(area, bytes, MADV_HUGEPAGE);  // far fewer page faults when the buffer is first touched
    host.progress("Preparing the test buffer");
    // Locked piece by piece: locking faults every page in, which takes a while for a large buffer.
    bool locked = true;
    int lockError = 0;
    for (uint64_t at = 0; at < bytes && locked; at += 16u << 20) {
        if (host.stopRequested()) {
            ::munlock(area, bytes);
            ::munmap(area, bytes);
            return RESULT_USERABORTED;
        }
        if (::mlock(static_cast<char*>(area) + at, std::min<uint64_t>(16u << 20, bytes - at)) != 0) {
            locked = false;
            lockError = errno;
        }
    }
    if (!locked) {
        ::munlock(area, bytes);
        host.event(EVENT_WARNING, "The test buffer could not be locked in memory (" + std::string(std::strerror(lockError)) +
                                      "); parts of it may be swapped out while it is tested.");
    }
    auto* words = static_cast<uint64_t*>(area);
    const size_t count = bytes / 8;
    const size_t chunk = (1u << 20) / 8;  // the stop request is checked every MiB
    const size_t piece = 4096 / 8;        // checked, then overwritten with the next pattern

    const std::vector<Pattern> patterns = memoryPatterns(reinterpret_cast<uintptr_t>(area), std::random_device{}());
    int32_t result = RESULT_PASS;
    int reported = 0;
    const size_t steps = patterns.size() * 2;  // each pattern written, then verified
    size_t step = 0;
    bool stopped = false;
    auto report = [&](const Pattern& p, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            uint64_t want = p.value(i);
            if (words[i] == want) continue;
            result = RESULT_FAIL;
            if (reported++ < 10)
                host.event(EVENT_ERR, "Pattern " + p.name + ": at offset " + hex(i * 8) + " of the test buffer expected " +
                                          hex(want) + ", found " + hex(words[i]) + ".");
        }
    };
    // One sweep over the buffer verifies one pattern and writes the next, a piece at a time:
    // reading and writing at once keeps the memory busier than two sweeps of one kind. Every
    // pattern is still written whole before any of it is read back, and a piece is read before
    // it is overwritten.
    auto sweep = [&](const Pattern* verify, const Pattern* next) {
        for (size_t at = 0; at < count && !stopped; at += chunk) {
            if (host.stopRequested()) stopped = true;
            size_t end = std::min(count, at + chunk);
            for (size_t from = at; from < end; from += piece) {
                size_t to = std::min(end, from + piece);
                if (verify && diffPattern(*verify, words, from, to) != 0) report(*verify, from, to);
                if (next) writePattern(*next, words, from, to);
            }
        }
        storeFence();
    };
    auto announce = [&](const Pattern& p) {
        if (!p.announce.empty()) host.progress("Pattern: " + p.announce);
    };
    announce(patterns[0]);
    sweep(nullptr, &patterns[0]);
    if (!stopped) host.percent(static_cast<int32_t>(++step * 100 / steps));
    for (size_t k = 0; k < patterns.size() && !stopped; ++k) {
        if (env.afterPatternWrite) env.afterPatternWrite(words, count);
        const Pattern* next = k + 1 < patterns.size() ? &patterns[k + 1] : nullptr;
        sweep(&patterns[k], next);
        if (stopped) break;
        host.percent(static_cast<int32_t>(++step * 100 / steps));
        if (!next) break;
        announce(*next);
        host.percent(static_cast<int32_t>(++step * 100 / steps));
    }
    if (reported > 10) host.event(EVENT_ERR, std::to_string(reported) + " faulty words in all.");
    if (!stopped) {
        host.event(EVENT_INFORMATIVE, std::to_string(bytes / (1024 * 1024)) +
                                          " MiB given to this program were tested; the rest of the machine's memory was not.");
        if (result == RESULT_PASS) {
            const auto total = meminfo(env.root, "MemTotal");
            if (!total)
                host.covered(sizeText(bytes) + " tested");
            else if (*total > bytes)
                host.covered(partOfText(bytes, *total) + " tested");
        }
    }
    if (locked) ::munlock(area, bytes);
    ::munmap(area, bytes);
    return result;
}

// ---- disk reads ----------------------------------------------------------------------------------------

class DirectDevice final : public BlockDevice {
public:
    DirectDevice(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~DirectDevice() override { ::close(fd_); }
    uint64_t size() const override { return size_; }
    int64_t read(uint64_t offset, void* buffer, size_t length) override {
        ssize_t n;
        do {
            n = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        return n < 0 ? -errno : n;
    }

private:
    int fd_;
    uint64_t size_;
};

// The disk's node opened for the disk tests; none when it cannot be, its result then in `result`.
std::unique_ptr<BlockDevice> openDisk(const DeviceDescription& d, const BuiltinEnvironment& env, TestHost& host,
                                      std::string& node, int32_t& result) {
    node = propText(d, "DeviceNode");
    if (node.empty()) node = d.osLocator;
    int error = 0;
    std::string kind;
    auto device = env.openBlock ? env.openBlock(node, error) : openDirect(node, error, env.root, &kind);
    if (!device) {
        if (error == ENOTBLK && !kind.empty()) {
            host.event(EVENT_ERR, "Cannot read " + node + ": it is " + kind + ", neither a block device nor a regular file.");
            result = RESULT_CANNOTRUN;
        } else if (privilegeError(error) && administrator(env)) {
            result = refusedToRoot(node, error, host);
        } else if (error == ENOMEDIUM) {
            result = noMedium(node, host);
        } else if (privilegeError(error)) {
            host.event(EVENT_ERR, "Cannot read " + node + ": " + std::strerror(error) +
                                      ". Reading the device needs administrator rights (root).");
            result = RESULT_INSUFFICIENTPRIVILEGE;
        } else {
            host.event(EVENT_ERR, "Cannot open " + node + ": " + std::strerror(error) + ".");
            result = goneError(error) ? RESULT_NODEVICE : RESULT_CANNOTRUN;
        }
        return nullptr;
    }
    // A card reader without a card, an empty drive: nothing to read is no pass.
    if (device->size() == 0) {
        result = noMedium(node, host);
        return nullptr;
    }
    return device;
}

// The reads of a disk test: each range read once into an aligned buffer, its failures reported
// alike by both tests (a bounded number of events, then a count).
class DiskReads {
public:
    DiskReads(BlockDevice& device, const std::string& node, uint64_t blockSize, TestHost& host)
        : device_(device), node_(node), blockSize_(blockSize), host_(host) {}
    bool ready() {
        void* buffer = nullptr;
        if (posix_memalign(&buffer, 4096, blockSize_) != 0) return false;
        buffer_.reset(buffer);
        return true;
    }
    // Reads [offset, offset + length); bytes read, 0 where the device ended, or a result that ends
    // the test (NOMEDIA, NODEVICE) in `ended`. An unreadable range counts as read.
    uint64_t read(uint64_t offset, size_t length, int32_t& ended) {
        const size_t aligned = (length + 4095) & ~size_t(4095);
        const int64_t n = device_.read(offset, buffer_.get(), aligned);
        if (n == -ENOMEDIUM) {
            ended = noMedium(node_, host_);
            return 0;
        }
        if (n < 0 && goneError(static_cast<int>(-n))) {
            host_.event(EVENT_ERR, node_ + " has gone: " + std::strerror(static_cast<int>(-n)) + ".");
            ended = RESULT_NODEVICE;
            return 0;
        }
        if (n < 0) {
            if (++bad_ <= MAX_EVENTS)
                host_.event(EVENT_ERR, "Unreadable blocks at bytes " + std::to_string(offset) + " to " +
                                           std::to_string(offset + length - 1) + " (block size " + std::to_string(blockSize_) +
                                           "): " + std::strerror(static_cast<int>(-n)) + ".");
            return length;
        }
        return std::min<uint64_t>(static_cast<uint64_t>(n), length);
    }
    bool failed() const { return bad_ > 0; }
    // The count of unreadable ranges beyond those named.
    void summarise() {
        if (bad_ > MAX_EVENTS) host_.event(EVENT_ERR, std::to_string(bad_) + " unreadable ranges in all.");
    }

private:
    static constexpr int MAX_EVENTS = 20;
    BlockDevice& device_;
    const std::string& node_;
    const uint64_t blockSize_;
    TestHost& host_;
    std::unique_ptr<void, decltype(&std::free)> buffer_{nullptr, &std::free};
    int bad_ = 0;
};

uint64_t diskBlockSize(const BuiltinEnvironment& env) {
    return std::max<uint64_t>(4096, setting(env, "live.disk.blockSize", 1u << 20) & ~uint64_t(4095));
}

int32_t surfaceScan(const DeviceDescription& d, const BuiltinEnvironment& env, TestHost& host) {
    std::string node;
    int32_t result = RESULT_PASS;
    auto device = openDisk(d, env, host, node, result);
    if (!device) return result;
    const uint64_t blockSize = diskBlockSize(env);
    const uint64_t share = std::clamp<uint64_t>(setting(env, "live.disk.sharePercent", 100), 1, 100);
    const uint64_t limitMs = setting(env, "live.disk.timeLimitSeconds", 3600) * 1000;
    const uint64_t planned = device->size() / 100 * share + device->size() % 100 * share / 100;
    DiskReads reads(*device, node, blockSize, host);
    if (!reads.ready()) return RESULT_CANNOTRUN;
    const auto start = std::chrono::steady_clock::now();
    uint64_t offset = 0;
    host.progress("Reading " + node);
    while (offset < planned) {
        if (host.stopRequested()) return RESULT_PASS;  // the runner reports the stop
        if (limitMs && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limitMs)) {
            host.event(EVENT_INFORMATIVE, "The time limit of the scan was reached.");
            break;
        }
        const size_t length = static_cast<size_t>(std::min<uint64_t>(blockSize, planned - offset));
        int32_t ended = RESULT_PASS;
        const uint64_t n = reads.read(offset, length, ended);
        if (ended != RESULT_PASS) return ended;
        if (n == 0) break;  // the device ended early
        offset += n;
        host.percent(static_cast<int32_t>(planned ? offset * 100 / planned : 100));
    }
    reads.summarise();
    if (reads.failed()) result = RESULT_FAIL;
    host.event(EVENT_INFORMATIVE, "Read bytes 0 to " + std::to_string(offset) + " of " + std::to_string(device->size()) +
                                      " of " + node + ".");
    // A share, a time limit or a device that ended early leaves part of it unread.
    if (result == RESULT_PASS && offset < device->size())
        host.covered(partOfText(offset, device->size()) + " tested");
    return result;
}

// ---- random reads --------------------------------------------------------------------------------------

// The quick disk test: a fixed sample of reads across the whole disk, so that it ends in seconds
// whatever the disk's size. The disk is cut into as many stretches of whole 4 KiB pages as there
// are reads (O_DIRECT reads start on such a page); each stretch is read once, at a random page
// inside it, the stretches in a random order, so that the drive seeks. A disk smaller than the
// sample is read whole.
int32_t randomReads(const DeviceDescription& d, const BuiltinEnvironment& env, TestHost& host) {
    std::string node;
    int32_t result = RESULT_PASS;
    auto device = openDisk(d, env, host, node, result);
    if (!device) return result;
    const uint64_t size = device->size();
    const uint64_t page = 4096, pages = (size + page - 1) / page, readPages = RANDOM_READ_BYTES / page;
    const uint64_t count = std::min<uint64_t>(RANDOM_READS, (pages + readPages - 1) / readPages);
    const uint64_t limitMs = setting(env, "live.disk.timeLimitSeconds", 3600) * 1000;
    DiskReads reads(*device, node, RANDOM_READ_BYTES, host);
    if (!reads.ready()) return RESULT_CANNOTRUN;
    std::vector<uint64_t> order(count);
    for (uint64_t i = 0; i < count; ++i) order[i] = i;
    std::mt19937_64 random{std::random_device{}()};
    std::shuffle(order.begin(), order.end(), random);
    const auto start = std::chrono::steady_clock::now();
    uint64_t tested = 0, done = 0;
    host.progress("Reading " + node + " at random positions");
    for (uint64_t stretch : order) {
        if (host.stopRequested()) return RESULT_PASS;  // the runner reports the stop
        if (limitMs && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limitMs)) {
            host.event(EVENT_INFORMATIVE, "The time limit of the scan was reached.");
            break;
        }
        const uint64_t from = pages * stretch / count, to = pages * (stretch + 1) / count;
        const uint64_t first = to - from > readPages ? from + random() % (to - from - readPages + 1) : from;
        const uint64_t offset = first * page;
        const uint64_t length = std::min(std::min(to, first + readPages) * page, size) - offset;
        int32_t ended = RESULT_PASS;
        tested += reads.read(offset, static_cast<size_t>(length), ended);
        if (ended != RESULT_PASS) return ended;
        host.percent(static_cast<int32_t>(++done * 100 / count));
    }
    reads.summarise();
    if (reads.failed()) result = RESULT_FAIL;
    host.event(EVENT_INFORMATIVE, "Read " + std::to_string(done) + " blocks at random positions across the " +
                                      std::to_string(size) + " bytes of " + node + ".");
    if (result == RESULT_PASS && tested < size) host.covered(partOfText(tested, size) + " tested");
    return result;
}

// ---- network link ----------------------------------------------------------------------------------------

int32_t networkLink(const DeviceDescription& d, const BuiltinEnvironment& env, TestHost& host) {
    TreeReader reader(env.root);
    std::string name = propText(d, "InterfaceName");
    std::string dir = "/sys/class/net/" + name + "/";
    if (name.empty() || !reader.exists(dir)) {
        host.event(EVENT_ERR, "The network interface " + name + " is not there any more.");
        return RESULT_NODEVICE;
    }
    host.progress("Checking the link of " + name);
    auto flags = reader.number(dir + "flags", 16);
    if (flags && (*flags & 0x1) == 0) {
        host.event(EVENT_ERR, "The network interface " + name + " is switched off.");
        return RESULT_CANNOTRUN;
    }
    host.percent(50);
    auto carrier = reader.line(dir + "carrier");
    if (!carrier || *carrier != "1") {
        host.event(EVENT_ERR, "No link: " + name + " sees no network (operational state " +
                                  reader.line(dir + "operstate").value_or("unknown") + ").");
        return RESULT_FAIL;
    }
    auto speed = reader.line(dir + "speed");
    auto duplex = reader.line(dir + "duplex");
    std::string text = "Link up on " + name;
    if (speed && !speed->empty() && (*speed)[0] != '-') text += " at " + *speed + " Mbit/s";
    if (duplex && *duplex != "unknown" && !duplex->empty()) text += ", " + *duplex + " duplex";
    host.event(EVENT_INFORMATIVE, text + ".");
    return RESULT_PASS;
}

// ---- optical readiness -------------------------------------------------------------------------------------

std::string profileName(uint16_t p) {
    switch (p) {
        case 0x08: return "CD-ROM";
        case 0x09: return "CD-R";
        case 0x0A: return "CD-RW";
        case 0x10: return "DVD-ROM";
        case 0x11: return "DVD-R";
        case 0x12: return "DVD-RAM";
        case 0x13:
        case 0x14: return "DVD-RW";
        case 0x15:
        case 0x16: return "DVD-R DL";
        case 0x1A: return "DVD+RW";
        case 0x1B: return "DVD+R";
        case 0x2B: return "DVD+R DL";
        case 0x40: return "BD-ROM";
        case 0x41:
        case 0x42: return "BD-R";
        case 0x43: return "BD-RE";
        default: {
            char t[16];
            std::snprintf(t, sizeof t, "profile 0x%04X", p);
            return t;
        }
    }
}

std::string senseText(const scsi::Outcome& o) {
    char t[96];
    std::snprintf(t, sizeof t, "sense key 0x%X, ASC 0x%02X, ASCQ 0x%02X (status 0x%02X)", o.senseKey, o.asc, o.ascq, o.status);
    return t;
}

// The drive's node for SG_IO. A captured tree's node is its own, as the disk tests' is, opened
// without waiting as on the machine itself; a drive's node is a block or character device, and
// anything else in its place is asked nothing (null, error ENOTBLK, what it is in `kind`).
std::unique_ptr<scsi::Transport> openOpticalNode(const std::string& node, int& error, const std::filesystem::path& root,
                                                 std::string& kind) {
    if (root == "/") return scsi::SgioTransport::open(node, error);
    const int fd = openNodeWithoutWaiting(node, root, error, &kind);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    if (!S_ISBLK(st.st_mode) && !S_ISCHR(st.st_mode)) {
        error = ENOTBLK;
        kind = entryKind(st.st_mode);
        ::close(fd);
        return nullptr;
    }
    error = 0;
    return scsi::SgioTransport::adopt(fd);
}

int32_t opticalReady(const DeviceDescription& d, const BuiltinEnvironment& env, TestHost& host) {
    std::string node = propText(d, "DeviceNode");
    if (node.empty()) node = d.osLocator;
    int error = 0;
    std::string kind;
    auto transport = env.openScsi ? env.openScsi(node, error) : openOpticalNode(node, error, env.root, kind);
    // Why the drive was not reached, at the open or at a command. A node that cannot be opened, or
    // that opens but takes no drive command (SG_IO answers ENOTTY or EINVAL), cannot be tested, as
    // such a node cannot by the disk tests; a drive whose command fails fails.
    auto unreached = [&](int e, bool command) -> int32_t {
        const std::string what = command ? "send a command to" : "open";
        if (privilegeError(e) && administrator(env)) return refusedToRoot(node, e, host);
        if (e == ENOMEDIUM) return noMedium(node, host);
        if (privilegeError(e)) {
            host.event(EVENT_ERR, "Cannot " + what + " " + node + ": " + std::strerror(e) +
                                      ". Commands to the drive need administrator rights (root).");
            return RESULT_INSUFFICIENTPRIVILEGE;
        }
        if (command && (e == ENOTTY || e == EINVAL)) {
            host.event(EVENT_ERR, "Cannot send a command to " + node + ": it takes no drive commands (" +
                                      std::strerror(e) + "), so no drive.");
            return RESULT_CANNOTRUN;
        }
        host.event(EVENT_ERR, "Cannot " + what + " " + node + ": " + std::strerror(e) + ".");
        if (goneError(e)) return RESULT_NODEVICE;
        return command ? RESULT_FAIL : RESULT_CANNOTRUN;
    };
    if (!transport && error == ENOTBLK && !kind.empty()) {
        host.event(EVENT_ERR, "Cannot send a command to " + node + ": it is " + kind +
                                  ", neither a block device nor a character device, so no drive.");
        return RESULT_CANNOTRUN;
    }
    if (!transport) return unreached(error, false);
    host.progress("Asking " + node + " whether it is ready");
    // Only commands that read: TEST UNIT READY, INQUIRY, GET CONFIGURATION.
    scsi::Outcome tur;
    const int attempts = 10;
    for (int i = 0; i < attempts; ++i) {
        if (host.stopRequested()) return RESULT_PASS;
        tur = transport->send({{0x00, 0, 0, 0, 0, 0}, scsi::Direction::None, nullptr, 0, 10000});
        if (!tur.sent()) return unreached(tur.error, true);
        bool becomingReady = tur.senseKey == 0x2 && tur.asc == 0x04 && tur.ascq == 0x01;
        if (!becomingReady) break;
        host.progress("The drive is becoming ready");
        for (int64_t waited = 0; waited < env.retryPauseMs; waited += 50) {
            if (host.stopRequested()) return RESULT_PASS;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(50, env.retryPauseMs - waited)));
        }
        if (i == attempts - 1) {
            host.event(EVENT_ERR, "The drive was still becoming ready after " + std::to_string(attempts) + " attempts.");
            return RESULT_DEVICEBUSY;
        }
    }
    host.percent(40);
    if (!tur.good()) {
        if (tur.senseKey == 0x2 && tur.asc == 0x3A) {
            host.event(EVENT_ERR, "There is no medium in " + node + ".");
            return RESULT_NOMEDIA;
        }
        if (tur.status == 0x08) {
            host.event(EVENT_ERR, "The drive is busy.");
            return RESULT_DEVICEBUSY;
        }
        host.event(EVENT_ERR, "The drive is not ready: " + senseText(tur) + ".");
        return RESULT_FAIL;
    }
    uint8_t inquiry[36] = {};
    auto inq = transport->send({{0x12, 0, 0, 0, sizeof inquiry, 0}, scsi::Direction::In, inquiry, sizeof inquiry, 10000});
    if (!inq.sent()) return unreached(inq.error, true);
    if (!inq.good()) {
        host.event(EVENT_ERR, "INQUIRY failed: " + senseText(inq) + ".");
        return RESULT_FAIL;
    }
    auto field = [&](int from, int to) {
        std::string s(reinterpret_cast<char*>(inquiry) + from, reinterpret_cast<char*>(inquiry) + to);
        auto e = s.find_last_not_of(' ');
        return e == std::string::npos ? std::string() : s.substr(0, e + 1);
    };
    host.percent(70);
    uint8_t config[8] = {};
    auto cfg = transport->send({{0x46, 0x01, 0, 0, 0, 0, 0, 0, sizeof config, 0}, scsi::Direction::In, config, sizeof config, 10000});
    if (!cfg.sent()) return unreached(cfg.error, true);
    if (!cfg.good()) {
        host.event(EVENT_ERR, "GET CONFIGURATION failed: " + senseText(cfg) + ".");
        return RESULT_FAIL;
    }
    uint16_t profile = static_cast<uint16_t>((config[6] << 8) | config[7]);
    host.event(EVENT_INFORMATIVE, field(8, 16) + " " + field(16, 32) + " is ready; the medium is " + profileName(profile) + ".");
    return RESULT_PASS;
}

}  // namespace

std::unique_ptr<BlockDevice> openDirect(const std::string& node, int& error, const std::filesystem::path& root,
                                        std::string* kind) {
    // A captured tree's node is its own (a file standing for the disk), never the machine's. What
    // was opened is examined, and only a disk or a file standing for one is read.
    const int fd = openNodeWithoutWaiting(node, root, error, kind);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) {
        error = ENOTBLK;
        if (kind != nullptr) *kind = entryKind(st.st_mode);
        ::close(fd);
        return nullptr;
    }
    // The reads bypass the page cache and wait for the device (O_DIRECT, without O_NONBLOCK).
    if (::fcntl(fd, F_SETFL, O_DIRECT) != 0) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    uint64_t size = 0;
    if (S_ISBLK(st.st_mode)) {
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
    } else {
        size = static_cast<uint64_t>(st.st_size);
    }
    error = 0;
    return std::make_unique<DirectDevice>(fd, size);
}

bool namesNode(const std::string& key) {
    return key == "DeviceNode" || key == "DRMCardNode" || key == "DRMRenderNode";
}

std::optional<std::filesystem::path> nodeIn(const std::filesystem::path& root, const std::string& node, int& error) {
    error = 0;
    if (root == "/") return std::filesystem::path(node);
    // Found as the tests' own opens find it (openDirect, openOpticalNode): a link of the tree, even
    // one naming the machine's node, leads only within the tree.
    errno = 0;
    const std::optional<std::string> inside = TreeReader(root).resolve(node);
    if (!inside) {
        error = errno != 0 ? errno : ENOENT;
        return std::nullopt;
    }
    return root / inside->substr(1);
}

uint64_t defaultMemoryBuffer(const std::filesystem::path& root) {
    const uint64_t available = meminfo(root, "MemAvailable").value_or(0);
    uint64_t cap = 256ull << 20;
    uint64_t eighth = available / 8;
    return std::max<uint64_t>(1ull << 20, available ? std::min(cap, eighth) : cap);
}

namespace {
// The "live.*" settings among the engine's settings.
std::map<std::string, std::string> liveSettingsOf(const std::map<std::string, std::string>& all) {
    std::map<std::string, std::string> s;
    for (const char* key : {"live.memory.bufferBytes", "live.disk.blockSize", "live.disk.sharePercent", "live.disk.timeLimitSeconds"}) {
        auto it = all.find(key);
        if (it != all.end() && !it->second.empty()) s[key] = it->second;
    }
    return s;
}
}  // namespace

std::map<std::string, std::string> liveSettings(const std::filesystem::path& engineFolder) {
    return liveSettingsOf(machine::engineSettings(engineFolder));
}

BuiltinEnvironment environmentFor(const std::filesystem::path& engineFolder) {
    // The engine's settings file is read once per run.
    const std::map<std::string, std::string> all = machine::engineSettings(engineFolder);
    BuiltinEnvironment env;
    env.settings = liveSettingsOf(all);
    // The same machine the engine reads, refused as it is; the test's own reads of a tree check
    // nothing, so the whole tree is checked first.
    const std::string value = machine::configuredMachine(engineFolder, all);
    machine::checkMachineTree(value);
    if (value.rfind("live:", 0) == 0) env.root = value.substr(5);
    return env;
}

namespace {
// Gives every ERR event of a test its error code (the codes of Configuration/ErrorCodes.csv), so
// the results and the event log name one for each failure.
class CodedHost final : public TestHost {
public:
    CodedHost(TestHost& inner, std::string code) : inner_(inner), code_(std::move(code)) {}
    bool stopRequested() override { return inner_.stopRequested(); }
    void percent(int32_t p) override { inner_.percent(p); }
    void progress(const std::string& text) override { inner_.progress(text); }
    void event(int32_t type, const std::string& message) override {
        inner_.event(type, message, type == EVENT_ERR ? code_ : std::string());
    }
    void event(int32_t type, const std::string& message, const std::string& code) override {
        inner_.event(type, message, code);
    }
    void covered(const std::string& text) override { inner_.covered(text); }

private:
    TestHost& inner_;
    std::string code_;
};

int32_t runCoded(const std::string& builtin, const DeviceDescription& device, const BuiltinEnvironment& env,
                 TestHost& host);
}  // namespace

std::string errorCodeOf(const std::string& builtin) {
    static const std::map<std::string, std::string> codes = {
        {"vntrcpu/CPURegisterTest", "CPU-0001"},   {"vntrcpu/CPUMathTest", "CPU-0002"},
        {"vntrmemory/MemoryPatternTest", "MEM-0001"}, {"vntrdisk/DiskLinearReadTest", "HDD-0200"},
        {"vntrdisk/DiskRandomSeekTest", "HDD-0201"},
        {"vntrnetwork/NetworkCableTest", "NET-0002"}, {"vntroptical/OpticalReadyTest", "ODD-0001"},
    };
    auto it = codes.find(builtin);
    return it == codes.end() ? "LIVE-0000" : it->second;
}

int32_t runBuiltinTest(const std::string& builtin, const DeviceDescription& device, const BuiltinEnvironment& env,
                       TestHost& host) {
    CodedHost coded(host, errorCodeOf(builtin));
    return runCoded(builtin, device, env, coded);
}

namespace {
int32_t runCoded(const std::string& builtin, const DeviceDescription& device, const BuiltinEnvironment& env,
                 TestHost& host) {
    if (builtin == "vntrcpu/CPURegisterTest") return processorTest(false, device, host);
    if (builtin == "vntrcpu/CPUMathTest") return processorTest(true, device, host);
    if (builtin == "vntrmemory/MemoryPatternTest") return memoryTest(env, host);
    if (builtin == "vntrdisk/DiskLinearReadTest") return surfaceScan(device, env, host);
    if (builtin == "vntrdisk/DiskRandomSeekTest") return randomReads(device, env, host);
    if (builtin == "vntrnetwork/NetworkCableTest") return networkLink(device, env, host);
    if (builtin == "vntroptical/OpticalReadyTest") return opticalReady(device, env, host);
    host.event(EVENT_ERR, "There is no built-in test " + builtin + ".");
    return RESULT_INTERNALERROR;
}

}  // namespace

}  // namespace vntr::live
