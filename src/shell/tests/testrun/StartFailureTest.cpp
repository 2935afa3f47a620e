// A start from the confirmation page whose running page cannot be registered or shown: the dialog
// the user is given, the log's line, no progress window left open, Yes still dark and the home page
// at the end. The registration is replaced by one that refuses the page (a null page, as a missing
// running page) or loses it (the page view then finds no page of the type).

#include "PagesTestSupport.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include "Device.h"
#include "StartTestRun.h"
#include "TestConfirmationPage.h"
#include "engine/IDevice.h"
#include "scripts/DeviceScriptType.h"
#include "scripts/FileScriptType.h"
#include "scripts/ScriptFactory.h"

using namespace pagestest;

namespace {

const std::string SCENARIO_DISK = "{D3E5A0C1-7B2F-4C8A-9E11-000000000020}";

struct Failure {
    const char* name;
    bool motherboard;   // the motherboard script (behind the progress window), else a disk's tests
    bool lost;          // the registration is lost, else refused
    const char* message;
    bool error;         // an error dialog, else a warning
    const char* logged;
    bool progressWindow;
};
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

const char* const REFUSED_LINE =
    "Couldn't add the page: running.  The variable \"page\" cannot be null..  Going to display page: main";
const char* const LOST_LINE =
    "Couldn't add the page: running.  The page \"running\" has not been added to the QEL..  Going to display page: main";

const Failure failures[] = {
    {"DeviceRefused", false, false, "couldNotStart", true, REFUSED_LINE, false},
    {"DeviceLost", false, true, "couldNotStart", true, LOST_LINE, false},
    {"MotherboardRefused", true, false, "couldNotStart", true, REFUSED_LINE, false},
    {"MotherboardLost", true, true, "scriptEnumerationFailed", false, "The page \"running\" has not been added to the QEL.",
     true},
};

// What the dialog showed while it was open.
struct Seen {
    int dialogs = 0;
    QString title, message;
    QImage icon;
    QWidget* parent = nullptr;
    bool yesEnabled = true;
};

// Sees the progress window shown, however briefly: a poll would miss one shown and closed between two
// of its looks on a loaded machine.
class ProgressShown : public QObject {
public:
    ProgressShown() { qApp->installEventFilter(this); }
    ~ProgressShown() override { qApp->removeEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow() &&
            object->objectName() == ProgressDialog::SHELL_NAME)
            seen = true;
        return false;
    }
};

QImage standardIcon(QWidget* dialog, QStyle::StandardPixmap which) {
    const int size = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, dialog);
    return dialog->style()->standardIcon(which, nullptr, dialog).pixmap(size, size).toImage();
}

class StartFailure : public DesktopPages, public ::testing::WithParamInterface<Failure> {
protected:
    void SetUp() override {
        DesktopPages::SetUp();
        StartTestRun::closerInterval = std::chrono::milliseconds(200);
        kept = StartTestRun::registerRunningPage;
    }
    void TearDown() override {
        StartTestRun::registerRunningPage = kept;
        if (HasFailure()) std::cerr << readText(staged.logFile()) << std::endl;
    }

    std::shared_ptr<IScriptType> scenario(bool motherboard) {
        if (motherboard)
            return std::make_shared<FileScriptType>(ScriptFactory::MOTHERBOARD_SCRIPT(), &DiagnosticAgent::getInstance());
        for (const auto& d : Machine::getInstance().getHardwareDevices())
            if (d->getNativeDevice()->guid() == SCENARIO_DISK)
                return std::make_shared<DeviceScriptType>(d, &DiagnosticAgent::getInstance());
        ADD_FAILURE() << "no disk " << SCENARIO_DISK;
        return nullptr;
    }

    std::function<void(const std::shared_ptr<Page>&)> kept;
};

TEST_P(StartFailure, TheUserIsToldAndTheWindowGoesHome) {
    const Failure& failure = GetParam();
    QELWindow& window = openWindow();
    ControlListenerHelper::testConfirmationImplementation(window.getShell(), scenario(failure.motherboard));
    auto confirmation = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmation && confirmation->getYesButton() &&
                                             confirmation->getYesButton()->isVisible(); },
                                5000));
    if (failure.lost)
        StartTestRun::registerRunningPage = [](const std::shared_ptr<Page>&) {};
    else
        StartTestRun::registerRunningPage = [](const std::shared_ptr<Page>&) {
            QELWindow::getInstance().addPage(nullptr, &PageType::TEST_RUNNING_PAGE);
        };

    QPointer<QAbstractButton> yes = confirmation->getYesButton();
    Seen seen;
    ProgressShown progress;
    QImage errorIcon, warningIcon;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* dialog = openDialog();
        if (!dialog) return;
        ++seen.dialogs;
        seen.title = dialog->windowTitle();
        seen.message = dialog->findChild<QLabel*>("message")->text();
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (!label->pixmap().isNull()) seen.icon = label->pixmap().toImage();
        errorIcon = standardIcon(dialog, QStyle::SP_MessageBoxCritical);
        warningIcon = standardIcon(dialog, QStyle::SP_MessageBoxWarning);
        seen.parent = dialog->parentWidget();
        seen.yesEnabled = yes && yes->isEnabled();
        static_cast<QDialog*>(dialog)->done(0);
    });
    answer.start();
    QTest::mousePress(yes, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.dialogs > 0 && window.getPageHeading() == text("QELWindow.home"); },
                                10000))
        << window.getPageHeading().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return findProgressShell() == nullptr; }, 5000));
    // Nothing further comes: the window stays home with one dialog said.
    QTest::qWait(300);
    answer.stop();

    EXPECT_EQ(seen.dialogs, 1);
    EXPECT_EQ(seen.title, text("title"));
    EXPECT_EQ(seen.message, text(failure.message));
    EXPECT_FALSE(seen.icon.isNull());
    ASSERT_NE(errorIcon, warningIcon);
    EXPECT_EQ(seen.icon, failure.error ? errorIcon : warningIcon);
    EXPECT_EQ(seen.parent, window.getShell());
    EXPECT_FALSE(seen.yesEnabled);
    EXPECT_EQ(progress.seen, failure.progressWindow);
    EXPECT_EQ(&window.getCurrentPage(), &PageType::MAIN_PAGE);
    EXPECT_EQ(logged(failure.logged), 1u);
    // The warning of the page worker is not also the start's error.
    if (!failure.error) { EXPECT_EQ(logged("Couldn't add the page"), 0u); }
    EXPECT_EQ(logged("The page is shown: running"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Starts, StartFailure, ::testing::ValuesIn(failures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
