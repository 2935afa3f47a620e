/*
 * Turns a BehaviourNode tree into a Behaviour, checking it strictly as it goes. Parser::parse
 * checks the root and reads each child as a step, event or box action, in document order. Every
 * check fails through fail, which throws BehaviourError prefixed with the mutable path, so
 * messages name the element by position. Each helper that goes deeper rewrites path and puts it
 * back afterwards. Texts come from a <text lang> child chosen by localized, with the element's own
 * attribute as the fallback.
 */
#include "Behaviour.h"

#include <cctype>
#include <charconv>
#include <initializer_list>

#include "ScriptValues.h"

namespace vntr::machine {

namespace {
using engine::BoxGroup;

class Parser {
public:
    explicit Parser(std::string language) : language(std::move(language)) {}

    Behaviour parse(const BehaviourNode& node) {
        path = node.name;
        if (node.name != "behaviour") fail("the element must be <behaviour>");
        allowOnly(node, {"result"});
        noText(node);
        Behaviour b;
        // With no result attribute the behaviour passes; an unknown result name throws instead.
        b.result = result(node, "result").value_or(engine::RESULT_PASS);
        size_t index = 0;
        for (const BehaviourNode& c : node.children) {
            // The index counts every child from 1, so the third child reads "behaviour/box[3]"
            // whatever the earlier ones were.
            path = "behaviour/" + c.name + "[" + std::to_string(++index) + "]";
            if (c.name == "step") b.actions.emplace_back(step(c));
            else if (c.name == "event") b.actions.emplace_back(event(c));
            else if (c.name == "box") b.actions.emplace_back(box(c));
            else fail("unknown element <" + c.name + ">");
        }
        return b;
    }

private:
    // Every validation failure ends here, so all errors carry the current path and nothing returns
    // half-parsed.
    [[noreturn]] void fail(const std::string& what) const { throw BehaviourError(path + ": " + what); }

    void allowOnly(const BehaviourNode& n, std::initializer_list<const char*> allowed) const {
        for (const auto& [name, value] : n.attributes) {
            bool ok = false;
            // The name is a std::string, so == compares content against each allowed C string.
            for (const char* a : allowed) ok = ok || name == a;
            if (!ok) fail("unknown attribute \"" + name + "\"");
        }
    }

    void noText(const BehaviourNode& n) const {
        // Whitespace-only text such as indentation between elements is accepted; any other
        // character fails.
        if (n.text.find_first_not_of(" \t\r\n") != std::string::npos) fail("text is not allowed here");
    }

    // Used for <text> children: they may carry attributes only, not elements or text.
    void noChildren(const BehaviourNode& n) const {
        if (!n.children.empty()) fail("unknown element <" + n.children.front().name + ">");
        noText(n);
    }

    std::optional<int64_t> number(const BehaviourNode& n, const char* attribute, int64_t min, int64_t max) const {
        auto v = n.attribute(attribute);
        if (!v) return std::nullopt;
        int64_t x = 0;
        // from_chars takes an optional '-' but no '+' or spaces. Trailing characters ("12ms") fail
        // because end stops short, and overflow gives a non-zero ec. So "-1" for delay parses but
        // fails min 0.
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), x);
        if (ec != std::errc() || end != v->data() + v->size() || x < min || x > max)
            fail(std::string("attribute \"") + attribute + "\" must be a whole number from " + std::to_string(min) +
                 " to " + std::to_string(max) + ", not \"" + *v + "\"");
        return x;
    }

    std::optional<int32_t> result(const BehaviourNode& n, const char* attribute) const {
        auto v = n.attribute(attribute);
        if (!v) return std::nullopt;
        // An unknown name throws rather than falling back, so a present attribute always yields a
        // value.
        auto r = engine::testResultNumber(*v);
        if (!r) fail(std::string("attribute \"") + attribute + "\": unknown test result \"" + *v + "\"");
        return r;
    }

    // Only an absent attribute takes the fallback; a present but unknown name throws.
    int32_t boxConstant(const BehaviourNode& n, const char* attribute, BoxGroup group, int32_t fallback) const {
        auto v = n.attribute(attribute);
        if (!v) return fallback;
        auto x = engine::messageBoxNumber(group, *v);
        if (!x) fail(std::string("attribute \"") + attribute + "\": unknown value \"" + *v + "\"");
        return *x;
    }

    StepAction step(const BehaviourNode& n) const {
        allowOnly(n, {"percent", "progress", "delay"});
        onlyTextChildren(n);
        // Only percent, progress and delay are allowed, so at least one of them must be written as
        // an attribute.
        if (n.attributes.empty()) fail("a step needs percent, progress or delay");
        const BehaviourNode* local = localized(n, {"progress"});
        StepAction s;
        // Without percent the optional stays empty rather than 0.
        if (auto p = number(n, "percent", 0, 100)) s.percent = static_cast<int32_t>(*p);
        s.progress = textOf(n, local, "progress");
        // Delay is limited to 86400000 ms (one day) and defaults to no wait.
        s.delayMs = number(n, "delay", 0, 86400000).value_or(0);
        return s;
    }

    EventAction event(const BehaviourNode& n) const {
        allowOnly(n, {"type", "message", "code", "key", "tip", "sourceFile", "sourceLine", "eventCode"});
        onlyTextChildren(n);
        const BehaviourNode* local = localized(n, {"message", "tip"});
        EventAction e;
        auto type = n.attribute("type");
        if (!type) fail("attribute \"type\" is missing");
        auto t = engine::eventTypeNumber(*type);
        if (!t) fail("attribute \"type\": unknown event type \"" + *type + "\"");
        e.type = *t;
        e.message = textOf(n, local, "message");
        e.customerCode = n.attribute("code");
        e.key = n.attribute("key");
        e.tip = textOf(n, local, "tip");
        e.sourceFile = n.attribute("sourceFile");
        // sourceLine is stored as int64_t but kept to 0..INT32_MAX.
        e.sourceLine = number(n, "sourceLine", 0, INT32_MAX).value_or(0);
        e.eventCode = number(n, "eventCode", INT32_MIN, INT32_MAX).value_or(0);
        return e;
    }

    BoxAction box(const BehaviourNode& n) {
        allowOnly(n, {"type", "option", "look", "title", "message", "timeout"});
        noText(n);
        BoxAction b;
        // Omitted box attributes default to a confirm box with OK and the info look.
        b.type = boxConstant(n, "type", BoxGroup::Type, engine::BOX_CONFIRM);
        b.option = boxConstant(n, "option", BoxGroup::Option, engine::BOX_OK);
        b.look = boxConstant(n, "look", BoxGroup::Look, engine::BOX_LF_INFO);
        const BehaviourNode* local = localized(n, {"title", "message"});
        b.title = textOf(n, local, "title").value_or("");
        b.message = textOf(n, local, "message").value_or("");
        b.timeoutMs = number(n, "timeout", 0, 86400000).value_or(0);
        // path is rewritten for each child below, so the box's own path is kept to restore it.
        std::string boxPath = path;
        size_t index = 0;
        for (const BehaviourNode& c : n.children) {
            path = boxPath + "/" + c.name + "[" + std::to_string(++index) + "]";
            // <text> children were already checked and read by localized above.
            if (c.name == "text") continue;
            if (c.name != "on") fail("unknown element <" + c.name + ">");
            allowOnly(c, {"answer", "result"});
            noText(c);
            // Presence is checked first, so boxConstant's fallback 0 and the dereference of result
            // below never see a missing value.
            if (!c.attribute("answer")) fail("attribute \"answer\" is missing");
            if (!c.attribute("result")) fail("attribute \"result\" is missing");
            BoxOutcome o;
            o.answer = boxConstant(c, "answer", BoxGroup::Answer, 0);
            o.result = *result(c, "result");
            const std::string onPath = path;
            size_t eventIndex = 0;
            for (const BehaviourNode& e : c.children) {
                path = onPath + "/" + e.name + "[" + std::to_string(++eventIndex) + "]";
                if (e.name != "event") fail("unknown element <" + e.name + ">");
                o.events.push_back(event(e));
            }
            // Restored so a duplicate-answer error names the <on> element, not its last event.
            path = onPath;
            // Answers are compared by their numeric value, so two spellings that map to one
            // constant also count as given twice.
            for (const auto& earlier : b.outcomes)
                if (earlier.answer == o.answer) fail("the answer " + *c.attribute("answer") + " is given twice");
            b.outcomes.push_back(o);
        }
        path = boxPath;
        return b;
    }

    // The <text lang> child for the language of the run, exact code first, then its language
    // part; each names only texts of its element. Other children are left to the caller.
    const BehaviourNode* localized(const BehaviourNode& n, std::initializer_list<const char*> texts) const {
        // path is saved, as each <text> child sets its own while it is checked.
        const std::string base = path;
        const BehaviourNode* exact = nullptr;
        const BehaviourNode* partial = nullptr;
        // The part before the first '-' or '_': "zh-tw" gives "zh". "en" has no separator, so find
        // returns npos and part is the whole code.
        const std::string part = language.substr(0, language.find_first_of("-_"));
        size_t index = 0;
        for (const BehaviourNode& c : n.children) {
            ++index;
            if (c.name != "text") continue;
            path = base + "/text[" + std::to_string(index) + "]";
            noChildren(c);
            auto lang = c.attribute("lang");
            // An empty lang is rejected as missing.
            if (!lang || lang->empty()) fail("attribute \"lang\" is missing");
            for (const auto& [name, value] : c.attributes) {
                bool ok = name == "lang";
                for (const char* t : texts) ok = ok || name == t;
                if (!ok) fail("unknown attribute \"" + name + "\"");
            }
            const std::string code = lowerCase(*lang);
            // Matching ignores case. A later matching child overwrites an earlier one. With no
            // separator in the language, part equals it, so a match is always exact.
            if (code == lowerCase(language)) exact = &c;
            else if (code == lowerCase(part)) partial = &c;
        }
        path = base;
        // An exact match wins over a language-part match; null means no <text> applies.
        return exact ? exact : partial;
    }

    static std::string lowerCase(std::string s) {
        // The cast to unsigned char keeps tolower defined for bytes above 127.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // The attribute's text in the run's language, else as written; none when neither gives one.
    static std::optional<std::string> textOf(const BehaviourNode& n, const BehaviourNode* local, const char* attribute) {
        // The fallback is per attribute: a chosen <text> that lacks this attribute still yields
        // the element's own one.
        if (local)
            if (auto t = local->attribute(attribute)) return t;
        return n.attribute(attribute);
    }

    void onlyTextChildren(const BehaviourNode& n) const {
        for (const BehaviourNode& c : n.children)
            if (c.name != "text") fail("unknown element <" + c.name + ">");
        noText(n);
    }

    std::string language;
    // Mutable so the const helpers can record where they are before they fail.
    mutable std::string path;  // where the parser is, for the messages
};
}  // namespace

// A fresh Parser per call, so path and language never carry over between calls.
Behaviour parseBehaviour(const BehaviourNode& node, const std::string& language) { return Parser(language).parse(node); }

// The default behaviour: one step to 100 percent and a PASS result, with no delay or texts.
Behaviour defaultBehaviour() {
    Behaviour b;
    b.result = engine::RESULT_PASS;
    StepAction s;
    s.percent = 100;
    b.actions.emplace_back(s);
    return b;
}

}  // namespace vntr::machine
