#pragma once
// The icon words and the buttons of the message-box request. Constants compare by identity.

#include <string>
#include <vector>

namespace vntrinc {

namespace omrelbind {
class MessageBox;
}

class MessageBoxIconEnum {
public:
    static const MessageBoxIconEnum INFO;
    static const MessageBoxIconEnum WARNING;
    static const MessageBoxIconEnum ERROR;
    static const MessageBoxIconEnum QUESTION;
    static const MessageBoxIconEnum PLAIN;

    const std::string& toString() const { return internalType; }
    // By the box's look: error, question, warning, info; any other look is plain, logged as an
    // error. NullPointerException naming "box".
    static const MessageBoxIconEnum& getIcon(const omrelbind::MessageBox* box);

    bool operator==(const MessageBoxIconEnum& o) const { return this == &o; }
    MessageBoxIconEnum(const MessageBoxIconEnum&) = delete;
    MessageBoxIconEnum& operator=(const MessageBoxIconEnum&) = delete;

private:
    explicit MessageBoxIconEnum(const char* word) : internalType(word) {}
    std::string internalType;
};

class MessageBoxButtonTypeEnum {
public:
    static const MessageBoxButtonTypeEnum& OK();
    static const MessageBoxButtonTypeEnum& CANCEL();
    static const MessageBoxButtonTypeEnum& YES();
    static const MessageBoxButtonTypeEnum& NO();
    static const MessageBoxButtonTypeEnum& RETRY();

    // The button's label in the user's language, looked up once.
    const std::string& toString() const { return internalType; }
    // The buttons of the box's option, index 0 first; an option outside the five gives OK alone,
    // logged. NullPointerException naming "box".
    static std::vector<const MessageBoxButtonTypeEnum*> getButtons(const omrelbind::MessageBox* box);

    bool operator==(const MessageBoxButtonTypeEnum& o) const { return this == &o; }
    MessageBoxButtonTypeEnum(const MessageBoxButtonTypeEnum&) = delete;
    MessageBoxButtonTypeEnum& operator=(const MessageBoxButtonTypeEnum&) = delete;

private:
    explicit MessageBoxButtonTypeEnum(const char* key);
    std::string internalType;
};

}  // namespace vntrinc
