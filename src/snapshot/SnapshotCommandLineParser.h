#pragma once
// The snapshot options ("-h", "-r" and none) and the parser of the snapshot entry's arguments.

#include <optional>
#include <string>
#include <vector>

namespace vntrinc {

class CommandLineOptionsEnum {
public:
    // Made at first use, with the descriptions in the language of that moment.
    static const CommandLineOptionsEnum& NO_OPTIONS();
    static const CommandLineOptionsEnum& COMMAND_LINE_HELP();
    static const CommandLineOptionsEnum& RUN_ONCE();

    // NullPointerException naming "option", "description", "cmdSample" or "longDescription".
    CommandLineOptionsEnum(const std::optional<std::string>& option, const std::optional<std::string>& description,
                           const std::optional<std::string>& cmdSample,
                           const std::optional<std::string>& longDescription);

    const std::string& getCommandOption() const { return cmdOption; }
    const std::string& getDescription() const { return cmdDescription; }
    const std::string& getSample() const { return cmdSample; }
    const std::string& getLongDescription() const { return longDescription; }

    // COMMAND_LINE_HELP, RUN_ONCE, NO_OPTIONS: every search runs in this order.
    static std::vector<const CommandLineOptionsEnum*> getAllOptions();
    static std::string getHelp();

    bool operator==(const CommandLineOptionsEnum& other) const { return this == &other; }

private:
    std::string cmdOption;
    std::string cmdDescription;
    std::string cmdSample;
    std::string longDescription;
};

class SnapshotCommandLineParser {
public:
    // UnsupportedOperationException for an unknown option or more than one argument.
    explicit SnapshotCommandLineParser(const std::optional<std::vector<std::string>>& args);

    void checkValidOption(const std::optional<std::string>& option) const;
    bool isValidOption(const std::optional<std::string>& option) const;
    const CommandLineOptionsEnum& getCommandOption() const;
    const std::string& getGivenOption() const { return commandOption; }
    std::string getHelp() const { return CommandLineOptionsEnum::getHelp(); }
    // "snapshot " and every argument followed by one blank.
    static std::string getSnapshotCommand(const std::optional<std::vector<std::string>>& args);

private:
    std::string commandOption;
};

}  // namespace vntrinc
