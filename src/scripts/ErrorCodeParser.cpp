/*
 * Loads an error-code file into a fixed table of rows and answers lookups by module and index.
 * setFile resolves the path and empties the table; when the file exists, it opens the file, and
 * processFile reads it line by line. processTokens splits each non-blank line into the four
 * current-row fields, which are then stored in the next slot with defaults. Lookups scan the
 * filled slots in order, so the first matching row wins.
 */
#include "ErrorCodeParser.h"

#include <filesystem>
#include <iostream>
#include <vector>

#include "runtime/Installation.h"
#include "runtime/Logger.h"
#include "runtime/Settings.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace fs = std::filesystem;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.qel.utility.ErrorCodeParser")

// Blanks and control characters off both ends.
std::string trimControls(const std::string& s) {
    // Every byte up to 32 counts as blank, so the carriage return at the end of a CRLF line is
    // removed too.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

bool emptyOrNull(const std::optional<std::string>& s) { return !s || s->empty(); }
}  // namespace

std::string ErrorCodeParser::pathOf(const std::string& name) const {
    auto home = Settings::get(VMArgumentsManager::VNTRINC_HOME);
    if (home) return *home + name;
    // With the setting present, it is prefixed as it stands, so it must end in a separator itself
    // for the name to land inside that folder.
    return (Installation::folder() / "").string() + name;
}

void ErrorCodeParser::setFile(const std::optional<std::string>& name) {
    std::string path = pathOf(name.value_or(""));
    LOG().info("Error code file :  " + path);
    iErrorCodesCount = 0;
    // The table is cleared before the existence check. Naming a missing file therefore leaves an
    // empty table, while bFileIsThere keeps any earlier true.
    propErrorCodes.fill(Row{});
    if (!isFileThere(name)) return;
    bFileIsThere = true;
    // Closing and clearing reset a stream left by an earlier load, including its failure bits,
    // before the new open.
    in.close();
    in.clear();
    in.open(path, std::ios::binary);
    if (!in.is_open()) {
        std::cerr << "ErrorCodeParser.setFile: cannot open " << path << std::endl;
        return;
    }
    loadErrorCodes();
}

void ErrorCodeParser::loadErrorCodes() {
    if (!in.is_open()) return;
    processFile();
    in.close();
}

bool ErrorCodeParser::isFileThere(const std::optional<std::string>& name) const {
    std::error_code ec;
    return fs::is_regular_file(pathOf(name.value_or("")), ec);
}

void ErrorCodeParser::processFile() {
    try {
        for (std::string raw; std::getline(in, raw);) {
            std::string line = trimControls(raw);
            if (line.empty()) continue;
            processLine(line);
            // The check runs before storing, so a 301st non-blank line throws and the first 300
            // rows stay.
            if (iErrorCodesCount == MAX_ROWS)
                throw std::length_error("the table holds " + std::to_string(MAX_ROWS) + " rows; the rest is not read");
            // Fields that processTokens left unset get defaults: "mod,,Name" gives index "nada"
            // and code "---".
            propErrorCodes[iErrorCodesCount++] = Row{moduleName.value_or("nada"), testIndex.value_or("nada"),
                                                     testName.value_or("nada"), errorCode.value_or("---")};
        }
        if (in.bad()) throw std::ios_base::failure("the file could not be read to its end");
    } catch (const std::exception& e) {
        std::cerr << "ErrorCodeParser.processFile: " << e.what() << std::endl;
    }
}

int ErrorCodeParser::processLine(const std::optional<std::string>& line) { return processTokens(line); }

int ErrorCodeParser::processTokens(const std::optional<std::string>& line) {
    if (emptyOrNull(line)) return 0;
    // Resetting first keeps a previous line's columns out of a shorter row.
    moduleName.reset();
    testIndex.reset();
    testName.reset();
    errorCode.reset();
    // An empty column keeps its place, so a missing index never shifts the name into its column.
    std::vector<std::string> columns = StringUtil::split(*line, TOKEN_DELIMITER[0]);
    for (size_t i = 0; i < columns.size() && i < 4; ++i) setTokenValue(static_cast<int>(i) + 1, columns[i]);
    return 1;
}

void ErrorCodeParser::setTokenValue(int position, const std::string& text) {
    // An empty column leaves its field unset, so the default applies when the row is stored.
    if (text.empty()) return;
    switch (position) {
        case FIRST_TOKEN: moduleName = text; break;
        case SECOND_TOKEN: testIndex = text; break;
        case THIRD_TOKEN: testName = text; break;
        case FOURTH_TOKEN: errorCode = text; break;
        default: break;
    }
}

size_t ErrorCodeParser::find(const std::string& module, const std::string& index) const {
    std::string m = trimControls(module), t = trimControls(index);
    for (size_t i = 0; i < iErrorCodesCount; ++i)
        if (StringUtil::equalsIgnoreCase(propErrorCodes[i].moduleName, m) && StringUtil::equalsIgnoreCase(propErrorCodes[i].testIndex, t))
            return i;
    return iErrorCodesCount;
}

std::optional<std::string> ErrorCodeParser::getErrorCode(const std::optional<std::string>& module,
                                                         const std::optional<std::string>& index) const {
    if (emptyOrNull(module) || emptyOrNull(index)) return std::string("---");
    if (!bFileIsThere) return std::nullopt;
    size_t at = find(*module, *index);
    if (at < iErrorCodesCount) return propErrorCodes[at].errorCode;
    // find returns MAX_ROWS only when the table is full. So "---" marks a miss in a full table,
    // and "----" a miss in a shorter one.
    return std::string(at == MAX_ROWS ? "---" : "----");
}

std::optional<std::string> ErrorCodeParser::getErrorDescription(const std::optional<std::string>& module,
                                                                const std::optional<std::string>& index) const {
    if (emptyOrNull(module) || emptyOrNull(index) || !bFileIsThere) return std::nullopt;
    size_t at = find(*module, *index);
    if (at < iErrorCodesCount) return propErrorCodes[at].testName;
    return std::nullopt;
}

}  // namespace vntrinc
