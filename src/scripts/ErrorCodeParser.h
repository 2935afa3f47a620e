#pragma once
// Reader of an error-code file: comma-separated rows of test module, test index, test name and
// error code, one row per line, and lookups of a row by module and index (both ignoring case).
//
//   vntrsmart,0,SMART Status Test,HDD-0100
//
// Lines are trimmed and blank lines skipped; an empty column keeps its place; columns after the
// fourth are ignored. A missing module, index or name reads "nada", a missing code "---". Each
// reader has its own table of at most 300 rows, emptied whenever a file is loaded.

#include <array>
#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

namespace vntrinc {

class ErrorCodeParser {
public:
    static constexpr const char* TOKEN_DELIMITER = ",";
    static constexpr const char* FIRST_KEY = "MODULE_NAME";
    static constexpr const char* SECOND_KEY = "TEST_INDEX";
    static constexpr const char* THIRD_KEY = "TEST_NAME";
    static constexpr const char* FOURTH_KEY = "ERROR_CODE";
    static constexpr int FIRST_TOKEN = 1;
    static constexpr int SECOND_TOKEN = 2;
    static constexpr int THIRD_TOKEN = 3;
    static constexpr int FOURTH_TOKEN = 4;
    static constexpr size_t MAX_ROWS = 300;

    ErrorCodeParser() = default;

    // Loads the file named by "vntrinc.home" immediately followed by the name (the installation
    // folder and a separator when the setting is absent). A failure while reading is reported on
    // standard error; the rows read before it stay.
    void setFile(const std::optional<std::string>& name);
    // Reads the rows of a file still open; nothing otherwise.
    void loadErrorCodes();
    bool isFileThere(const std::optional<std::string>& name) const;

    // 0 for a missing or empty line; otherwise the line's columns become the current row's and 1.
    int processTokens(const std::optional<std::string>& line);
    int processLine(const std::optional<std::string>& line);

    // "---" when an argument is missing or empty; none before a file was found; otherwise the code
    // of the first row of the module and index, "----" when the table ends without one, "---"
    // when all 300 rows were searched in vain.
    std::optional<std::string> getErrorCode(const std::optional<std::string>& moduleName,
                                            const std::optional<std::string>& testIndex) const;
    // The test name of that row; none for a missing argument, before a file was found or without a
    // row.
    std::optional<std::string> getErrorDescription(const std::optional<std::string>& moduleName,
                                                   const std::optional<std::string>& testIndex) const;

private:
    struct Row {
        std::string moduleName, testIndex, testName, errorCode;
    };

    std::string pathOf(const std::string& name) const;
    void processFile();
    void setTokenValue(int position, const std::string& text);
    // The row of module and index: its slot, or MAX_ROWS when every slot was searched, or the
    // number of rows when the table ended first.
    size_t find(const std::string& moduleName, const std::string& testIndex) const;

    std::ifstream in;
    std::array<Row, MAX_ROWS> propErrorCodes;
    size_t iErrorCodesCount = 0;
    std::optional<std::string> moduleName, testIndex, testName, errorCode;
    bool bFileIsThere = false;
};

}  // namespace vntrinc
