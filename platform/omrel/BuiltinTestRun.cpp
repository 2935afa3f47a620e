// The script runner's second kind of test body: a built-in test function of the live machine. It
// reports through the runner's own calls, so its run looks like any other to the observers.

#include "BuiltinTests.h"
#include "MachineSource.h"
#include "ScriptRunner.h"
#include "TestTexts.h"
#include "vntr/event_keys.h"

namespace vntr::omrel {

int32_t ScriptRunner::executeBuiltin(const std::shared_ptr<TestRunObject>& run, const RunContext& ctx, Stop& stop) {
    class Host final : public live::TestHost {
    public:
        Host(ScriptRunner& r, const std::shared_ptr<TestRunObject>& run, const RunContext& ctx, Stop& stop)
            : runner(r), run(run), ctx(ctx), stop(stop),
              texts(live::TestTexts::read(machine::libraryFolder() / "Configuration/live-machine.xml")),
              language(r.engine.language()) {}
        bool stopRequested() override {
            if (stop == Stop::None) {
                std::lock_guard lock(runner.mutex);
                stop = runner.stopReasonLocked(ctx);
            }
            return stop != Stop::None;
        }
        void percent(int32_t p) override { runner.setPercent(run, p); }
        void progress(const std::string& english) override {
            const std::string text = texts.translate(english, language);
            bool moved;
            {
                std::lock_guard runLock(run->mutex);
                moved = run->progress != text;
                run->progress = text;
            }
            if (moved) runner.notifyRun("handleTestProgressMessage", *run);
        }
        void event(int32_t type, const std::string& message) override { event(type, message, ""); }
        void event(int32_t type, const std::string& message, const std::string& code) override {
            machine::EventAction e;
            e.type = type;
            e.message = texts.translate(message, language);
            if (!code.empty()) e.customerCode = code;
            runner.addEvent(run, e);
        }
        void covered(const std::string& text) override {
            machine::EventAction e;
            e.type = engine::EVENT_INFORMATIVE;
            e.message = texts.translate(text, language);
            e.key = VNTR_EVENT_KEY_COVERAGE;
            runner.addEvent(run, e);
        }

    private:
        ScriptRunner& runner;
        const std::shared_ptr<TestRunObject>& run;
        const RunContext& ctx;
        Stop& stop;
        const live::TestTexts texts;  // the tests speak English; the user reads the engine's language
        const std::string language;
    };

    Host host(*this, run, ctx, stop);
    if (host.stopRequested()) return engine::RESULT_USERABORTED;
    int32_t result;
    try {
        const live::BuiltinEnvironment environment = live::environmentFor(machine::libraryFolder());
        result = live::runBuiltinTest(run->test->description->builtin, *run->device->description, environment, host);
    } catch (const std::exception& e) {
        host.event(engine::EVENT_ERR, std::string("The test failed inside: ") + e.what());
        result = engine::RESULT_INTERNALERROR;
    }
    host.stopRequested();  // a stop that came during the last step still ends the run as stopped
    return result;
}

}  // namespace vntr::omrel
