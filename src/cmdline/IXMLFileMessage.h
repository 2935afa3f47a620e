#pragma once
// A results-file message: the text of results.xml, which the front end polls to show the run. The
// run's message (SorvexEngineToMCMessage) and the error message (the error factory) both write it.
//
// The file is UTF-8, rebuilt whole on every write and written to a temporary file in the same
// folder that is then renamed over results.xml, so the front end never reads a partial file.
// Every value is XML-escaped.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vntrinc {

class IXMLFileMessage {
public:
    static constexpr const char* RESULTS_FILE_NAME = "results.xml";
    static constexpr const char* RUNNING_STATUS = "Running";
    static constexpr const char* DONE_STATUS = "Done";
    static constexpr const char* encoding = "UTF-8";

    virtual ~IXMLFileMessage() = default;

    virtual std::string getXMLMessage() = 0;
    virtual std::string getPageTitle() = 0;
    virtual std::string getOverallStatus() = 0;
    virtual std::string getCOL3() = 0;
    // Which write of the file: the writes while the run goes are not synced to the disk (the front
    // end reads each at once, and a sync every 500 ms would wait on the disk's journal); the last
    // write of a run is, so that a power cut after the run does not take its results with it.
    enum class Write { Running, Last };
    // Writes the file; returns it.
    virtual std::filesystem::path createMessageFile(Write write) = 0;
    // Milliseconds until the next write, also written as the file's TIMEOUT.
    virtual int32_t getTimeOutValue() = 0;

    // results.xml in the exchange folder.
    static std::filesystem::path resultsFile();
    // The XML declaration and the document type, each followed by the line separator.
    static std::string MESSAGE_HEADER();
    // The platform's line separator.
    static std::string lineSeparator();
    // The file name without its folder and without one trailing ".xml" (letter case counts).
    static std::string scriptName(const std::filesystem::path& scriptFile);

protected:
    // The RESULTS start tag with the values of TEST_NAME, STATUS, COL1, COL2, COL3, LINE1,
    // LINE2, CANCELBTN and TIMEOUT, in that order, escaped here.
    static std::string resultsStartTag(const std::array<std::string, 9>& values);
    static std::string resultsEndTag();
};

}  // namespace vntrinc
