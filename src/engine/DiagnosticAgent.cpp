/*
 * Implements the process-wide diagnostic agent. getInstance, under a class lock, loads every
 * binding library the type maps list and turns engine logging on once OmrelBind loads, then makes
 * and records one agent. Each library is tried at the configured library path, then in the
 * installation folder, then through the system's search, and the last failure text goes to the
 * error log. setLanguage reports a locale and customer to the engine, again as the code is
 * refined, and then checks that the engine knows the language. Scripts are swapped under
 * scriptMutex, and close clears the shared instance before closing the machine.
 */
#include "DiagnosticAgent.h"

#include <cstdio>

#include "BindingExceptions.h"
#include "EngineCall.h"
#include "Machine.h"
#include "Omrelbind.h"
#include "OmrelbindConstants.h"
#include "SorvexTypeMaps.h"
#include "TestScript.h"
#include "runtime/Installation.h"
#include "runtime/Locale.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

using StringUtil::equalsIgnoreCase;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.DiagnosticAgent")

// Never destroyed: agents are handed out by reference, and one that close() forgot may still be
// held by a page or a worker.
struct Agents {
    // Serialises getInstance, so concurrent first calls load the libraries only once, and guards
    // the instance reset in close.
    std::mutex classLock;
    DiagnosticAgent* instance = nullptr;
    // Owns every agent ever made, so a reference handed out before close stays valid; each
    // getInstance after a close adds one more.
    std::vector<std::unique_ptr<DiagnosticAgent>> made;
};
Agents& agents() {
    // Made on the first call and never freed, so the agents it owns stay alive through process
    // exit.
    static Agents* a = new Agents;
    return *a;
}

const char* const LIB_PATH = VMArgumentsManager::VNTR_LIB_LIBRARY_PATH;
}  // namespace

DiagnosticAgent& DiagnosticAgent::getInstance() {
    Agents& all = agents();
    std::lock_guard lock(all.classLock);
    // Callers that raced for the first instance wait on the lock and then return here.
    if (all.instance != nullptr) return *all.instance;

    // Every listed library is loaded whatever its name; only OmrelBind's result decides about
    // logging, and the name match ignores case.
    for (const std::string& library : SorvexTypeMaps::getBindingLibraries()) {
        bool loaded = loadVNTLibrary(library);
        if (!equalsIgnoreCase(library, "OmrelBind")) continue;
        if (!loaded) {
            // The logging entry lives in that library; the first engine call reports the failure.
            LOG().error(library + " library is not loaded: the engine's logging stays off.");
            continue;
        }
        omrelbind::enableLogging(true, ".");
        LOG().info(library + " library now set to logging.");
    }

    LOG().debug("Creating a DiagnosticAgent.");
    // The agent is owned by made before instance points at it, so instance never refers to an
    // object nobody owns.
    all.made.push_back(std::unique_ptr<DiagnosticAgent>(new DiagnosticAgent()));
    all.instance = all.made.back().get();
    return *all.instance;
}

bool DiagnosticAgent::loadVNTLibrary(const std::string& library) {
    namespace fs = std::filesystem;
    // For example "OmrelBind" gives "libOmrelBind.so".
    const std::string fileName = "lib" + library + ".so";
    LOG().info("local library name for " + library + " is " + fileName);

    std::string failure;
    // loadEngineLibrary gives an empty string on success and error text otherwise; each attempt
    // overwrites failure, so the error at the end describes the last attempt.
    auto load = [&failure](const std::string& path) {
        failure = bindings::loadEngineLibrary(path);
        return failure.empty();
    };

    bool loaded = false;
    auto libPath = VMArgumentsManager::getVntrLibPath();
    if (!libPath) {
        LOG().info(std::string(LIB_PATH) + " is not set.");
    } else {
        LOG().info(std::string(LIB_PATH) + " is set to " + *libPath);
        // For example "/opt/x/lib" and "OmrelBind" give "/opt/x/lib/libOmrelBind.so".
        std::string path = (fs::path(*libPath) / fileName).string();
        LOG().info("now looking for: " + path);
        // A relative folder would depend on where the program was started: not found.
        if (fs::path(*libPath).is_absolute()) loaded = load(path);
        else failure = path + ": " + LIB_PATH + " is not an absolute path";
    }

    if (!loaded) {
        // The installation folder, never the working folder: the program runs as root and must not
        // load a library planted where it was started.
        LOG().info(library + " library not found. Trying the installation folder.");
        fs::path folder = Installation::folder();
        LOG().info("installation folder: " + folder.string());
        std::string path = (folder / fileName).string();
        LOG().info("now looking for: " + path);
        loaded = load(path);
    }

    if (!loaded) {
        LOG().warn(library + "\nThe library was not found there; the system's library search is tried next.");
        LOG().warn(std::string("Warning: results may be unpredictable. We recommend that you set ") + LIB_PATH);
        LOG().info("looking for " + library + " library...");
        // The bare file name, with no folder, leaves the lookup to the system's loader.
        loaded = load(fileName);
    }

    if (loaded) {
        LOG().info(library + " library successfully loaded.");
        return true;
    }
    LOG().error(library + " library not found.", LinkageError(failure));
    std::fprintf(stderr, "%s library not found.\n", library.c_str());
    std::fflush(stderr);
    return false;
}

std::string DiagnosticAgent::getCustomer() {
    const auto& customer = VMArgumentsManager::getCustomer();
    // Compares identity with the GENERIC object, not names: the generic customer gives "", any
    // other its lower-cased name.
    if (&customer == &VMArgumentsManager::Customer::GENERIC) return "";
    return StringUtil::toLower(customer.getName());
}

std::string DiagnosticAgent::getCustomerVariant() { return VMArgumentsManager::getCustomerVariant(); }

// Only these exact codes match, ignoring case; "zh-tw" or "zh_cn" are not listed and take the
// split branch in setLanguage.
bool DiagnosticAgent::isChineseLanguage(const std::string& code) {
    for (const char* chinese : {"zh", "zh_tw", "zh_mo", "zh_hk"})
        if (equalsIgnoreCase(code, chinese)) return true;
    return false;
}

// "zh" gives CN, the three regional codes give TW, and anything else, empty included, gives US.
std::string DiagnosticAgent::getChineseLanguageCountry(const std::string& code) {
    if (code.empty()) return "US";
    if (equalsIgnoreCase(code, "zh")) return "CN";
    if (equalsIgnoreCase(code, "zh_tw") || equalsIgnoreCase(code, "zh_mo") || equalsIgnoreCase(code, "zh_hk")) return "TW";
    return "US";
}

void DiagnosticAgent::setLanguage(const std::optional<std::string>& language) {
    LOG().debug("setLanguage(" + language.value_or("null") + ")");
    // A missing language and "" both become "en".
    const std::string lang = Msg::isEmptyOrNull(language) ? std::string("en") : *language;
    const std::string variant = getCustomerVariant();
    const std::string customer = getCustomer();

    Locale reported(lang, "", variant);
    // The plain-language locale is always sent first; a Chinese or split code then sends a second,
    // more specific one.
    omrelbind::setLocaleAndCustomer(reported, customer);
    std::string code = lang;
    // For example "zh_hk" sends Locale("zh", "TW", variant) and leaves code as "zh".
    if (isChineseLanguage(lang)) {
        reported = Locale("zh", getChineseLanguageCountry(lang), variant);
        omrelbind::setLocaleAndCustomer(reported, customer);
        code = "zh";
    } else if (auto cut = lang.find_first_of("-_"); cut != std::string::npos) {
        // "pt-br", "de_DE", "zh_cn": the language, then the country.
        code = lang.substr(0, cut);
        // Splits at the first separator only: "pt-br" gives ("pt", "br"), and "a-b_c" gives
        // country "b_c".
        reported = Locale(code, lang.substr(cut + 1), variant);
        omrelbind::setLocaleAndCustomer(reported, customer);
    }
    LOG().info("Omrel Locale set to : " + reported.toString() + ", Customer to : " + customer);

    // For example "pt" looks up "PT"; byName throws NoSuchFieldException for an unknown name, and
    // the locale already sent is not undone.
    const std::string constant = StringUtil::toUpper(code);
    try {
        LOG().debug("languageEnumValue = " + std::to_string(omrelbind::omrelbindConstants::byName(constant)));
    } catch (const NoSuchFieldException& e) {
        LOG().warn("The engine has no language constant " + constant + ".", e);
        throw IllegalArgumentException("The engine has no language constant \"" + constant + "\" for the language " +
                                       lang + ".");
    }
}

Machine& DiagnosticAgent::getMachine() { return Machine::getInstance(); }

std::shared_ptr<TestScript> DiagnosticAgent::createDiagnosticScript(const std::filesystem::path& scriptFile) {
    // An empty path counts as a missing argument.
    if (scriptFile.empty()) NullChecker::fail("scriptFilePath");
    auto script = TestScript::create(scriptFile);
    // The script is made outside the lock, so a create that throws leaves the previous script in
    // place; the lock guards only the swap.
    std::lock_guard lock(scriptMutex);
    testScript = script;
    return script;
}

std::shared_ptr<TestScript> DiagnosticAgent::createDiagnosticScript(
    const std::vector<std::shared_ptr<DeviceTestPair>>& pairs, int64_t passes) {
    // The pairs and passes go to TestScript::create unchecked here.
    auto script = TestScript::create(pairs, passes);
    std::lock_guard lock(scriptMutex);
    testScript = script;
    return script;
}

std::shared_ptr<DeviceTestPair> DiagnosticAgent::createDeviceTestPair(const std::shared_ptr<omrelbind::Device>& device,
                                                                      const std::shared_ptr<omrelbind::Test>& test) {
    NullChecker::check("device", device);
    NullChecker::check("test", test);
    // The machine reports an unenumerated device or foreign test with IllegalStateException; it is
    // logged and becomes a null result instead of propagating.
    try {
        Machine& machine = Machine::getInstance();
        machine.checkEnumeratedDevice(device);
        machine.checkEnumeratedTest(device, test);
    } catch (const IllegalStateException& e) {
        LOG().error(e.toString());
        return nullptr;
    }
    return std::make_shared<DeviceTestPair>(device, test);
}

std::shared_ptr<TestScript> DiagnosticAgent::getTestingScript() const {
    std::lock_guard lock(scriptMutex);
    // Throws when neither createDiagnosticScript overload has yet succeeded on this agent.
    if (!testScript) throw IllegalStateException("The testing script hasn't been created.");
    return testScript;
}

void DiagnosticAgent::close() {
    // The class lock is taken inside closeMutex only briefly and released before the machine
    // closes, so getInstance is not blocked by the engine shutting down.
    std::lock_guard lock(closeMutex);
    LOG().info("Cleaning up.");
    {
        Agents& all = agents();
        std::lock_guard classLock(all.classLock);
        // Only forgets the pointer; the agent itself stays owned by made.
        all.instance = nullptr;
    }
    Machine::getInstance().close();
}

}  // namespace vntrinc
