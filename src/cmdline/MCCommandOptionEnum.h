#pragma once
// The options of the headless mode's command line, with the texts of its help. Constants compare
// by identity.

#include <optional>
#include <string>
#include <vector>

namespace vntrinc {

class MCCommandOptionEnum {
public:
    // "-s": run a test script.
    static const MCCommandOptionEnum& SCRIPT_OPTION();

    const std::string& getCommandOption() const { return cmdOption; }
    const std::string& getShortDescription() const { return shortDescription; }
    const std::string& getCmdSample() const { return cmdSample; }
    const std::string& getLongDescription() const { return longDescription; }

    // Every option in declaration order (a new array).
    static std::vector<const MCCommandOptionEnum*> getAllOptions();
    // The help text: welcome, version, the options and their descriptions.
    static std::string getHelp();

    bool operator==(const MCCommandOptionEnum& o) const { return this == &o; }
    MCCommandOptionEnum(const MCCommandOptionEnum&) = delete;
    MCCommandOptionEnum& operator=(const MCCommandOptionEnum&) = delete;

    // The engine's own version, shown in the help.
    static constexpr const char* VERSION_NUMBER = "1.00.000";

private:
    // NullPointerException naming "cmdOption", "cmdShortDescription", "cmdSample" or
    // "cmdLongDescription".
    MCCommandOptionEnum(const std::optional<std::string>& cmdOption, const std::optional<std::string>& shortDescription,
                        const std::optional<std::string>& cmdSample, const std::optional<std::string>& longDescription);

    std::string cmdOption;
    std::string shortDescription;
    std::string cmdSample;
    std::string longDescription;
};

}  // namespace vntrinc
