/*
 * Builds the three snapshot options as singletons made at first use, renders their help text, and
 * checks the snapshot entry's arguments against them. The parser accepts zero or one argument.
 * With none, commandOption stays empty and getCommandOption resolves it to NO_OPTIONS, whose
 * option text is also empty. With one, the text must match an option ignoring case and is stored
 * as given. Options compare by address, so callers identify the chosen option by comparing it with
 * the singleton accessors.
 */
#include "SnapshotCommandLineParser.h"

#include "runtime/Exceptions.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/OperatingSystem.h"
#include "runtime/StringUtil.h"

namespace vntrinc {

namespace {

// Checks the optional through NullChecker under the given name before dereferencing, so a missing
// text fails with that name instead of being read.
const std::string& checkedValue(const char* name, const std::optional<std::string>& value) {
    NullChecker::check(name, value);
    return *value;
}

// Falls back to "\n" when the platform reports no separator.
std::string lineSeparator() { return OperatingSystem::getOSLineSeparator().value_or("\n"); }

constexpr const char* VERSION_NUMBER = "1.00.000";

}  // namespace

CommandLineOptionsEnum::CommandLineOptionsEnum(const std::optional<std::string>& option,
                                               const std::optional<std::string>& description,
                                               const std::optional<std::string>& sample,
                                               const std::optional<std::string>& longDesc)
    : cmdOption(checkedValue("option", option)),
      cmdDescription(checkedValue("description", description)),
      cmdSample(checkedValue("cmdSample", sample)),
      longDescription(checkedValue("longDescription", longDesc)) {}

const CommandLineOptionsEnum& CommandLineOptionsEnum::NO_OPTIONS() {
    // A function-local static, so the descriptions are looked up once, at the first call, and
    // every later call returns the same object.
    static const CommandLineOptionsEnum c{std::string(""), Msg::getString("SnapshotCommandLineParser.noOptionsDescription"),
                                          std::string("snapshot "),
                                          Msg::getString("ProfilerCommandLineParser.noOptionsLongDescription")};
    return c;
}

const CommandLineOptionsEnum& CommandLineOptionsEnum::COMMAND_LINE_HELP() {
    static const CommandLineOptionsEnum c{std::string("-h"), Msg::getString("ProfilerCommandLineParser.commandLineHelp"),
                                          std::string("snapshot -h"),
                                          Msg::getString("ProfilerCommandLineParser.commandLineHelp")};
    return c;
}

const CommandLineOptionsEnum& CommandLineOptionsEnum::RUN_ONCE() {
    static const CommandLineOptionsEnum c{std::string("-r"),
                                          Msg::getString("ProfilerCommandLineParser.runOnceCommandDescription"),
                                          std::string("snapshot -r"),
                                          Msg::getString("ProfilerCommandLineParser.runOnceCommandLongDescription")};
    return c;
}

std::vector<const CommandLineOptionsEnum*> CommandLineOptionsEnum::getAllOptions() {
    return {&COMMAND_LINE_HELP(), &RUN_ONCE(), &NO_OPTIONS()};
}

std::string CommandLineOptionsEnum::getHelp() {
    std::string help = Msg::getString("SysInfoProfiler.welcome") + lineSeparator() +
                       Msg::getString("SysInfoProfiler.version") + ": " + VERSION_NUMBER + lineSeparator() +
                       lineSeparator();
    help += Msg::getString("ProfilerCommandLineParser.commandLineOptionDescription") + lineSeparator() + lineSeparator();
    // Each option becomes: the option, " -- ", the short description, then the sample line, a
    // blank line, the tab-indented long description and another blank line.
    for (const auto* o : getAllOptions()) {
        help += o->cmdOption + " -- " + o->cmdDescription + lineSeparator() + o->cmdSample + lineSeparator() +
                lineSeparator() + "\t" + o->longDescription + lineSeparator() + lineSeparator();
    }
    return help;
}

SnapshotCommandLineParser::SnapshotCommandLineParser(const std::optional<std::vector<std::string>>& args) {
    if (!args || args->empty()) return;
    // The first argument is validated before it is stored, so an unknown option is reported even
    // when more arguments follow.
    checkValidOption((*args)[0]);
    commandOption = (*args)[0];
    // Example: {"-r", "-h"} passes the first check, then throws with "snapshot -r -h " appended to
    // the message.
    if (args->size() > 1)
        throw UnsupportedOperationException(Msg::getString("ProfilerCommandLineParser.multipleCommandOptionsException") +
                                            " " + getSnapshotCommand(args));
}

bool SnapshotCommandLineParser::isValidOption(const std::optional<std::string>& option) const {
    if (!option) return false;
    for (const auto* o : CommandLineOptionsEnum::getAllOptions())
        if (StringUtil::equalsIgnoreCase(o->getCommandOption(), *option)) return true;
    return false;
}

void SnapshotCommandLineParser::checkValidOption(const std::optional<std::string>& option) const {
    if (isValidOption(option)) return;
    throw UnsupportedOperationException(Msg::getString("ProfilerCommandLineParser.unknownOptionException") + ": " +
                                        option.value_or("null"));
}

const CommandLineOptionsEnum& SnapshotCommandLineParser::getCommandOption() const {
    // Matches ignoring case, so a stored "-R" resolves to RUN_ONCE; the NO_OPTIONS fallback also
    // covers the empty option of a run without arguments.
    for (const auto* o : CommandLineOptionsEnum::getAllOptions())
        if (StringUtil::equalsIgnoreCase(o->getCommandOption(), commandOption)) return *o;
    return CommandLineOptionsEnum::NO_OPTIONS();
}

std::string SnapshotCommandLineParser::getSnapshotCommand(const std::optional<std::vector<std::string>>& args) {
    // Example: {"-r"} gives "snapshot -r "; an absent list gives just "snapshot ".
    std::string command = "snapshot ";
    if (args)
        for (const auto& a : *args) command += a + " ";
    return command;
}

}  // namespace vntrinc
