/*
 * Checks the headless command line: exactly two arguments, a known option, and for the script
 * option a script file that exists. The known options are fetched once in the member initialiser,
 * before any check runs.
 */
#include "MCCommandLineParser.h"

#include "IXMLFileMessage.h"
#include "MCCommandOptionEnum.h"
#include "runtime/Exceptions.h"

namespace vntrinc {

MCCommandLineParser::MCCommandLineParser(const std::vector<std::string>& args)
    : allKnownOptions(MCCommandOptionEnum::getAllOptions()) {
    // A wrong count reports every argument and appends the help text.
    if (args.size() != 2)
        throw IllegalArgumentException("Argument: " + getArgumentList(args) + ", not supported." +
                                       IXMLFileMessage::lineSeparator() + MCCommandOptionEnum::getHelp());
    argumentParameters = args;
    commandOption = getOption(args[0]);
    if (commandOption == nullptr) throw IllegalArgumentException("Script Option: " + args[0] + ", not supported.");
    if (commandOption->getCommandOption() == MCCommandOptionEnum::SCRIPT_OPTION().getCommandOption()) {
        testFile = args[1];
        std::error_code ec;
        // An empty name is rejected before any lookup. exists with an error_code returns false
        // instead of throwing when the lookup fails, so such a file is reported as not existing.
        if (args[1].empty() || !std::filesystem::exists(testFile, ec))
            throw IllegalArgumentException("Script File: " + args[1] + ", doesn't exist.");
    }
}

const MCCommandOptionEnum* MCCommandLineParser::getOption(const std::string& option) const {
    // Exact string comparison, so "-S" is not known.
    for (const MCCommandOptionEnum* known : allKnownOptions)
        if (known->getCommandOption() == option) return known;
    return nullptr;
}

std::string MCCommandLineParser::getArgumentList(const std::vector<std::string>& args) {
    std::string list;
    // ["-x", "a", "b"] gives "-x, a, b"; no arguments gives "".
    for (size_t i = 0; i < args.size(); ++i) list += (i == 0 ? "" : ", ") + args[i];
    return list;
}

}  // namespace vntrinc
