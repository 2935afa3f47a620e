#include "TestFiles.h"

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vntrtest {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vntrtest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void writeFile(const fs::path& file, std::string_view content) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool containsLine(const fs::path& file, std::string_view fragment) {
    for (const auto& line : readLines(file))
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

fs::path sourceDir() {
    const char* s = std::getenv("VNTR_SOURCE_DIR");
    return s ? fs::path(s) : fs::path(VNTR_SOURCE_DIR_DEFAULT);
}

fs::path installTree() {
    const char* s = std::getenv("VNTR_INSTALL_TREE");
    return s ? fs::path(s) : fs::path(VNTR_INSTALL_TREE_DEFAULT);
}

std::string compareWithGolden(std::string_view actual, const fs::path& golden) {
    fs::path file = sourceDir() / golden;
    const char* update = std::getenv("VNTR_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        writeFile(file, actual);
        return {};
    }
    if (!fs::exists(file)) return "golden file " + file.string() + " does not exist";
    std::string expected = readFile(file);
    if (expected == actual) return {};
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    size_t line = 1 + static_cast<size_t>(std::count(expected.begin(), expected.begin() + static_cast<long>(i), '\n'));
    auto excerpt = [&](std::string_view s) {
        size_t b = s.rfind('\n', i == 0 ? 0 : i - 1);
        b = (b == std::string_view::npos) ? 0 : b + 1;
        size_t e = s.find('\n', i);
        return std::string(s.substr(b, (e == std::string_view::npos ? s.size() : e) - b));
    };
    return "differs from " + file.string() + " at line " + std::to_string(line) + "\n  expected: " +
           excerpt(expected) + "\n  actual:   " + excerpt(actual);
}

}  // namespace vntrtest
