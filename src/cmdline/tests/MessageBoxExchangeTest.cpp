// The message-box exchange: the request the front end reads, the response it writes, the answer
// the engine gets, and the ways an exchange ends without the front end's answer.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "HeadlessTestSupport.h"
#include <fstream>

#include "MessageBox.h"
#include "base/FolderFile.h"
#include "Script.h"
#include "cmdline/FrontEndFile.h"
#include "cmdline/MessageBoxCreator.h"
#include "engine/DiagnosticTest.h"

using namespace vntrinc;
using namespace headlesstest;
using omrelbind::MessageBox;

namespace {

// Answers the engine's box through the exchange; notes how the exchange ended and the engine's
// answer.
class ExchangeListener : public MessageBoxListener {
public:
    void showMessageBox(const MessageBoxEvent& event) override {
        const auto& box = event.getNativeMessageBox();
        Waiter waiter(*this, box);
        try {
            auto result = MessageBoxCreator::handleMessageBoxRequest(box, waiter);
            outcome = result == MessageBoxCreator::Outcome::Answered ? "answered" : "withdrawn";
        } catch (const RuntimeException& e) {
            outcome = e.toString();
        }
        answer = box->getReturn();
    }
    void abortMessageBox() override {
        std::lock_guard lock(mutex);
        withdrawn = true;
        changed.notify_all();
    }

    std::string outcome;
    int32_t answer = -1;
    // Runs at the end of each of the exchange's pauses, with its length.
    std::function<void(std::chrono::milliseconds)> duringPause;

private:
    class Waiter : public MessageBoxCreator::Waiter {
    public:
        Waiter(ExchangeListener& l, std::shared_ptr<MessageBox> b) : listener(l), box(std::move(b)) {}
        bool withdrawn() override {
            std::lock_guard lock(listener.mutex);
            return listener.withdrawn || box->getReturn() != MessageBox::RET_NOT_SET();
        }
        void pause(std::chrono::milliseconds time) override {
            {
                std::unique_lock lock(listener.mutex);
                listener.changed.wait_for(lock, time, [this] { return listener.withdrawn; });
            }
            // The exchange's clock moves by the pauses alone, so that a busy machine cannot make
            // the front end late.
            paused += time;
            if (listener.duringPause) listener.duringPause(time);
        }
        std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point(paused); }

    private:
        ExchangeListener& listener;
        std::shared_ptr<MessageBox> box;
        std::chrono::milliseconds paused{0};
    };

    std::mutex mutex;
    std::condition_variable changed;
    bool withdrawn = false;
};

class Exchange : public HeadlessMachine {
protected:
    fs::path request() const { return work / "messagebox.xml"; }
    fs::path response() const { return work / "messageboxresponse.xml"; }

    static bool await(const std::function<bool()>& condition) {
        for (int i = 0; i < 3000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Runs the box test on the keyboard; the front end waits for the request, notes it and acts.
    std::shared_ptr<ExchangeListener> exchange(const std::string& test, const std::function<void()>& frontEndAct,
                                               std::function<void(std::chrono::milliseconds)> duringPause = {}) {
        auto s = TestScript::create({pair("keyboard", test)}, 1);
        auto listener = std::make_shared<ExchangeListener>();
        listener->duringPause = std::move(duringPause);
        s->getDiagnosticTests()[0]->addMessageBoxListener(listener);
        auto frontEnd = std::async(std::launch::async, [&] {
            if (!await([&] { return fs::exists(request()); })) return std::string("no request");
            std::string text = vntrtest::readFile(request());
            frontEndAct();
            return text;
        });
        auto running = start(s);
        lastRequest = frontEnd.get();
        finish(running);
        return listener;
    }
    void respond(const std::string& document) const { vntrtest::writeFile(response(), document); }

    std::string lastRequest;
};

}  // namespace

TEST(ResponseDocuments, TheIndexIsTheDecimalIntegerThatStartsTheRoot) {
    vntrtest::StagedInstallation staged;
    const std::pair<const char*, int32_t> indexes[] = {
        {"<r>1</r>", 1},
        {"<?xml version=\"1.0\"?>\n<anyName>2</anyName>\n", 2},
        {"<r>-1</r>", -1},
        {"<r>007</r>", 7},
        {"<r>1<b/></r>", 1},
        {"<r/>", 0},
        {"<r></r>", 0},
    };
    for (const auto& [document, index] : indexes) EXPECT_EQ(MessageBoxCreator::responseIndex(document), index) << document;
    // An empty root is button 0, with the file's content in the log.
    EXPECT_EQ(machinetest::logLines(staged.logFile(), "The messageboxresponse file has no content.").size(), 2u);
    EXPECT_EQ(machinetest::logLines(staged.logFile(), "messageboxresponse.xml file contents: ").size(), 2u);

    const char* malformed[] = {"<r> 1</r>",           "<r>1\n</r>", "<r>\n</r>",        "<r>+1</r>", "<r>1x</r>",
                               "<r>-</r>",            "<r>1.0</r>", "<r>99999999999</r>", "<r><!-- one -->1</r>",
                               "<r><![CDATA[1]]></r>", "<r><b>1</b></r>", "<r><?pi?>1</r>", "<r>1",     "",
                               "1"};
    for (const char* document : malformed)
        EXPECT_EQ(textOfFailure([&] { MessageBoxCreator::responseIndex(document); }).rfind("MalformedResponseException: ", 0),
                  0u)
            << document;
}

// Files from the front end: only a regular file within the bound is read; the rest is refused
// without being followed or opened, a missing one is absent.
TEST(FrontEndFiles, OnlyASmallRegularFileIsRead) {
    vntrtest::TempDir dir;
    vntrtest::writeFile(dir / "outside.txt", "secret");
    using Kind = FrontEndFile::Content::Kind;
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> make;
        Kind kind;
        std::string text;
    };
    const Row rows[] = {
        {"plain", [](const fs::path& f) { vntrtest::writeFile(f, "<r>1</r>"); }, Kind::Read, "<r>1</r>"},
        {"at the bound", [](const fs::path& f) { vntrtest::writeFile(f, std::string(16, 'x')); }, Kind::Read, std::string(16, 'x')},
        {"missing", [](const fs::path&) {}, Kind::Absent, ""},
        {"link", [&](const fs::path& f) { fs::create_symlink(dir / "outside.txt", f); }, Kind::Refused, "is a symbolic link"},
        {"device link", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, Kind::Refused, "is a symbolic link"},
        {"pipe", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); }, Kind::Refused, "is a named pipe"},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }, Kind::Refused, "is a folder"},
        {"oversized", [](const fs::path& f) { vntrtest::writeFile(f, std::string(17, 'x')); }, Kind::Refused,
         "is larger than 16 bytes"},
    };
    std::string why;
    vntr::base::Descriptor folder = vntr::base::openFolder(dir.path(), why);
    ASSERT_TRUE(folder) << why;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = std::string(row.name) + ".xml";
        row.make(dir / name);
        FrontEndFile::Content content = FrontEndFile::read(folder.get(), name, 16);
        EXPECT_EQ(content.kind, row.kind);
        EXPECT_EQ(content.text, row.text);
        // Looking opens nothing, so it knows no size.
        EXPECT_EQ(FrontEndFile::look(folder.get(), name).kind, std::string(row.name) == "oversized" ? Kind::Read : row.kind);
    }
}

TEST_F(Exchange, EachButtonIndexGivesItsAnswer) {
    const int32_t OK = MessageBox::RET_OK(), CANCEL = MessageBox::RET_CANCEL(), YES = MessageBox::RET_YES(),
                  NO = MessageBox::RET_NO(), RETRY = MessageBox::RET_RETRY();
    struct Row {
        int32_t option;
        std::vector<int32_t> answers;  // for the indexes -1, 0, 1, 2, 7
    };
    const Row rows[] = {
        {MessageBox::OK(), {OK, OK, OK, OK, OK}},
        {MessageBox::OK_CANCEL(), {CANCEL, OK, CANCEL, CANCEL, CANCEL}},
        {MessageBox::YES_NO(), {NO, YES, NO, NO, NO}},
        {MessageBox::YES_NO_CANCEL(), {CANCEL, YES, NO, CANCEL, CANCEL}},
        {MessageBox::YES_NO_RETRY(), {RETRY, YES, NO, RETRY, RETRY}},
    };
    const int32_t indexes[] = {-1, 0, 1, 2, 7};
    for (const Row& row : rows)
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(MessageBoxCreator::answerFor(row.option, indexes[i]), row.answers[i]);
    EXPECT_EQ(MessageBoxCreator::answerFor(99, 0), std::nullopt);
    // The answer of a box that is not exchanged.
    EXPECT_EQ(MessageBoxCreator::cancelAnswer(MessageBox::OK()), OK);
    EXPECT_EQ(MessageBoxCreator::cancelAnswer(MessageBox::OK_CANCEL()), CANCEL);
    EXPECT_EQ(MessageBoxCreator::cancelAnswer(MessageBox::YES_NO()), NO);
    EXPECT_EQ(MessageBoxCreator::cancelAnswer(MessageBox::YES_NO_CANCEL()), CANCEL);
    EXPECT_EQ(MessageBoxCreator::cancelAnswer(MessageBox::YES_NO_RETRY()), NO);
    EXPECT_EQ(MessageBoxCreator::cancelAnswer(99), CANCEL);
}

// Through the engine: the request the front end reads, its answer back at the engine, both files
// gone afterwards.
TEST_F(Exchange, TheFrontEndsAnswerReachesTheEngine) {
    struct Row {
        const char* test;
        const char* index;
        int32_t answer;
        std::vector<std::string> buttons;
    };
    const Row rows[] = {
        {"box.yesnocancel", "1", MessageBox::RET_NO(), {"Yes", "No", "Cancel"}},
        {"box.yesnocancel", "-1", MessageBox::RET_CANCEL(), {"Yes", "No", "Cancel"}},
        {"box.yesno", "5", MessageBox::RET_NO(), {"Yes", "No"}},
        {"box.okcancel", "0", MessageBox::RET_OK(), {"OK", "Cancel"}},
        {"box.yesnoretry", "2", MessageBox::RET_RETRY(), {"Yes", "No", "Retry"}},
        {"box.ok", "3", MessageBox::RET_OK(), {"OK"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.test) + " " + row.index);
        auto listener = exchange(row.test, [&] { respond(std::string("<answer>") + row.index + "</answer>"); });
        EXPECT_EQ(listener->outcome, "answered");
        EXPECT_EQ(listener->answer, row.answer);
        EXPECT_FALSE(fs::exists(request()));
        EXPECT_FALSE(fs::exists(response()));
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(lastRequest.c_str()));
        std::vector<std::string> buttons;
        for (auto b : doc.child("messagebox").child("buttons").children("button")) buttons.push_back(b.text().get());
        EXPECT_EQ(buttons, row.buttons);
    }
    // The plain box: its icon is logged as unhandled; its texts are escaped.
    EXPECT_EQ(vntrtest::compareWithGolden(lastRequest, "src/cmdline/tests/golden/messagebox-plain.xml"), "");
    EXPECT_EQ(logLines("Unhandled icontype: 4, ").size(), 1u);
    pugi::xml_document plain;
    ASSERT_TRUE(plain.load_string(lastRequest.c_str()));
    EXPECT_STREQ(plain.child("messagebox").child_value("message"), "Press <OK> & go on.");
}

TEST_F(Exchange, AStaleResponseIsNotTakenForTheAnswer) {
    respond("<r>0</r>");
    bool staleGone = false;
    auto listener = exchange("box.yesno", [&] {
        staleGone = !fs::exists(response());
        respond("<r>1</r>");
    });
    EXPECT_TRUE(staleGone);
    EXPECT_EQ(listener->answer, MessageBox::RET_NO());
}

// The front end ends its response 1.9 s after the exchange first read it: within the two seconds.
TEST_F(Exchange, AResponseStillBeingWrittenIsGivenTimeToBecomeWhole) {
    constexpr std::chrono::milliseconds WHOLE_AFTER{1900};
    std::chrono::milliseconds retried{0};
    auto listener = exchange(
        "box.yesno", [&] { respond("<r>1"); },
        [&](std::chrono::milliseconds pause) {
            if (pause != MessageBoxCreator::RESPONSE_RETRY) return;
            retried += pause;
            if (retried == WHOLE_AFTER) std::ofstream(response(), std::ios::app) << "</r>";
        });
    EXPECT_EQ(listener->outcome, "answered");
    EXPECT_EQ(listener->answer, MessageBox::RET_NO());
    EXPECT_EQ(retried, WHOLE_AFTER);
}

// A response that never becomes a decimal index is answered with the box's cancel-type answer and
// reported; both files go.
TEST_F(Exchange, AMalformedResponseIsAnsweredWithCancelAndReported) {
    for (const char* document : {"<r> 1</r>", "<r>yes</r>", "<r><!-- one -->1</r>", "neither XML nor a number"}) {
        SCOPED_TRACE(document);
        auto listener = exchange("box.yesnocancel", [&] { respond(document); });
        EXPECT_EQ(listener->outcome.rfind("MalformedResponseException: ", 0), 0u) << listener->outcome;
        EXPECT_EQ(listener->answer, MessageBox::RET_CANCEL());
        EXPECT_FALSE(fs::exists(request()));
        EXPECT_FALSE(fs::exists(response()));
    }
}

// A response that is not a small regular file is malformed at once, without waiting for it to
// become whole; a link is not followed.
TEST_F(Exchange, AResponseThatIsNoSmallRegularFileIsMalformed) {
    vntrtest::TempDir outside;
    vntrtest::writeFile(outside / "secret.txt", "<r>0</r>");
    const std::pair<std::function<void()>, std::string> rows[] = {
        {[&] { fs::create_symlink(outside / "secret.txt", response()); }, "is a symbolic link."},
        {[&] { fs::create_symlink("/dev/zero", response()); }, "is a symbolic link."},
        {[&] { ::mkfifo(response().c_str(), 0600); }, "is a named pipe."},
        {[&] { fs::create_directory(response()); }, "is a folder."},
        {[&] {
             // Whole at once: a part of it would be a well-formed answer.
             vntrtest::writeFile(outside / "big.xml", "<r>0</r>" + std::string(FrontEndFile::MAX_SIZE, ' '));
             fs::rename(outside / "big.xml", response());
         },
         "is larger than 65536 bytes."},
    };
    for (const auto& [make, why] : rows) {
        SCOPED_TRACE(why);
        auto listener = exchange("box.yesnocancel", make);
        EXPECT_EQ(listener->outcome, "MalformedResponseException: The messageboxresponse file " + why);
        EXPECT_EQ(listener->answer, MessageBox::RET_CANCEL());
        EXPECT_FALSE(fs::exists(request()));
        EXPECT_EQ(fs::symlink_status(response()).type(), fs::file_type::not_found);
    }
    EXPECT_EQ(vntrtest::readFile(outside / "secret.txt"), "<r>0</r>");
}

// The engine withdraws the box when the script is aborted: the exchange ends without an answer of
// its own and takes both files away.
TEST_F(Exchange, AWithdrawnBoxEndsTheExchangeWithoutAnAnswer) {
    std::shared_ptr<TestScript> s = TestScript::create({pair("keyboard", "box.yesno")}, 1);
    auto listener = std::make_shared<ExchangeListener>();
    s->getDiagnosticTests()[0]->addMessageBoxListener(listener);
    auto running = start(s);
    ASSERT_TRUE(await([&] { return fs::exists(request()); }));
    s->getNativeScript()->abort();
    finish(running);
    EXPECT_EQ(listener->outcome, "withdrawn");
    EXPECT_EQ(listener->answer, MessageBox::RET_USER_ABORTED_TEST());
    EXPECT_FALSE(fs::exists(request()));
    EXPECT_EQ(s->getDiagnosticTests()[0]->getTestResult()->toString(), "USERABORTED");
}

TEST_F(Exchange, ARequestThatCannotBeWrittenIsAnsweredWithCancel) {
    ExchangeFolder::setFolder(work / "missing");
    auto s = TestScript::create({pair("keyboard", "box.yesno")}, 1);
    auto listener = std::make_shared<ExchangeListener>();
    s->getDiagnosticTests()[0]->addMessageBoxListener(listener);
    s->run();
    EXPECT_EQ(listener->outcome.rfind("IOException: Cannot write " + (work / "missing/messagebox.xml").string() + ": its folder ", 0), 0u)
        << listener->outcome;
    EXPECT_EQ(listener->answer, MessageBox::RET_NO());
    EXPECT_EQ(s->getDiagnosticTests()[0]->getTestResult()->toString(), "PASS");
}
