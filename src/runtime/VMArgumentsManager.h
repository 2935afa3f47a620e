/*
 * A static-only accessor class over the program's settings store: the setting names are constants,
 * and two nested enumeration-like classes have fixed instances that stand for the allowed values.
 * Customer and LogType cannot be copied or built from outside and compare by address, so callers
 * hold references to the static constants, and == is true only for the very same constant.
 * Accessors that resolve to such a constant return a reference for that reason.
 */
#pragma once
// The names, defaults and interpretation of the program's settings. Holds no state: every accessor
// reads the settings store afresh, and some write a normalised value back.

#include <optional>
#include <string>

namespace vntrinc {

class VMArgumentsManager {
public:
    // Every member is static, so an instance is never made.
    VMArgumentsManager() = delete;

    // The customer the installation is branded for. Constants compare by identity.
    class Customer {
    public:
        static const Customer GENERIC;
        static const Customer LINUX;
        static const Customer SERVICE_CENTER;
        static const Customer HALVIK;
        static const Customer QX;
        static const Customer KVO;
        static const Customer KVO_RSS;
        static const Customer NORVANE;

        std::string getName() const { return customerName; }
        std::string toString() const { return customerName; }
        static bool isCustomerKVORSS();

        // Address comparison; because copying is deleted and the constructor is private, each
        // reference points at one of the eight constants.
        bool operator==(const Customer& o) const { return this == &o; }
        Customer(const Customer&) = delete;
        Customer& operator=(const Customer&) = delete;

    private:
        friend class VMArgumentsManager;
        // Private and constexpr, so only the constants defined in the source can exist, and they
        // can be constant-initialised.
        explicit constexpr Customer(const char* name) : customerName(name) {}
        // Reached through the friend getCustomer, which catches the exception for an unknown name.
        static const Customer& valueOf(const std::optional<std::string>& name);
        // Points at a string literal that lives for the whole program; getName and toString copy
        // it.
        const char* customerName;
    };

    // Whether the logging library is used or logging is off.
    class LogType {
    public:
        static const LogType LOG4J;
        static const LogType NONE;

        // getName is private, so outside code sees the name only through toString.
        std::string toString() const { return name; }

        bool operator==(const LogType& o) const { return this == &o; }
        LogType(const LogType&) = delete;
        LogType& operator=(const LogType&) = delete;

    private:
        friend class VMArgumentsManager;
        explicit constexpr LogType(const char* n) : name(n) {}
        std::string getName() const { return name; }
        static const LogType& valueOf(const std::optional<std::string>& name);
        const char* name;
    };

    static constexpr const char* CUSTOMER = "vntrinc.customer";
    static constexpr const char* CUSTOMER_VARIANT = "vntrinc.customer.variant";
    static constexpr const char* VNTRINC_LANGUAGE = "vntrinc.language";
    static constexpr const char* USER_LANGUAGE = "user.language";
    static constexpr const char* USER_COUNTRY = "user.country";
    static constexpr const char* VNTRINC_ERROR = "vntrinc.error";
    // getTempDir uses /tmp when this setting is unset.
    static constexpr const char* TEMP_DIR = "java.io.tmpdir";
    static constexpr const char* USER_DIR = "user.dir";
    static constexpr const char* VNTRINC_HOME = "vntrinc.home";
    static constexpr const char* MULTIPLE_PASSCOUNT = "multiple.pass";
    static constexpr const char* SCRIPT_PATH = "vntrinc.script.path";
    static constexpr const char* LINUX_GRAPHICS_LIBRARY = "linux.graphics.library";
    static constexpr const char* COLLECT_DETAILED_INFORMATION = "collect.detailed.information";
    static constexpr const char* VNTR_LIB_LIBRARY_PATH = "vntrinc.lib.path";
    static constexpr const char* DEVICE_INFORMATION_LINK = "device.information.link";
    static constexpr const char* MC_SCRIPTS_PATH = "mc.scripts.path";
    static constexpr const char* REFRESH_DEVICE_LINK = "refresh.device.link";
    static constexpr const char* ADV_TEST_RUNNING_PAGE = "adv.test.running.page";
    static constexpr const char* OLD_EVENT_LOG_FORMAT = "old.event.log";
    static constexpr const char* REGISTRY_STORE = "vntrinc.registry.store";
    // Stored under the log4j configuration key when neither the configured file nor the default
    // one exists.
    static constexpr const char* INVALID = "INVALID";

    static const LogType& getLogger();
    static std::optional<std::string> getLog4jConfigurationFile();
    static std::string getLogOutputPath();
    static bool shouldRedirectStandardError();
    static const Customer& getCustomer();
    static bool isCustomerToRunInLinuxEnvironment();
    static std::string getCustomerVariant();
    static std::optional<std::string> getVntrLanguage();
    static std::string getOmrelLanguage();
    static std::optional<std::string> getUserLanguage();
    static std::optional<std::string> getUserCountry();
    static std::optional<std::string> getVntrLibPath();
    static std::optional<std::string> getVntrError();
    static std::string getTempDir();
    // The registry store file: the setting, else registry.xml in the state folder (VNTR_STATE_FOLDER,
    // else /var/lib/vantrel for root, else the user's); "" when no folder can be found.
    static std::string getRegistryStore();
    static std::optional<std::string> getUserDir();
    static std::optional<std::string> getVntrHome();
    static std::optional<std::string> getVntrScriptPath();
    static std::string getSystemNewLine();
    static std::optional<std::string> getMCScriptsPath();
    static std::optional<std::string> getLinuxGraphicLibrary();
    static bool isUsingMultiplePassCount();
    static bool useRefreshDeviceLink();
    static bool useOldEventLogFormat();
    static bool showDeviceInformationLink();
    static bool isCollectingDetailedInformation();
    static bool isAdvTestRunningPage();

private:
    // Read and rewritten only by the logging accessors.
    static constexpr const char* LOGGER = "vntrinc.logger";
    // A setting key, not the LogType constant of the same name.
    static constexpr const char* LOG4J = "vntrinc.log4j.configuration.file";
    static constexpr const char* LOG_OUTPUT = "vntrinc.log.output";
    static constexpr const char* REDIRECT = "vntrinc.redirect.standard.error";
    // Relative to the installation folder.
    static constexpr const char* LOG4J_DEFAULT = "Logging/log4j.properties";
    // getLogOutputPath uses "." when this folder is missing.
    static constexpr const char* LOG_OUTPUT_DEFAULT = "Logging";
};

}  // namespace vntrinc
