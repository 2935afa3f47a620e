#include "MessageEventGroupParser.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

#include "AbstractTestMessageEvent.h"
#include "MessageEventTypeEnum.h"
#include "SorvexTypeMaps.h"
#include "TestRunEventMessageEvent.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"

namespace vntrinc {

namespace {

using EventArray = MessageEventGroupParser::EventArray;

// Stable sort by time stamp, each stamp read once: the position breaks ties, so no merge buffer is
// needed, and the array is permuted in place.
void sortByTimeStamp(EventArray& events) {
    std::vector<std::pair<ITestMessageEvent::TimeStamp, size_t>> order;
    order.reserve(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        NullChecker::check("event", events[i]);
        order.emplace_back(events[i]->getTimeStamp(), i);
    }
    std::sort(order.begin(), order.end());
    // Position i takes the event from order[i].second; a position whose source is itself is done.
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i].second == i) continue;
        auto held = std::move(events[i]);
        size_t to = i;
        while (order[to].second != i) {
            size_t from = order[to].second;
            events[to] = std::move(events[from]);
            order[to].second = to;
            to = from;
        }
        events[to] = std::move(held);
        order[to].second = to;
    }
}

struct GroupKey {
    std::string test, module, device;  // lower case
    bool operator==(const GroupKey&) const = default;
};
struct GroupKeyHash {
    size_t operator()(const GroupKey& k) const {
        std::hash<std::string> h;
        size_t seed = h(k.test);
        seed ^= h(k.module) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= h(k.device) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// The groups of time-sorted events: group k holds the events order[start[k]] .. order[start[k+1]-1]
// in time order, and the names of its first event as it read them.
struct Grouping {
    std::vector<uint32_t> order;
    std::vector<uint32_t> start;
    std::vector<std::pair<std::string, std::string>> testAndDevice;

    size_t size() const { return testAndDevice.size(); }
};

// The group of each message. A test run's test, module and device do not change, so a run's
// names are read from the engine once per call, at its earliest message; messages of other kinds
// are read one by one. Equal keys ignoring case are equal keys of one hash: case is folded before
// hashing.
class Grouper {
public:
    explicit Grouper(Grouping& g) : g(g) {}

    uint32_t groupOf(const ITestMessageEvent& event) {
        const auto* runEvent = dynamic_cast<const AbstractTestMessageEvent*>(&event);
        if (runEvent != nullptr) {
            auto known = runs.find(runEvent->getTestRun().get());
            if (known != runs.end()) return known->second;
        }
        std::string test = event.getTestName();
        std::string device = event.getDeviceName();
        GroupKey key{StringUtil::toLower(test), StringUtil::toLower(event.getModuleName()), StringUtil::toLower(device)};
        auto [it, added] = keys.try_emplace(std::move(key), static_cast<uint32_t>(g.testAndDevice.size()));
        if (added) g.testAndDevice.emplace_back(std::move(test), std::move(device));
        if (runEvent != nullptr) runs.emplace(runEvent->getTestRun().get(), it->second);
        return it->second;
    }

private:
    Grouping& g;
    std::unordered_map<const omrelbind::TestRun*, uint32_t> runs;
    std::unordered_map<GroupKey, uint32_t, GroupKeyHash> keys;
};

Grouping group(const EventArray& sorted) {
    Grouping g;
    std::vector<uint32_t> groupOfEvent(sorted.size());
    {
        Grouper grouper(g);
        for (size_t i = 0; i < sorted.size(); ++i) groupOfEvent[i] = grouper.groupOf(*sorted[i]);
    }
    // A counting sort by group keeps the time order within each group.
    g.start.assign(g.size() + 1, 0);
    for (uint32_t k : groupOfEvent) ++g.start[k + 1];
    for (size_t k = 1; k < g.start.size(); ++k) g.start[k] += g.start[k - 1];
    std::vector<uint32_t> next(g.start.begin(), g.start.end() - 1);
    g.order.resize(sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) g.order[next[groupOfEvent[i]]++] = static_cast<uint32_t>(i);
    return g;
}

Grouping sortAndGroup(EventArray& events) {
    sortByTimeStamp(events);
    return group(events);
}

// Formats time stamps, reusing the text of the last second: sorted messages come in runs of the
// same second.
class DateFormatter {
public:
    const std::string& format(ITestMessageEvent::TimeStamp time) {
        auto second = std::chrono::floor<std::chrono::seconds>(time);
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

// Asks for huge pages under a large text before it is written: a big log touches tens of
// thousands of fresh pages, and each first touch is a page fault (costly in a virtual machine).
// Only the whole pages inside the unwritten capacity are advised; the advice may be ignored.
void adviseHugePages(std::string& text) {
    constexpr size_t worthIt = 8u << 20;
    if (text.capacity() - text.size() < worthIt) return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<uintptr_t>(text.data() + text.size()) + page - 1) & ~(page - 1);
    const auto to = reinterpret_cast<uintptr_t>(text.data() + text.capacity()) & ~(page - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

bool isDisplayableEventeType(const MessageEventTypeEnum& type) {
    return &type != &MessageEventTypeEnum::TESTSTART && &type != &MessageEventTypeEnum::INFORMATIVEMSG &&
           &type != &MessageEventTypeEnum::WARNINGMSG;
}

}  // namespace

MessageEventGroupParser& MessageEventGroupParser::getInstance() {
    static MessageEventGroupParser instanceSingleton;
    return instanceSingleton;
}

std::string MessageEventGroupParser::formatDateTime(ITestMessageEvent::TimeStamp time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char buffer[96];
    size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %Z", &local);
    return std::string(buffer, length);
}

std::vector<MessageEventGroup> MessageEventGroupParser::getMessageEventGroups(EventArray& messageEvents) const {
    Grouping g = sortAndGroup(messageEvents);
    std::vector<MessageEventGroup> groups;
    groups.reserve(g.size());
    for (size_t k = 0; k < g.size(); ++k) {
        EventArray events;
        events.reserve(g.start[k + 1] - g.start[k]);
        for (uint32_t p = g.start[k]; p < g.start[k + 1]; ++p) events.push_back(messageEvents[g.order[p]]);
        groups.emplace_back(std::move(events));
    }
    return groups;
}

std::string MessageEventGroupParser::getMessageEventGroupsTextLog(EventArray& messageEvents, bool html) const {
    Grouping g = sortAndGroup(messageEvents);

    const std::string LS = (html ? "<br>" : "") + VMArgumentsManager::getSystemNewLine();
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
    for (const auto* type : types) typeTexts.emplace_back(type, Msg::getString("LogFileWindow." + type->toString()));
    auto typeText = [&typeTexts](const MessageEventTypeEnum& type) -> const std::string& {
        for (const auto& [t, text] : typeTexts)
            if (t == &type) return text;
        return typeTexts.emplace_back(&type, Msg::getString("LogFileWindow." + type.toString())).second;
    };

    std::string text;
    // Text taken from the engine: HTML-escaped in the HTML form.
    auto insert = [html, &text](std::string_view value) {
        if (!html) {
            text += value;
            return;
        }
        size_t done = 0;
        for (size_t at = value.find_first_of("&<>\""); at != std::string_view::npos; at = value.find_first_of("&<>\"", done)) {
            text.append(value, done, at - done);
            switch (value[at]) {
                case '&': text += "&amp;"; break;
                case '<': text += "&lt;"; break;
                case '>': text += "&gt;"; break;
                default: text += "&quot;"; break;
            }
            done = at + 1;
        }
        text.append(value, done);
    };

    text += LS;
    text += Msg::getString("productVersion");
    text += ": ";
    insert(SorvexTypeMaps::getVersionNumber());
    text += LS;
    text += LS;
    text += formatDateTime(AbstractTestMessageEvent::now());
    text += LS;
    text += LS;

    // The engine exit code of a test run's message depends on its run only: read once per run.
    std::unordered_map<const omrelbind::TestRun*, std::string> exitCodes;
    auto exitCode = [&exitCodes](const ITestMessageEvent& event) -> std::string {
        const auto* runEvent = dynamic_cast<const AbstractTestMessageEvent*>(&event);
        if (runEvent == nullptr) return event.getEngineExitCode();
        auto [it, added] = exitCodes.try_emplace(runEvent->getTestRun().get());
        if (added) it->second = event.getEngineExitCode();
        return it->second;
    };

    // The text grows as it is written; once some messages are in, their average length sizes it.
    const size_t sampleAt = std::min<size_t>(messageEvents.size(), 1000);
    size_t written = 0;
    const size_t headerLength = text.size();

    DateFormatter dates;
    for (size_t k = 0; k < g.size(); ++k) {
        text += testNameLabel;
        insert(g.testAndDevice[k].first);
        text += LS;
        text += deviceNameLabel;
        insert(g.testAndDevice[k].second);
        text += LS;
        text += separator;
        text += LS;
        for (uint32_t p = g.start[k]; p < g.start[k + 1]; ++p) {
            const ITestMessageEvent& event = *messageEvents[g.order[p]];
            const MessageEventTypeEnum& type = event.getEventType();
            text += eventTypeLabel;
            text += typeText(type);
            text += LS;
            text += descriptionLabel;
            insert(event.getDescription());
            text += LS;
            text += timeLabel;
            text += dates.format(event.getTimeStamp());
            text += LS;
            if (const auto* engineEvent = dynamic_cast<const TestRunEventMessageEvent*>(&event)) {
                if (&type == &MessageEventTypeEnum::ERRORMSG) {
                    text += errorCodeLabel;
                    insert(engineEvent->getEventCode().value_or("null"));
                    text += LS;
                }
            } else {
                text += exitCodeLabel;
                if (isDisplayableEventeType(type))
                    insert(exitCode(event));
                else
                    text += "---";
                text += LS;
            }
            text += LS;
            if (++written == sampleAt && sampleAt < messageEvents.size()) {
                size_t perMessage = (text.size() - headerLength) / written + 1;
                text.reserve(text.size() + perMessage * (messageEvents.size() - written) * 21 / 20);
                adviseHugePages(text);
            }
        }
    }
    return text;
}

}  // namespace vntrinc
