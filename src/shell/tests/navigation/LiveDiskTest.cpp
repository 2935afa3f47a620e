// A disk of the live machine tested from its page: a captured tree read by the live source, its disk
// a file-backed image of the test's own. Storage, the disk's run link, the quick or the full option,
// Yes, and the run to its results; the image is only read.

#include "PagesTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>

#include <algorithm>
#include <chrono>

#include "StartTestRun.h"
#include "TestConfirmationPage.h"
#include "TestResult.h"
#include "TestResultsPage.h"
#include "widgets/GradientLabel.h"

using namespace pagestest;

namespace {

constexpr uint64_t IMAGE_BYTES = 64ull << 20;

class LiveDisk : public DesktopPages {
protected:
    void SetUp() override {
        DesktopPages::SetUp();
        StartTestRun::closerInterval = std::chrono::milliseconds(200);
        fs::copy(vntrtest::sourceDir() / "platform/live/tests/data/captured", tree.path(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // The tree's disk is as large as its image, which stands at the disk's node inside the tree.
        vntrtest::writeFile(tree / "sys/block/vda/size", std::to_string(IMAGE_BYTES / 512) + "\n");
        fs::create_directories(tree / "dev");
        const int fd = ::open((tree / "dev/vda").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(IMAGE_BYTES)), 0);
        // A mark in every MiB, so that a write anywhere would show.
        for (uint64_t at = 0; at < IMAGE_BYTES; at += 1 << 20) {
            const std::string mark = "MiB " + std::to_string(at >> 20);
            ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), static_cast<off_t>(at + 4093)), static_cast<ssize_t>(mark.size()));
        }
        ::close(fd);
        image = readText(tree / "dev/vda");
        ASSERT_EQ(::stat((tree / "dev/vda").c_str(), &before), 0);
        machinetest::useMachine("live:" + tree.path().string());
    }

    // The disk's run link on the storage page: its confirmation page is the one with the hard
    // drive's two options.
    std::shared_ptr<TestConfirmationPage> openDiskPage(QELWindow& window) {
        for (size_t i = 0;; ++i) {
            show(window, PageType::STORAGE_PAGE, text("storageDevices"));
            const auto links = named("runTestLink");
            if (i >= links.size()) break;
            const size_t built = logged("The page is shown: " + PageType::CONFIRMATION_PAGE.toString());
            click(links[i]);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return logged("The page is shown: " + PageType::CONFIRMATION_PAGE.toString()) > built; }, 10000));
            auto page = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
            if (page && page->getOptionButtons().size() == 2 &&
                page->getOptionButtons()[0]->text() == text("AbstractTestConfirmationPage.shortHardDriveRadioButton"))
                return page;
        }
        ADD_FAILURE() << "no disk on the storage page";
        return nullptr;
    }

    // The milliseconds left of the case's own limit, less a margin for the report: the runs wait that
    // long, as a busy machine only slows them and a hang still ends the case with its own words.
    int left() const {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, ms.count()));
    }

    const std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(vntrtest::programTimeLimit());
    vntrtest::TempDir tree;
    std::string image;
    struct stat before{};
};

}  // namespace

TEST_F(LiveDisk, TheQuickAndTheFullTestReachYesAndRunToTheirResults) {
    QELWindow& window = openWindow();
    const QString passed =
        QString::fromStdString(Msg::getLocalizedTestValue(std::to_string(omrelbind::TestResult::PASS()->value())));
    struct Option {
        const char* name;
        size_t button;
        std::vector<std::string> tests;  // the results' rows
        std::string covered;             // what the quick test says it read
    } options[] = {
        {"quick", 0, {"Random Seek Test"}, "16 MiB of 64 MiB tested"},
        {"full", 1, {"Linear Read Test", "Random Seek Test"}, "16 MiB of 64 MiB tested"},
    };
    for (const auto& option : options) {
        SCOPED_TRACE(option.name);
        auto page = openDiskPage(window);
        ASSERT_NE(page, nullptr);
        // The page as built: the quick test chosen, the full one beside it.
        ASSERT_TRUE(page->getOptionButtons()[0]->isChecked());
        if (option.button != 0) QTest::mouseClick(page->getOptionButtons()[option.button], Qt::LeftButton);
        ASSERT_TRUE(page->getOptionButtons()[option.button]->isChecked());
        QAbstractButton* yes = page->getYesButton();
        ASSERT_NE(yes, nullptr) << "no Yes";
        ASSERT_TRUE(yes->isVisible());
        ASSERT_TRUE(yes->isEnabled());
        EXPECT_TRUE(named<QLabel>("noTestFound").empty());

        const std::string redirect = "About to redirect to results to due completion of tests";
        const size_t redirects = logged(redirect);
        QTest::mousePress(yes, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return logged(redirect) > redirects; }, left()))
            << "the run did not end within " << vntrtest::programTimeLimit() << " s of the case's start";
        ASSERT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::RESULTS_PAGE; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return named<QLabel>("resultText").size() == option.tests.size(); }, 10000));
        std::vector<std::string> names;
        for (auto* name : named<GradientLabel>("testName")) names.push_back(name->text().toStdString());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, option.tests);
        for (auto* result : named<QLabel>("resultText")) EXPECT_EQ(result->text(), passed);
        std::vector<std::string> hints;
        for (auto* hint : named<QLabel>("hintText")) hints.push_back(hint->text().toStdString());
        EXPECT_NE(std::find(hints.begin(), hints.end(), option.covered), hints.end()) << ::testing::PrintToString(hints);
    }
    // Read, never written.
    EXPECT_TRUE(readText(tree / "dev/vda") == image);
    struct stat after{};
    ASSERT_EQ(::stat((tree / "dev/vda").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}
