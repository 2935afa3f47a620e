#pragma once
// The headless mode's command line: the option "-s" (letter case counts) and the script file,
// exactly two arguments. A relative script name is relative to the working folder.

#include <filesystem>
#include <string>
#include <vector>

namespace vntrinc {

class MCCommandOptionEnum;

class MCCommandLineParser {
public:
    // IllegalArgumentException whose message says what is wrong: the argument count (followed by
    // the help text), an unknown option, or a script file that does not exist.
    explicit MCCommandLineParser(const std::vector<std::string>& args);

    const std::filesystem::path& getScriptFile() const { return testFile; }
    const MCCommandOptionEnum& getOption() const { return *commandOption; }
    // The option whose switch is the text exactly; none when there is none.
    const MCCommandOptionEnum* getOption(const std::string& option) const;
    // The arguments joined with ", ".
    static std::string getArgumentList(const std::vector<std::string>& args);

private:
    std::vector<std::string> argumentParameters{""};
    const MCCommandOptionEnum* commandOption = nullptr;
    std::filesystem::path testFile;
    std::vector<const MCCommandOptionEnum*> allKnownOptions;
};

}  // namespace vntrinc
