/*
 * Holds the command-line option constants and formats the help text. SCRIPT_OPTION is a
 * function-local static, so its descriptions are fetched through Msg on its first call.
 * getAllOptions and getHelp both go through it, so whichever of these runs first triggers that
 * lookup.
 */
#include "MCCommandOptionEnum.h"

#include "IXMLFileMessage.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

MCCommandOptionEnum::MCCommandOptionEnum(const std::optional<std::string>& option, const std::optional<std::string>& brief,
                                         const std::optional<std::string>& sample, const std::optional<std::string>& details) {
    // Each text is checked in parameter order before any field is set, so the first missing one is
    // the one reported.
    NullChecker::check("cmdOption", option);
    NullChecker::check("cmdShortDescription", brief);
    NullChecker::check("cmdSample", sample);
    NullChecker::check("cmdLongDescription", details);
    cmdOption = *option;
    shortDescription = *brief;
    cmdSample = *sample;
    longDescription = *details;
}

// Made at the first use, once the localisation service is settled.
const MCCommandOptionEnum& MCCommandOptionEnum::SCRIPT_OPTION() {
    static const MCCommandOptionEnum option(std::string("-s"), Msg::getString("MCCommandOptionEnum.scriptShortDescription"),
                                            std::string("vntr5qelw32 -s"),
                                            Msg::getString("MCCommandOptionEnum.scriptLongDescription"));
    return option;
}

std::vector<const MCCommandOptionEnum*> MCCommandOptionEnum::getAllOptions() { return {&SCRIPT_OPTION()}; }

std::string MCCommandOptionEnum::getHelp() {
    const std::string ls = IXMLFileMessage::lineSeparator();
    std::string help = Msg::getString("MCCommandOptionEnum.welcome") + ls;
    // The version line is followed by an empty line.
    help += Msg::getString("MCCommandOptionEnum.version") + ": " + VERSION_NUMBER + ls + ls;
    help += Msg::getString("MCCommandOptionEnum.commandLineOptionDescription") + ls + ls;
    // Each option gets three parts: "switch -- short description", then the sample line, then the
    // long description indented by a tab, each part followed by an empty line.
    for (const MCCommandOptionEnum* option : getAllOptions()) {
        help += option->cmdOption + " -- " + option->shortDescription + ls;
        help += option->cmdSample + ls + ls;
        help += "\t" + option->longDescription + ls + ls;
    }
    return help;
}

}  // namespace vntrinc
