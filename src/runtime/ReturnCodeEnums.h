#pragma once
// The process exit codes shared by every mode of the program. On Linux a parent sees the value
// modulo 256 (-1 as 255, -11 as 245).

namespace vntrinc {

class ReturnCodeEnums {
public:
    static const ReturnCodeEnums NORMAL_EXIT;
    static const ReturnCodeEnums NOT_ADMINISTRATOR;
    static const ReturnCodeEnums ALREADY_RUNNING;
    static const ReturnCodeEnums UNAUTHORIZED;
    static const ReturnCodeEnums UNSUPPORTED_OS;
    static const ReturnCodeEnums BAD_ARGS;
    static const ReturnCodeEnums LINK_ERROR;
    static const ReturnCodeEnums ENGINE_FAILED;
    static const ReturnCodeEnums INVALID_FILE;
    static const ReturnCodeEnums NO_DIAGNOSTIC_TESTS;
    static const ReturnCodeEnums SAFE_MODE;
    static const ReturnCodeEnums UNKNOWN_ERROR;

    int getValue() const { return codeValue; }

    // Constants compare by identity.
    bool operator==(const ReturnCodeEnums& other) const { return this == &other; }
    ReturnCodeEnums(const ReturnCodeEnums&) = delete;
    ReturnCodeEnums& operator=(const ReturnCodeEnums&) = delete;

private:
    explicit constexpr ReturnCodeEnums(int value) : codeValue(value) {}
    int codeValue;
};

}  // namespace vntrinc
