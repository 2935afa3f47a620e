/*
 * Runs a one-time initialisation that settles the program's language and country, stores them in
 * settings and as the default locale, and stacks four loaded bundles into a single
 * MultipleResourceBundle. A phase machine under a mutex and condition variable lets one thread run
 * the initialisation while other threads wait. A nested call on that same thread returns at once,
 * and a failure is remembered so that every later call throws. The public getters all call
 * initialise first and then read the state, which is written only once.
 */
#include "Msg.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ConfigFileReader.h"
#include "Installation.h"
#include "MultipleResourceBundle.h"
#include "NullChecker.h"
#include "Settings.h"
#include "StringUtil.h"
#include "VMArgumentsManager.h"

namespace vntrinc {

using StringUtil::equalsIgnoreCase;

namespace {

enum class Phase { NotStarted, Running, Ready, Failed };

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::NotStarted;
    // Records which thread is initialising, so that re-entrant calls from that thread can be
    // recognised.
    std::thread::id owner;
    std::string failure;
    // Gives a lock-free fast path once initialisation has finished.
    std::atomic<bool> ready{false};
    // Set once by the initialisation, read-only afterwards.
    std::string language;
    std::string country;
    std::unique_ptr<MultipleResourceBundle> bundle;
};

State& state() {
    static State s;
    return s;
}

// Loads a bundle, or logs why it is missing and gives null.
std::shared_ptr<const ResourceBundle> loadBundle(const std::string& name, const Locale& locale, Logger& log,
                                                 const std::string& foundPrefix, const std::string& missingText) {
    try {
        auto bundle = ResourceBundle::getBundle(name, locale);
        log.info(foundPrefix + bundle->getFoundLocale());
        return bundle;
    } catch (const MissingResourceException& e) {
        log.error(missingText.empty() ? std::string(e.what()) : missingText);
        return nullptr;
    }
}

}  // namespace

void Msg::initialise() {
    State& s = state();
    // This acquire pairs with the release store made after doInitialise, so the bundle and
    // language written there are visible here.
    if (s.ready.load(std::memory_order_acquire)) return;
    std::unique_lock lock(s.mutex);
    // The phase is checked again after every wake-up, which also covers spurious wake-ups.
    for (;;) {
        switch (s.phase) {
            case Phase::Ready:
                return;
            case Phase::Failed:
                throw IllegalStateException("The localisation service could not be initialised: " + s.failure);
            case Phase::Running:
                // A nested use on the initialising thread goes on without waiting.
                if (s.owner == std::this_thread::get_id()) return;
                s.changed.wait(lock);
                continue;
            case Phase::NotStarted:
                s.phase = Phase::Running;
                s.owner = std::this_thread::get_id();
                // The lock is released so that nested calls and other threads can look at the
                // phase while the bundles load.
                lock.unlock();
                try {
                    doInitialise();
                } catch (const std::exception& e) {
                    // The first caller gets the original exception, and every later caller gets an
                    // IllegalStateException that carries its message.
                    lock.lock();
                    s.phase = Phase::Failed;
                    s.failure = e.what();
                    s.changed.notify_all();
                    throw;
                }
                lock.lock();
                s.phase = Phase::Ready;
                s.ready.store(true, std::memory_order_release);
                s.changed.notify_all();
                return;
        }
    }
}

void Msg::doInitialise() {
    Logger& log = LOG();
    // The path is resolved against the installation folder, not the working folder.
    ConfigFileReader reader(Installation::resolve("Configuration/config.xml").string());

    std::string raw;
    // An explicit language setting wins and is also copied to user.language.
    if (auto configured = Settings::get(VMArgumentsManager::VNTRINC_LANGUAGE)) {
        raw = *configured;
        Settings::set(VMArgumentsManager::USER_LANGUAGE, raw);
    } else {
        Locale platform = Locale::getDefault();
        // A platform locale of language "de" and country "DE" gives "de_DE".
        raw = platform.country.empty() ? platform.language : platform.language + "_" + platform.country;
    }

    std::string language;
    std::string country;
    // Matching ignores case. "zh_HK" gives zh-tw and TW, "de_DE" gives de and DE, and "fr" gives
    // fr with no country.
    if (equalsIgnoreCase(raw, "en")) {
        language = "en", country = "US";
    } else if (equalsIgnoreCase(raw, "zh_cn")) {
        language = "zh-cn", country = "CN";
    } else if (equalsIgnoreCase(raw, "zh_tw")) {
        language = "zh-tw", country = "TW";
    } else if (equalsIgnoreCase(raw, "zh_mo") || equalsIgnoreCase(raw, "zh-mo") || equalsIgnoreCase(raw, "zh_hk") ||
               equalsIgnoreCase(raw, "zh-hk")) {
        language = "zh-tw", country = "TW";
    } else if (auto us = raw.find('_'); us != std::string::npos) {
        language = raw.substr(0, us), country = raw.substr(us + 1);
    } else {
        language = raw;
    }

    Settings::set("vntrinc.country", country);
    // isEmptyOrNull calls initialise, which returns at once here because this thread owns the
    // running phase.
    if (isEmptyOrNull(Settings::get(VMArgumentsManager::VNTRINC_LANGUAGE)))
        Settings::set(VMArgumentsManager::VNTRINC_LANGUAGE, language);

    log.info("language: " + language);
    log.info("country: " + country);
    log.info("user.language is " + Settings::get(VMArgumentsManager::USER_LANGUAGE).value_or("null"));
    log.info("vntrinc.language is " + Settings::get(VMArgumentsManager::VNTRINC_LANGUAGE).value_or("null"));
    log.info("vntrinc.country is " + Settings::get("vntrinc.country").value_or("null"));
    const VMArgumentsManager::Customer& customer = VMArgumentsManager::getCustomer();
    log.info("vntrinc.customer is " + customer.getName());

    Locale locale(language, country);
    // From this point, Locale::getDefault returns the settled locale.
    Locale::setDefault(locale);

    const std::string defaultName = "Resources/qel";
    auto defaultBundle =
        loadBundle(defaultName, locale, log, "Loaded default bundle: " + defaultName + ", Locale: ", "");
    // Without the main texts nothing can be said to the user: stop with what is wrong and where.
    if (!defaultBundle)
        throw MissingResourceException("The program's texts cannot be read: " + ResourceBundle::whyUnusable(defaultName));

    std::shared_ptr<const ResourceBundle> languageBundle;
    // English needs no language bundle.
    if (!equalsIgnoreCase(language, "en")) {
        const std::string name = "Resources/qel_" + language;
        languageBundle = loadBundle(name, locale, log, "Loaded language bundle: " + name + ", Locale: ", "");
    }

    // A customer called Name with language de gives "Resources/qel$Name_de".
    std::string customerName = "Resources/qel$" + customer.getName();
    if (!equalsIgnoreCase(language, "en")) customerName += "_" + language;
    auto customerBundle = loadBundle(customerName, locale, log,
                                     "Loaded customer properties file: " + customerName + ", Locale: ",
                                     "The bundle for customer \"" + customerName + "\" could not be loaded.");

    auto newBundle = loadBundle("Resources/qel$new", locale, log, "Loaded new properties file: Resources/qel$new , Locale: ",
                                "The file \"new.properties\" could not be loaded.");

    // The state is written before initialise sets Ready and publishes the ready flag, so readers
    // never see it half written.
    State& s = state();
    s.language = language;
    s.country = country;
    s.bundle = std::make_unique<MultipleResourceBundle>(defaultBundle, languageBundle, customerBundle, newBundle);
}

std::string Msg::getString(const std::optional<std::string>& key) {
    NullChecker::check("key", key);
    initialise();
    State& s = state();
    // On the initialising thread, initialise returns early while the phase is Running, so the flag
    // is still false and the call throws.
    if (!s.ready.load(std::memory_order_acquire))
        throw IllegalStateException("A text was asked for while the localisation service was starting: " + *key);
    return s.bundle->getString(key);
}

std::string Msg::getLocalizedTestValue(const std::optional<std::string>& testRsult) {
    NullChecker::check("testRsult", testRsult);
    // A value of "PASSED" looks up the key "TestResult.PASSED".
    return getString("TestResult." + *testRsult);
}

Locale Msg::getLocale() {
    initialise();
    return Locale(state().language, state().country);
}

std::string Msg::getLanguage() {
    initialise();
    return state().language;
}

std::string Msg::getCountry() {
    initialise();
    return state().country;
}

bool Msg::isEmptyOrNull(const std::optional<std::string>& text) {
    initialise();
    return !text || text->empty();
}

}  // namespace vntrinc
