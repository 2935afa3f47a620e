#pragma once
// The message-box exchange with the front end: a question that a test asks is written to
// "messagebox.xml"; the front end answers with the 0-based index of the pressed button in
// "messageboxresponse.xml"; the index goes back to the engine as its answer code and both files
// are deleted. Both files lie in the exchange folder, so one box is exchanged at a time.
//
// The engine is answered exactly once per exchange, unless it withdraws the box meanwhile: then the
// exchange ends without an answer. A request that cannot be written or a response that is not a
// well-formed document holding a decimal index is answered with the box's cancel-type answer and
// reported to the caller, which ends the run.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/Exceptions.h"

namespace vntrinc {

namespace omrelbind {
class MessageBox;
}

// A response that is not a well-formed document whose root holds a decimal index first.
VNTR_DECLARE_EXCEPTION(MalformedResponseException, IOException)

class MessageBoxCreator {
public:
    MessageBoxCreator() = delete;

    static constexpr const char* REQUEST_FILE_NAME = "messagebox.xml";
    static constexpr const char* RESPONSE_FILE_NAME = "messageboxresponse.xml";
    // The namespace of the request's root element.
    static constexpr const char* NAMESPACE_URI = "http://www.vntrinc.com/vantrel/mc/messagebox";
    // How often the response is looked for, and how long a response that is not yet well-formed
    // is given to become whole (the front end may still be writing it).
    static constexpr std::chrono::milliseconds RESPONSE_POLL{500};
    static constexpr std::chrono::milliseconds RESPONSE_RETRY{100};
    static constexpr std::chrono::milliseconds RESPONSE_SETTLE{2000};

    // Tells a waiting exchange that the engine withdrew its box, and lets it wait.
    class Waiter {
    public:
        virtual ~Waiter() = default;
        virtual bool withdrawn() = 0;
        // Waits up to the time, less when woken by a withdrawal.
        virtual void pause(std::chrono::milliseconds time) = 0;
        // The clock that bounds the wait for a response to become whole.
        virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
    };

    enum class Outcome { Answered, Withdrawn };

    // Writes the request, waits for the response (without a limit: a user may take long), answers
    // the engine and deletes both files. A stale response is deleted first. IOException when the
    // request cannot be written, MalformedResponseException for a bad response: the box was then
    // answered with its cancel-type answer. NullPointerException naming "engineMessageBoxRequest".
    static Outcome handleMessageBoxRequest(const std::shared_ptr<omrelbind::MessageBox>& engineMessageBoxRequest,
                                           Waiter& waiter);
    // Deletes the request, then the response, each when present; failures are ignored.
    static void deleteMessageBoxRequest();

    static std::filesystem::path messageBoxFile();
    static std::filesystem::path messageBoxResponseFile();

    // The request file's text for the box.
    static std::string requestText(const omrelbind::MessageBox& box);
    // The button index of a response document: the decimal integer (an optional minus sign and
    // digits, nothing around them) that is the first content of the root element; 0 for a root
    // without content. MalformedResponseException otherwise.
    static int32_t responseIndex(std::string_view document);
    // The engine's answer for a button index: the button's own answer, the last button's for an
    // index outside the buttons; none for an option outside the five.
    static std::optional<int32_t> answerFor(int32_t option, int32_t index);
    // The answer of a box that is not exchanged or whose exchange failed: OK for an OK-only box, No
    // for yes/no and yes/no/retry, Cancel otherwise.
    static int32_t cancelAnswer(int32_t option);

private:
    // The index of the response file, waiting for it to become well-formed; none when the file
    // vanished or the box was withdrawn meanwhile.
    static std::optional<int32_t> readResponse(Waiter& waiter);
    static void logFile(const std::string& content);
};

}  // namespace vntrinc
