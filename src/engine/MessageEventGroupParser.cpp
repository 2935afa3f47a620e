#include "MessageEventGroupParser.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "AbstractTestMessageEvent.h"
#include "InformativeMessageEvent.h"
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

const MessageEventTypeEnum* const TYPES[] = {&MessageEventTypeEnum::TESTSTART,      &MessageEventTypeEnum::TESTFINISH,
                                             &MessageEventTypeEnum::ABORT,          &MessageEventTypeEnum::INFORMATIVEMSG,
                                             &MessageEventTypeEnum::WARNINGMSG,     &MessageEventTypeEnum::ERRORMSG};
constexpr uint32_t TYPE_COUNT = std::size(TYPES);

bool isDisplayableEventeType(const MessageEventTypeEnum& type) {
    return &type != &MessageEventTypeEnum::TESTSTART && &type != &MessageEventTypeEnum::INFORMATIVEMSG &&
           &type != &MessageEventTypeEnum::WARNINGMSG;
}

// How a message's block ends: an engine error's code, nothing more for other engine events, the
// engine exit code, or "---" in its place.
enum Tail : uint32_t { ERROR_CODE, NO_TAIL, EXIT_CODE, NO_EXIT_CODE };

// What kind of message it is. Our two classes of a test run's messages are told by their exact
// type (a cheap comparison, where a cast walks the class tree), any other class by casts.
struct MessageClass {
    const AbstractTestMessageEvent* run = nullptr;  // a test run's message
    bool engineEvent = false;                       // one of the engine's events of the run
    bool runState = false;                          // the run's start, finish or abort

    explicit MessageClass(const ITestMessageEvent& event) {
        const std::type_info& type = typeid(event);
        if (type == typeid(TestRunEventMessageEvent)) {
            run = static_cast<const TestRunEventMessageEvent*>(&event);
            engineEvent = true;
        } else if (type == typeid(InformativeMessageEvent)) {  // a final class
            run = static_cast<const InformativeMessageEvent*>(&event);
            runState = true;
        } else {
            run = dynamic_cast<const AbstractTestMessageEvent*>(&event);
            engineEvent = dynamic_cast<const TestRunEventMessageEvent*>(&event) != nullptr;
        }
    }
};

// What the text needs to know of a message, read once: its type (the index in TYPES), the end of
// its block, and whether it is a test run's start, finish or abort, whose description depends on
// its run and type alone.
struct Kind {
    static constexpr uint32_t RUN_STATE = 4;

    static uint32_t of(const ITestMessageEvent& event, const MessageClass& cls) {
        const MessageEventTypeEnum& type = event.getEventType();
        uint32_t index = 0;
        while (index < TYPE_COUNT && TYPES[index] != &type) ++index;
        if (cls.engineEvent) return index * 8 + (&type == &MessageEventTypeEnum::ERRORMSG ? ERROR_CODE : NO_TAIL);
        return index * 8 + (cls.runState ? RUN_STATE : 0) + (isDisplayableEventeType(type) ? EXIT_CODE : NO_EXIT_CODE);
    }
    static uint32_t type(uint32_t kind) { return kind / 8; }
    static Tail tail(uint32_t kind) { return static_cast<Tail>(kind % 4); }
    static bool runState(uint32_t kind) { return (kind & RUN_STATE) != 0; }
};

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

// Numbers the groups in the order their messages are met. A test run's test, module and device do
// not change, so a run's names are read from the engine once per call; messages of other kinds are
// read one by one. Equal keys ignoring case are equal keys of one hash: case is folded first.
class Grouper {
public:
    uint32_t groupOf(const ITestMessageEvent& event, const AbstractTestMessageEvent* runEvent) {
        const omrelbind::TestRun* run = runEvent != nullptr ? runEvent->getTestRun().get() : nullptr;
        // A run's messages mostly arrive one after another.
        if (run != nullptr && run == lastRun) return lastGroup;
        if (run != nullptr) {
            auto known = runs.find(run);
            if (known != runs.end()) return remember(run, known->second);
        }
        GroupKey key{StringUtil::foldCase(event.getTestName()), StringUtil::foldCase(event.getModuleName()),
                     StringUtil::foldCase(event.getDeviceName())};
        uint32_t group = keys.try_emplace(std::move(key), static_cast<uint32_t>(keys.size())).first->second;
        if (run == nullptr) return group;
        runs.emplace(run, group);
        return remember(run, group);
    }
    uint32_t size() const { return static_cast<uint32_t>(keys.size()); }

private:
    uint32_t remember(const omrelbind::TestRun* run, uint32_t group) {
        lastRun = run;
        lastGroup = group;
        return group;
    }

    const omrelbind::TestRun* lastRun = nullptr;
    uint32_t lastGroup = 0;
    std::unordered_map<const omrelbind::TestRun*, uint32_t> runs;
    std::unordered_map<GroupKey, uint32_t, GroupKeyHash> keys;
};

// A scratch array of trivially copyable values, uninitialised. A large one gets pages of its own,
// given back to the system when it goes: freed to the heap it would stay resident under the text
// and raise the call's peak memory.
template <class T>
class Scratch {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit Scratch(size_t count) : bytes(count * sizeof(T)) {
        if (bytes >= OWN_PAGES) {
            void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (pages == MAP_FAILED) throw std::bad_alloc();
            ::madvise(pages, bytes, MADV_HUGEPAGE);
            values = static_cast<T*>(pages);
        } else {
            values = static_cast<T*>(::operator new(std::max<size_t>(bytes, 1)));
        }
    }
    ~Scratch() {
        if (bytes >= OWN_PAGES)
            ::munmap(values, bytes);
        else
            ::operator delete(values);
    }
    Scratch(Scratch&& other) noexcept : bytes(std::exchange(other.bytes, 0)), values(std::exchange(other.values, nullptr)) {}
    Scratch& operator=(Scratch&&) = delete;

    void swap(Scratch& other) noexcept {
        std::swap(bytes, other.bytes);
        std::swap(values, other.values);
    }
    T* data() const { return values; }
    T& operator[](size_t i) const { return values[i]; }

private:
    static constexpr size_t OWN_PAGES = 1u << 20;
    size_t bytes;
    T* values;
};

// A message, read once in arrival order, where the messages lie close together, instead of
// chasing them during the sort. The same 16 bytes serve the time sort (the sort index) and then
// the text order, so both use the same two arrays.
struct Entry {
    int64_t time;    // milliseconds
    uint32_t index;  // sorting: the arrival position; text: the position in the time-sorted array
    uint32_t tag;    // sorting: the group, in the order groups are met, then in the order of their
                     // earliest messages; text: the kind
};

// The messages group by group, in the order of the groups' earliest messages, each group in time
// order: group k is lines[start[k]] .. lines[start[k + 1] - 1], its earliest message at earliest[k].
struct Layout {
    explicit Layout(Scratch<Entry>&& lines) : lines(std::move(lines)) {}
    Scratch<Entry> lines;
    std::vector<uint32_t> start;
    std::vector<uint32_t> earliest;

    size_t size() const { return earliest.size(); }
};

// Sorts the stamps by time, keeping arrival order among equal times: a least-significant-digit
// radix sort of the time relative to the earliest, which is stable, over the stamps that come in
// arrival order. O(n) per digit; digits that all stamps share are skipped.
void sortByTime(Scratch<Entry>& stamps, Scratch<Entry>& other, size_t n) {
    if (n < 256) {
        std::sort(stamps.data(), stamps.data() + n,
                  [](const Entry& a, const Entry& b) { return a.time < b.time || (a.time == b.time && a.index < b.index); });
        return;
    }
    constexpr unsigned BITS = 11;
    constexpr size_t RADIX = size_t{1} << BITS;
    constexpr unsigned DIGITS = (64 + BITS - 1) / BITS;
    int64_t earliest = stamps[0].time;
    for (size_t i = 1; i < n; ++i) earliest = std::min(earliest, stamps[i].time);
    auto key = [earliest](const Entry& s) { return static_cast<uint64_t>(s.time) - static_cast<uint64_t>(earliest); };
    std::vector<uint32_t> counts(DIGITS * RADIX, 0);
    for (size_t i = 0; i < n; ++i) {
        uint64_t k = key(stamps[i]);
        for (unsigned d = 0; d < DIGITS && (d == 0 || k != 0); ++d, k >>= BITS) ++counts[d * RADIX + (k & (RADIX - 1))];
    }
    for (unsigned d = 0; d < DIGITS; ++d) {
        uint32_t* count = counts.data() + d * RADIX;
        // Keys that ran out of digits were not counted here: they all have digit 0.
        uint32_t counted = 0;
        for (size_t b = 0; b < RADIX; ++b) counted += count[b];
        count[0] += static_cast<uint32_t>(n - counted);
        if (count[0] == n) continue;
        uint32_t sum = 0;
        for (size_t b = 0; b < RADIX; ++b) sum += std::exchange(count[b], sum);
        const unsigned shift = d * BITS;
        for (size_t i = 0; i < n; ++i) other[count[(key(stamps[i]) >> shift) & (RADIX - 1)]++] = stamps[i];
        stamps.swap(other);
    }
}

constexpr uint32_t UNRANKED = UINT32_MAX;
constexpr size_t AHEAD = 16;  // how far ahead scattered messages are fetched

using EventPointer = EventArray::value_type;
static_assert(sizeof(EventPointer) <= sizeof(Entry) && alignof(EventPointer) <= alignof(Entry));

// Puts the caller's array in the order of the sorted stamps. The events are gathered into the
// stamps' own storage, each stamp replaced once read (independent reads, unlike following the
// permutation's cycles, and no second array), then moved back in order.
void gatherInOrder(EventArray& events, Scratch<Entry>& stamps) {
    const size_t n = events.size();
    for (size_t t = 0; t < n; ++t) {
        if (t + AHEAD < n) __builtin_prefetch(&events[stamps[t + AHEAD].index]);
        const uint32_t from = stamps[t].index;
        new (static_cast<void*>(&stamps[t])) EventPointer(std::move(events[from]));
    }
    for (size_t t = 0; t < n; ++t) {
        auto* parked = std::launder(reinterpret_cast<EventPointer*>(&stamps[t]));
        events[t] = std::move(*parked);
        parked->~EventPointer();
    }
}

// Sorts the caller's array by time stamp (stable: the arrival position breaks ties) and lays out
// its groups. Kinds are read only for the text.
Layout sortAndGroup(EventArray& events, bool withKinds) {
    const size_t n = events.size();
    for (const auto& event : events) NullChecker::check("event", event);

    Scratch<Entry> stamps(n), spare(n);
    std::vector<uint8_t> kinds(withKinds ? n : 0);
    uint32_t groups = 0;
    {
        Grouper grouper;
        for (size_t i = 0; i < n; ++i) {
            const ITestMessageEvent& event = *events[i];
            const MessageClass cls(event);
            stamps[i] = Entry{event.getTimeStamp().time_since_epoch().count(), static_cast<uint32_t>(i), grouper.groupOf(event, cls.run)};
            if (withKinds) kinds[i] = static_cast<uint8_t>(Kind::of(event, cls));
        }
        groups = grouper.size();
    }
    sortByTime(stamps, spare, n);

    // Groups ranked as they are first met in time, then a counting sort by rank, which keeps the
    // time order within each group.
    Layout layout(std::move(spare));
    layout.start.assign(groups + 1, 0);
    layout.earliest.reserve(groups);
    {
        std::vector<uint32_t> rank(groups, UNRANKED);
        for (size_t t = 0; t < n; ++t) {
            uint32_t& r = rank[stamps[t].tag];
            if (r == UNRANKED) {
                r = static_cast<uint32_t>(layout.earliest.size());
                layout.earliest.push_back(static_cast<uint32_t>(t));
            }
            stamps[t].tag = r;
            ++layout.start[r + 1];
        }
    }
    for (size_t k = 1; k < layout.start.size(); ++k) layout.start[k] += layout.start[k - 1];
    std::vector<uint32_t> next(layout.start.begin(), layout.start.end() - 1);
    for (size_t t = 0; t < n; ++t) {
        const Entry& s = stamps[t];
        layout.lines[next[s.tag]++] = Entry{s.time, static_cast<uint32_t>(t), withKinds ? kinds[s.index] : 0u};
    }
    gatherInOrder(events, stamps);
    return layout;
}

// Formats time stamps, each second once: a small table of the seconds met, by their low bits.
class DateFormatter {
public:
    const std::string& format(int64_t millis) {
        const auto second = std::chrono::floor<std::chrono::seconds>(ITestMessageEvent::TimeStamp(std::chrono::milliseconds(millis)));
        Slot& slot = slots[static_cast<uint64_t>(second.time_since_epoch().count()) % SLOTS];
        if (!slot.valid || slot.second != second) {
            slot.text = MessageEventGroupParser::formatDateTime(second);
            slot.second = second;
            slot.valid = true;
        }
        return slot.text;
    }

private:
    static constexpr size_t SLOTS = 1024;
    struct Slot {
        bool valid = false;
        std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds> second;
        std::string text;
    };
    std::vector<Slot> slots = std::vector<Slot>(SLOTS);
};

// Writes the text through a small buffer that stays in the cache and goes into the text in large
// pieces: a message is some ten short pieces, and appending each to the text costs more than
// copying it twice.
class TextWriter {
public:
    explicit TextWriter(std::string& text) : text(text) {}
    void put(std::string_view piece) {
        if (piece.size() > SIZE - used) {
            flush();
            if (piece.size() > SIZE) {
                text.append(piece);
                return;
            }
        }
        std::memcpy(buffer + used, piece.data(), piece.size());
        used += piece.size();
    }
    void flush() {
        text.append(buffer, used);
        used = 0;
    }
    size_t size() const { return text.size() + used; }

private:
    static constexpr size_t SIZE = 16 * 1024;
    std::string& text;
    size_t used = 0;
    char buffer[SIZE];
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
    const Layout layout = sortAndGroup(messageEvents, false);
    std::vector<MessageEventGroup> groups;
    groups.reserve(layout.size());
    for (size_t k = 0; k < layout.size(); ++k) {
        EventArray events;
        events.reserve(layout.start[k + 1] - layout.start[k]);
        for (uint32_t p = layout.start[k]; p < layout.start[k + 1]; ++p) events.push_back(messageEvents[layout.lines[p].index]);
        groups.emplace_back(std::move(events));
    }
    return groups;
}

std::string MessageEventGroupParser::getMessageEventGroupsTextLog(EventArray& messageEvents, bool html) const {
    const Layout layout = sortAndGroup(messageEvents, true);

    const std::string LS = (html ? "<br>" : "") + VMArgumentsManager::getSystemNewLine();
    const std::string separator(78, '-');
    const std::string testNameLabel = Msg::getString("LogFileWindow.testName") + ": ";
    const std::string deviceNameLabel = LS + Msg::getString("LogFileWindow.deviceName") + ": ";
    const std::string groupHeaderEnd = LS + separator + LS;
    // A block's fixed texts between the ones taken from the engine, the first per type.
    std::string blockStart[TYPE_COUNT];
    for (uint32_t t = 0; t < TYPE_COUNT; ++t)
        blockStart[t] = "\t*" + Msg::getString("LogFileWindow.eventType") + ": " +
                        Msg::getString("LogFileWindow." + TYPES[t]->toString()) + LS + "\t " +
                        Msg::getString("LogFileWindow.description") + ": ";
    const std::string timeLabel = LS + "\t " + Msg::getString("LogFileWindow.time") + ": ";
    const std::string errorCodeLabel = LS + "\t " + Msg::getString("TestResultsPage.errorCodeColumn") + ": ";
    const std::string exitCodeLabel = LS + "\t " + Msg::getString("LogFileWindow.engineExitCode") + ": ";
    const std::string noExitCode = exitCodeLabel + "---" + LS + LS;
    const std::string blockEnd = LS + LS;

    std::string text;
    TextWriter out(text);
    // Text taken from the engine: HTML-escaped in the HTML form.
    auto insert = [html, &out](std::string_view value) {
        if (!html) {
            out.put(value);
            return;
        }
        size_t done = 0;
        for (size_t at = value.find_first_of("&<>\""); at != std::string_view::npos; at = value.find_first_of("&<>\"", done)) {
            out.put(value.substr(done, at - done));
            switch (value[at]) {
                case '&': out.put("&amp;"); break;
                case '<': out.put("&lt;"); break;
                case '>': out.put("&gt;"); break;
                default: out.put("&quot;"); break;
            }
            done = at + 1;
        }
        out.put(value.substr(done));
    };

    out.put(LS);
    out.put(Msg::getString("productVersion"));
    out.put(": ");
    insert(SorvexTypeMaps::getVersionNumber());
    out.put(LS);
    out.put(LS);
    out.put(formatDateTime(AbstractTestMessageEvent::now()));
    out.put(LS);
    out.put(LS);

    // A test run's exit code, and the descriptions of its start, finish and abort, depend on the
    // run alone: read once per run.
    struct RunTexts {
        std::optional<std::string> exitCode;
        std::optional<std::string> descriptions[TYPE_COUNT];
    };
    std::unordered_map<const omrelbind::TestRun*, RunTexts> runTexts;
    auto insertExitCode = [&runTexts, &insert](const ITestMessageEvent& event) {
        const auto* runEvent = dynamic_cast<const AbstractTestMessageEvent*>(&event);
        if (runEvent == nullptr) return insert(event.getEngineExitCode());
        auto& code = runTexts[runEvent->getTestRun().get()].exitCode;
        if (!code) code = event.getEngineExitCode();
        insert(*code);
    };

    // The text grows as it is written; once some messages are in, their average length sizes it.
    const size_t n = messageEvents.size();
    const size_t sampleAt = std::min<size_t>(n, 1000);
    const size_t headerLength = out.size();

    const Entry* const lines = layout.lines.data();
    DateFormatter dates;
    for (size_t k = 0; k < layout.size(); ++k) {
        const ITestMessageEvent& first = *messageEvents[layout.earliest[k]];
        out.put(testNameLabel);
        insert(first.getTestName());
        out.put(deviceNameLabel);
        insert(first.getDeviceName());
        out.put(groupHeaderEnd);
        for (size_t p = layout.start[k]; p < layout.start[k + 1]; ++p) {
            // The messages lie scattered in text order: fetch the later ones' places early.
            if (p + 2 * AHEAD < n) __builtin_prefetch(&messageEvents[lines[p + 2 * AHEAD].index]);
            if (p + AHEAD < n) {
                const char* later = reinterpret_cast<const char*>(messageEvents[lines[p + AHEAD].index].get());
                __builtin_prefetch(later);
                __builtin_prefetch(later + sizeof(TestRunEventMessageEvent) - 1);
            }
            const Entry& line = lines[p];
            const ITestMessageEvent& event = *messageEvents[line.index];
            out.put(blockStart[Kind::type(line.tag)]);
            if (Kind::runState(line.tag)) {
                const auto& runEvent = static_cast<const InformativeMessageEvent&>(event);
                auto& description = runTexts[runEvent.getTestRun().get()].descriptions[Kind::type(line.tag)];
                if (!description) description = event.getDescription();
                insert(*description);
            } else {
                insert(event.getDescription());
            }
            out.put(timeLabel);
            out.put(dates.format(line.time));
            switch (Kind::tail(line.tag)) {
                case ERROR_CODE:
                    out.put(errorCodeLabel);
                    insert(static_cast<const TestRunEventMessageEvent&>(event).getEventCode().value_or("null"));
                    out.put(blockEnd);
                    break;
                case NO_TAIL: out.put(blockEnd); break;
                case EXIT_CODE:
                    out.put(exitCodeLabel);
                    insertExitCode(event);
                    out.put(blockEnd);
                    break;
                case NO_EXIT_CODE: out.put(noExitCode); break;
            }
            if (p + 1 == sampleAt && sampleAt < n) {
                size_t perMessage = (out.size() - headerLength) / sampleAt + 1;
                text.reserve(out.size() + perMessage * (n - sampleAt) * 21 / 20);
                adviseHugePages(text);
            }
        }
    }
    out.flush();
    return text;
}

}  // namespace vntrinc
