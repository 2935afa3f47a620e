#pragma once
// The last stop before a test run: what the scenario will test, warnings for devices that need the
// user's attention, the options that change the scenario (short or full hard-drive test, serial
// loopback, optical media), the loop count for the NORVANE customer, and Yes and No.
//
// One page for the process, re-targeted to a scenario by getInstance and built anew on every
// showing (UI thread). The option controls replace the scenario with generated file scenarios.

#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "widgets/Page.h"

class QAbstractButton;
class QComboBox;
class QWidget;

namespace vntrinc {

class IScriptType;
class ScriptConstansts;
namespace omrelbind {
class Device;
}

class AbstractTestConfirmationPage : public AbstractPage {
public:
    static constexpr int OPTICAL_SLOTS = 7;

    QString getPageTitle() override;
    QString getPageDescription() override;
    void createComposite(QWidget* parent) override;

    // Sets the scenario; clears the option area and the one-time warnings. NullPointerException
    // naming "scriptType".
    void reload(std::shared_ptr<IScriptType> scriptType);
    // The scenario as the options left it; NullPointerException naming "scriptType" when none.
    std::shared_ptr<IScriptType> getScriptType() const;
    // The scenario or none, without a failure.
    const std::shared_ptr<IScriptType>& currentScriptType() const { return scriptType; }

    QAbstractButton* getYesButton() const { return yesButton; }
    QAbstractButton* getNoButton() const { return noButton; }
    QComboBox* getLoopCountBox() const { return loopCountBox; }
    // The option controls of the last build (radio buttons, loopback box, optical boxes in rank
    // order).
    const std::vector<QAbstractButton*>& getOptionButtons() const { return optionButtons; }
    QWidget* getDeviceTestComposite() const { return deviceTestComposite; }

    // What Yes and No do: a press of any mouse button, or Return, Enter or Space on them. Set by
    // the running pages; until then they do nothing.
    using ConfirmationHandler = std::function<void(AbstractTestConfirmationPage& page, bool yes)>;
    static void setConfirmationHandler(ConfirmationHandler handler);

    // The rank of each optical option key.
    static const std::map<std::string, int>& priorityRankings();
    static const std::vector<std::string>& countList();

protected:
    explicit AbstractTestConfirmationPage(std::shared_ptr<IScriptType> scriptType);

private:
    using OpticalSlots = std::array<const ScriptConstansts*, OPTICAL_SLOTS>;

    void createDisclaimer(QWidget* parent);
    void createWarnings(QWidget* parent, const std::shared_ptr<omrelbind::Device>& device);
    void createOptionArea(QWidget* parent);
    void createLoopArea(QWidget* parent);
    void createConfirmationButtons(QWidget* parent);
    // Yes and No when the scenario has devices, else "no test found" and the way back (built first;
    // built again when an option brings a scenario with devices).
    void fillConfirmationBox();
    bool scenarioHasDevices() const;
    bool scenarioHasTests() const;
    // What follows the confirmation box: the table of the scenario's tests and the space below.
    void createTail(QWidget* parent);
    void createDeviceTestTable(QWidget* parent);
    void drawTable();
    void redraw();
    bool isSystemOrMotherboardScript() const;
    // Replaces the scenario with the file scenario of the choices (none for no choice), giving it
    // the last valid loop count once its script is loaded.
    void replaceScenario(const std::vector<std::pair<const ScriptConstansts*, std::shared_ptr<omrelbind::Device>>>& pairs);
    void loopCountChanged(const QString& text);
    // The passes the scenario's engine script runs now; 1 without a script.
    int64_t scenarioPasses() const;
    void updateYes();

    std::shared_ptr<IScriptType> scriptType;
    // The scenario of the last reload: a page shown again after the options left no scenario is
    // rebuilt from it.
    std::shared_ptr<IScriptType> reloadedScriptType;
    bool isModemWarningShown = false, isNetworkWarningShown = false, isMusicCDWarningShown = false;
    bool hasOptionArea = false;
    OpticalSlots checkedOptions{};
    std::optional<int64_t> lastValidLoopCount;
    bool loopCountValid = true;

    QWidget* pageParent = nullptr;
    QWidget* deviceTestComposite = nullptr;
    QWidget* confirmationBox = nullptr;
    QAbstractButton* yesButton = nullptr;
    QAbstractButton* noButton = nullptr;
    QComboBox* loopCountBox = nullptr;
    std::vector<QAbstractButton*> optionButtons;
};

class TestConfirmationPage : public AbstractTestConfirmationPage {
public:
    // Creates the page on first use, else re-targets it. NullPointerException naming "scriptType".
    static std::shared_ptr<TestConfirmationPage> getInstance(std::shared_ptr<IScriptType> scriptType);

private:
    explicit TestConfirmationPage(std::shared_ptr<IScriptType> s) : AbstractTestConfirmationPage(std::move(s)) {}
};

}  // namespace vntrinc
