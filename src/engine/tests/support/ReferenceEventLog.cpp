/*
 * Rebuilds the event-log text from an array of message events and leaves the array reordered. The
 * events are stable-sorted by time stamp, then grouped by test, module and device name compared
 * without case, and the groups follow the order of their earliest events. The text opens with the
 * product version and the current time. Then, for each group, it writes the names from the group's
 * first event and, for each event, the type, description and time, followed by an error code, an
 * engine exit code or "---".
 */
#include "ReferenceEventLog.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>
#include <utility>

#include "engine/AbstractTestMessageEvent.h"
#include "engine/MessageEventTypeEnum.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/TestRunEventMessageEvent.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"

using namespace vntrinc;

namespace {

using EventArray = MessageEventGroupParser::EventArray;

// Stable sort by time stamp, each stamp read once.
void sortByTimeStamp(EventArray& events) {
    // Sorts (stamp, original index) pairs, so each stamp is read once and each event is moved
    // once. For stamps 5, 3, 5 the order becomes indices 1, 0, 2, and equal stamps keep their
    // array order.
    std::vector<std::pair<ITestMessageEvent::TimeStamp, size_t>> order;
    order.reserve(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        // A null event throws here, before any event has been moved.
        NullChecker::check("event", events[i]);
        order.emplace_back(events[i]->getTimeStamp(), i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    EventArray sorted;
    sorted.reserve(events.size());
    for (const auto& entry : order) sorted.push_back(std::move(events[entry.second]));
    events = std::move(sorted);
}

// Equality and the hash both see the folded names, so two events whose names differ only in case
// fall in one group.
struct GroupKey {
    std::string test, module, device;  // lower case
    bool operator==(const GroupKey&) const = default;
};
struct GroupKeyHash {
    // Mixes each further field's hash into the seed with shifts and a constant, so the result
    // depends on field order as well as on content.
    size_t operator()(const GroupKey& k) const {
        std::hash<std::string> h;
        size_t seed = h(k.test);
        seed ^= h(k.module) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= h(k.device) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// The groups of time-sorted events, as indices into the array, with the names of each group's
// first event as it read them.
struct Grouping {
    std::vector<std::vector<size_t>> members;
    // The names as the group's first event gave them, with their case kept.
    std::vector<std::pair<std::string, std::string>> testAndDevice;
};

// Equal keys ignoring case are equal keys of one hash: case is folded before hashing.
Grouping group(const EventArray& sorted) {
    Grouping g;
    std::unordered_map<GroupKey, size_t, GroupKeyHash> index;
    // Only a capacity hint; the grouping is the same for any value.
    index.reserve(sorted.size() / 4 + 1);
    for (size_t i = 0; i < sorted.size(); ++i) {
        const auto& event = sorted[i];
        std::string test = event->getTestName();
        std::string device = event->getDeviceName();
        GroupKey key{StringUtil::foldCase(test), StringUtil::foldCase(event->getModuleName()), StringUtil::foldCase(device)};
        // A new key gets the next group number, so groups are numbered in the order of their
        // earliest events.
        auto [it, added] = index.try_emplace(std::move(key), g.members.size());
        if (added) {
            g.members.emplace_back();
            g.testAndDevice.emplace_back(std::move(test), std::move(device));
        }
        g.members[it->second].push_back(i);
    }
    return g;
}

Grouping sortAndGroup(EventArray& events) {
    sortByTimeStamp(events);
    return group(events);
}

// Replaces &, <, > and " with entities and passes every other byte unchanged, so multi-byte UTF-8
// text survives.
std::string escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Formats time stamps, reusing the text of the last second: sorted messages come in runs of the
// same second.
class DateFormatter {
public:
    // The reference points to the cached text and stays valid only until the next call; the caller
    // appends it at once.
    const std::string& format(ITestMessageEvent::TimeStamp time) {
        auto second = std::chrono::floor<std::chrono::seconds>(time);
        // valid marks the first call, because a stamp at the clock's epoch would otherwise match
        // the default last. Any later stamp in the same whole second as the previous one reuses
        // its text.
        if (!valid || second != last) {
            text = MessageEventGroupParser::formatDateTime(time);
            last = second;
            valid = true;
        }
        return text;
    }

private:
    bool valid = false;
    std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds> last;
    std::string text;
};

// Compares addresses because the enum values are singletons; start, informative and warning
// messages get "---" in place of an exit code.
bool isDisplayableEventeType(const MessageEventTypeEnum& type) {
    return &type != &MessageEventTypeEnum::TESTSTART && &type != &MessageEventTypeEnum::INFORMATIVEMSG &&
           &type != &MessageEventTypeEnum::WARNINGMSG;
}

}  // namespace

namespace vntrtest {

std::string referenceEventLogText(EventArray& messageEvents, bool html) {
    // The sort happens in place, so the group indices refer to messageEvents as reordered.
    Grouping g = sortAndGroup(messageEvents);

    const std::string LS = (html ? "<br>" : "") + VMArgumentsManager::getSystemNewLine();
    auto inserted = [html](const std::string& text) { return html ? escapeHtml(text) : text; };
    const std::string separator(78, '-');
    const std::string testNameLabel = Msg::getString("LogFileWindow.testName") + ": ";
    const std::string deviceNameLabel = Msg::getString("LogFileWindow.deviceName") + ": ";
    const std::string eventTypeLabel = "\t*" + Msg::getString("LogFileWindow.eventType") + ": ";
    const std::string descriptionLabel = "\t " + Msg::getString("LogFileWindow.description") + ": ";
    const std::string timeLabel = "\t " + Msg::getString("LogFileWindow.time") + ": ";
    const std::string errorCodeLabel = "\t " + Msg::getString("TestResultsPage.errorCodeColumn") + ": ";
    const std::string exitCodeLabel = "\t " + Msg::getString("LogFileWindow.engineExitCode") + ": ";
    const MessageEventTypeEnum* const types[] = {&MessageEventTypeEnum::TESTSTART,      &MessageEventTypeEnum::TESTFINISH,
                                                 &MessageEventTypeEnum::ABORT,          &MessageEventTypeEnum::INFORMATIVEMSG,
                                                 &MessageEventTypeEnum::WARNINGMSG,     &MessageEventTypeEnum::ERRORMSG};
    std::vector<std::pair<const MessageEventTypeEnum*, std::string>> typeTexts;
    // Type texts are fetched once for the six known types; typeText looks up any other type on
    // every use.
    for (const auto* type : types) typeTexts.emplace_back(type, Msg::getString("LogFileWindow." + type->toString()));
    auto typeText = [&typeTexts](const MessageEventTypeEnum& type) -> std::string {
        for (const auto& [t, text] : typeTexts)
            if (t == &type) return text;
        return Msg::getString("LogFileWindow." + type.toString());
    };

    std::string text;
    text.reserve(256 + messageEvents.size() * 160);
    text += LS;
    text += Msg::getString("productVersion") + ": " + inserted(SorvexTypeMaps::getVersionNumber()) + LS;
    text += LS;
    // The header time is when the text is built, not the stamp of any event.
    text += MessageEventGroupParser::formatDateTime(AbstractTestMessageEvent::now()) + LS;
    text += LS;

    DateFormatter dates;
    for (size_t k = 0; k < g.members.size(); ++k) {
        text += testNameLabel + inserted(g.testAndDevice[k].first) + LS;
        text += deviceNameLabel + inserted(g.testAndDevice[k].second) + LS;
        text += separator + LS;
        for (size_t i : g.members[k]) {
            const ITestMessageEvent& event = *messageEvents[i];
            const MessageEventTypeEnum& type = event.getEventType();
            text += eventTypeLabel + typeText(type) + LS;
            text += descriptionLabel + inserted(event.getDescription()) + LS;
            text += timeLabel + dates.format(event.getTimeStamp()) + LS;
            // Engine run events show an error code only when they are error messages, "null" if
            // they carry none; their other types get just a blank line.
            if (const auto* engineEvent = dynamic_cast<const TestRunEventMessageEvent*>(&event)) {
                if (&type == &MessageEventTypeEnum::ERRORMSG)
                    text += errorCodeLabel + inserted(engineEvent->getEventCode().value_or("null")) + LS + LS;
                else
                    text += LS;
            } else if (isDisplayableEventeType(type)) {
                text += exitCodeLabel + inserted(event.getEngineExitCode()) + LS + LS;
            } else {
                text += exitCodeLabel + "---" + LS + LS;
            }
        }
    }
    return text;
}

}  // namespace vntrtest
