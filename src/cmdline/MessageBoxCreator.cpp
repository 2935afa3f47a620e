/*
 * Shows an engine message box through the front end by exchanging files. The box is written as a
 * request file into the exchange folder, then the folder is polled for the response file, which is
 * parsed to a button index, mapped to the box's return value and sent to the box; both files are
 * then removed. The Waiter supplies the clock, the pauses and the withdrawal check, so the engine
 * can stop the wait. When writing or reading fails, the box is sent the cancel answer for its
 * option, the files are removed and the exception goes on to the caller.
 */
#include "MessageBoxCreator.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "ExchangeFolder.h"
#include "FrontEndFile.h"
#include "IXMLFileMessage.h"
#include "MCXmlText.h"
#include "MessageBox.h"
#include "base/Utf8Text.h"
#include "MessageBoxEnums.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

using omrelbind::MessageBox;

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.mc.MessageBoxCreator")

void removeQuietly(const char* name) {
    std::string ignored;
    ExchangeFolder::remove(name, ignored);
}

// Comments, processing instructions and whitespace-only text are kept: a response whose root
// starts with any of them does not start with its index.
constexpr unsigned PARSE_OPTIONS = pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata;

// Used by readResponse to tell a half-written response from a finished one. On failure, why gets
// the parser's description and the byte offset.
bool wellFormed(std::string_view document, std::string& why) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(document.data(), document.size(), PARSE_OPTIONS);
    if (!parsed) {
        why = std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset);
        return false;
    }
    return true;
}

// Accepts an optional leading minus followed by at least one digit. "" and "-" fail, and so does "
// 2": text with surrounding blanks or a plus sign is not a decimal here.
bool isDecimal(const std::string& text) {
    size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

std::filesystem::path MessageBoxCreator::messageBoxFile() { return ExchangeFolder::resolve(REQUEST_FILE_NAME); }

std::filesystem::path MessageBoxCreator::messageBoxResponseFile() { return ExchangeFolder::resolve(RESPONSE_FILE_NAME); }

// Removes the request first, then any response.
void MessageBoxCreator::deleteMessageBoxRequest() {
    removeQuietly(REQUEST_FILE_NAME);
    removeQuietly(RESPONSE_FILE_NAME);
}

std::string MessageBoxCreator::requestText(const MessageBox& box) {
    const std::string ls = IXMLFileMessage::lineSeparator();
    // Content mode (attribute false) keeps tabs and line feeds literal inside the elements.
    auto element = [&](const std::string& tabs, const char* name, const std::string& text) {
        return tabs + "<" + name + ">" + MCXmlText::escape(text, false) + "</" + name + ">" + ls;
    };
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + ls;
    text += std::string("<messagebox xmlns=\"") + NAMESPACE_URI +
            "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"" + NAMESPACE_URI +
            " messagebox.xsd\">" + ls;
    text += element("\t", "icon", MessageBoxIconEnum::getIcon(&box).toString());
    text += "\t<timeout>-1</timeout>" + ls;
    text += element("\t", "message", box.message());
    text += element("\t", "caption", box.title());
    text += "\t<buttons>" + ls;
    // One button element per button type, in the order getButtons gives.
    for (const MessageBoxButtonTypeEnum* button : MessageBoxButtonTypeEnum::getButtons(&box))
        text += element("\t\t", "button", button->toString());
    text += "\t</buttons>" + ls;
    text += "</messagebox>" + ls;
    return text;
}

// The root's first child must be text holding the index: "<r>1</r>" gives 1. "<r><!--x-->1</r>"
// throws, because PARSE_OPTIONS keeps the comment as the first child. An empty root is logged and
// answered as index 0.
int32_t MessageBoxCreator::responseIndex(std::string_view document) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(document.data(), document.size(), PARSE_OPTIONS);
    if (!parsed)
        throw MalformedResponseException("The messageboxresponse file is not well-formed: " +
                                         std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
    pugi::xml_node root = doc.document_element();
    pugi::xml_node first = root.first_child();
    if (!first) {
        LOG().error(std::string("The messageboxresponse file has no content.  <") + root.name() + "/>");
        logFile(std::string(document));
        return 0;
    }
    if (first.type() != pugi::node_pcdata)
        throw MalformedResponseException("The messageboxresponse file does not start with the button's index.");
    const std::string text = first.value();
    if (!isDecimal(text))
        throw MalformedResponseException("The messageboxresponse file's index is not a decimal integer: \"" +
                                         vntr::base::excerpt(text) + "\"");
    // errno is cleared so that any ERANGE seen comes from this strtoll call. "99999999999" passes
    // isDecimal and fits a long long, but it is above INT32_MAX, so it is out of range.
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw MalformedResponseException("The messageboxresponse file's index is out of range: \"" +
                                         vntr::base::excerpt(text) + "\"");
    return static_cast<int32_t>(value);
}

// Maps a button index to the box's return value. For YES_NO_CANCEL, 0 is yes, 1 is no, and 2, 7 or
// -1 are cancel. An OK box ignores the index. An unknown option gives none, so nothing is sent to
// the box.
std::optional<int32_t> MessageBoxCreator::answerFor(int32_t option, int32_t index) {
    auto pick = [index](std::initializer_list<int32_t> answers) {
        // Index 0 and 1 name their buttons; any other index, negative ones too, the last button.
        const int32_t* a = answers.begin();
        if (index == 0) return a[0];
        if (index == 1 && answers.size() > 1) return a[1];
        return a[answers.size() - 1];
    };
    if (option == MessageBox::OK()) return MessageBox::RET_OK();
    if (option == MessageBox::OK_CANCEL()) return pick({MessageBox::RET_OK(), MessageBox::RET_CANCEL()});
    if (option == MessageBox::YES_NO()) return pick({MessageBox::RET_YES(), MessageBox::RET_NO()});
    if (option == MessageBox::YES_NO_CANCEL())
        return pick({MessageBox::RET_YES(), MessageBox::RET_NO(), MessageBox::RET_CANCEL()});
    if (option == MessageBox::YES_NO_RETRY())
        return pick({MessageBox::RET_YES(), MessageBox::RET_NO(), MessageBox::RET_RETRY()});
    return std::nullopt;
}

// The answer a failed exchange gives: OK for an OK box, no for the boxes without a cancel button,
// and cancel for every other option, unknown ones included.
int32_t MessageBoxCreator::cancelAnswer(int32_t option) {
    if (option == MessageBox::OK()) return MessageBox::RET_OK();
    if (option == MessageBox::YES_NO() || option == MessageBox::YES_NO_RETRY()) return MessageBox::RET_NO();
    return MessageBox::RET_CANCEL();
}

MessageBoxCreator::Outcome MessageBoxCreator::handleMessageBoxRequest(const std::shared_ptr<MessageBox>& box,
                                                                      Waiter& waiter) {
    NullChecker::check("engineMessageBoxRequest", box);
    const int32_t option = box->option();
    // Logs the cause, answers the box with cancelAnswer and removes both files; each caller then
    // rethrows.
    auto fail = [&](const char* what, const IOException& cause) {
        LOG().error(std::string(what) + describeException(cause));
        box->sendReturn(cancelAnswer(option));
        deleteMessageBoxRequest();
    };

    // An answer left from an earlier box must not answer this one.
    removeQuietly(RESPONSE_FILE_NAME);
    try {
        // The request is written without the durable flag, and it is rebuilt whole from the box.
        ExchangeFolder::writeWhole(REQUEST_FILE_NAME, requestText(*box), ExchangeFolder::Durable::No);
    } catch (const IOException& e) {
        fail("The message box request could not be written: ", e);
        // The box has already been answered by fail before the exception goes on.
        throw;
    }

    while (true) {
        // Checked before every read. A withdrawn box is never sent a return value, and its files
        // are removed.
        if (waiter.withdrawn()) {
            LOG().info("The engine withdrew the message box; it is not answered.");
            deleteMessageBoxRequest();
            return Outcome::Withdrawn;
        }
        std::optional<int32_t> index;
        try {
            index = readResponse(waiter);
        } catch (const MalformedResponseException& e) {
            // No prefix: the exception's own message already names the response file.
            fail("", e);
            throw;
        } catch (const std::exception& e) {
            // However the read failed, the box was not answered: never a pass.
            MalformedResponseException malformed("The messageboxresponse file could not be read: " + describeException(e));
            fail("", malformed);
            throw malformed;
        }
        if (index) {
            LOG().info("User response is button: " + std::to_string(*index));
            // Even when the option is unknown and nothing is sent, the files are removed and the
            // outcome is Answered.
            if (auto answer = answerFor(option, *index)) box->sendReturn(*answer);
            deleteMessageBoxRequest();
            return Outcome::Answered;
        }
        // No response yet: wait RESPONSE_POLL, then check for withdrawal again.
        waiter.pause(RESPONSE_POLL);
    }
}

// None when the file is absent, or when the box is withdrawn during a retry. A Refused file
// throws. A response that is not well-formed is read again every RESPONSE_RETRY, as a file still
// being written, until RESPONSE_SETTLE has passed since this call began; after that it is logged
// and rejected.
std::optional<int32_t> MessageBoxCreator::readResponse(Waiter& waiter) {
    const auto settled = waiter.now() + RESPONSE_SETTLE;
    while (true) {
        FrontEndFile::Content content = ExchangeFolder::read(RESPONSE_FILE_NAME);
        if (content.kind == FrontEndFile::Content::Kind::Absent) return std::nullopt;
        if (content.kind == FrontEndFile::Content::Kind::Refused)
            throw MalformedResponseException(std::string("The messageboxresponse file ") + content.text + ".");
        std::string why;
        // A well-formed document is parsed again by responseIndex, which may still reject its
        // content.
        if (wellFormed(content.text, why)) return responseIndex(content.text);
        if (waiter.now() >= settled) {
            logFile(content.text);
            throw MalformedResponseException("The messageboxresponse file is not well-formed: " + why);
        }
        waiter.pause(RESPONSE_RETRY);
        // Returning none here sends handleMessageBoxRequest back to its poll, where the withdrawal
        // check ends the exchange.
        if (waiter.withdrawn()) return std::nullopt;
    }
}

// Someone else wrote the file: a short excerpt with control and non-UTF-8 bytes escaped.
void MessageBoxCreator::logFile(const std::string& content) {
    // Logs only an excerpt, together with the full byte count.
    LOG().info("messageboxresponse.xml file contents: " + vntr::base::excerpt(content) + " (" +
               std::to_string(content.size()) + " bytes)");
}

}  // namespace vntrinc
