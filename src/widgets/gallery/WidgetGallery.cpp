// Shows every widget of the toolkit and writes a picture of each into the folder named by the
// first argument. Built with the tests, not installed; scripts/screenshots.sh runs it under Xvfb.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "runtime/Installation.h"
#include "runtime/Settings.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/LinkLabel.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/Page.h"
#include "widgets/ProgressDialog.h"
#include "widgets/Style.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"
#include "widgets/WindowSize.h"

using namespace vntrinc;
using C = WidgetFactory::ColorType;
using F = WidgetFactory::FontType;

namespace {

// Set once in main from the first argument; every picture is written under it.
QString outputFolder;
// Counts pictures that could not be written and dialogs that were not found; main turns any count
// above zero into exit status 1.
int failures = 0;

void save(QWidget* widget, const char* name) {
    // Pending layout and paint events are handled first, so that the grab shows the widget as laid
    // out.
    QApplication::processEvents();
    QString file = outputFolder + "/" + name;
    if (!widget->grab().save(file, "PNG")) {
        std::fprintf(stderr, "Could not write %s\n", file.toLocal8Bit().constData());
        ++failures;
    }
}

// A page with a fixed description that shows only its title composite and one wrapping label, to
// picture the title bar of a page.
class GalleryPage : public AbstractPage {
public:
    QString getPageDescription() override { return "Storage devices: hard drives, optical drives and controllers"; }
    void createComposite(QWidget* parent) override {
        GridLayout::install(parent);
        createTitleComposite(parent);
        WidgetFactory::getLabel(parent, Style::WRAP, "The page's own content starts below its title bar.");
    }
};

void factoryWidgets() {
    QWidget window;
    window.setWindowTitle("Widget factory");
    WidgetFactory::setBackgroundColor(&window, C::PRIMARY.getColor());
    GridLayout::install(&window, 3);
    WidgetFactory::getLabel(&window, 0, "Label", &F::HEADING, &C::HEADING, "A tooltip");
    WidgetFactory::getSpaceLabel(&window);
    WidgetFactory::getImageLabel(&window, &ImageManager::getImage("processor.jpg", false));
    GradientLabel* title = WidgetFactory::getCLabel(
        &window, Style::LEFT, "Gradient label", &F::DEFAULT_BOLD,
        {C::GRADIENT_TOP.getColor(), C::GRADIENT_MIDDLE.getColor(), C::GRADIENT_BOTTOM.getColor()},
        {WidgetFactory::getTopMiddleGradientPercent(), WidgetFactory::getMiddleBottomGradientPercent()}, true);
    title->setImage(ImageManager::INFO_IMAGE.getImage(true));
    // The gradient label spans all three columns of the window's grid and fills its width.
    GridData span(GridData::FILL_HORIZONTAL);
    span.horizontalSpan = 3;
    setLayoutData(title, span);
    WidgetFactory::getLinkLabel(&window, 0, "Link label", nullptr, nullptr, "Opens something");
    WidgetFactory::getButton(&window, Style::PUSH, &F::BUTTON, "Button");
    WidgetFactory::getButton(&window, Style::CHECK, nullptr, "Check box");
    WidgetFactory::getButton(&window, Style::RADIO, nullptr, "Radio button");
    QString groupTitle = "Group";
    QGroupBox* group = WidgetFactory::getGroup(&window, 0, &groupTitle);
    GridLayout::install(group);
    WidgetFactory::getLabel(group, 0, "Inside a group");
    QWidget* composite = WidgetFactory::getComposite(&window, Style::BORDER);
    GridLayout::install(composite);
    WidgetFactory::getLabel(composite, 0, "Composite");
    QScrollArea* scrolled = WidgetFactory::getScrolledComposite(&window, Style::V_SCROLL | Style::H_SCROLL);
    auto* inner = new QLabel("Scrolled composite\n\n\n\n\n\n\nend");
    scrolled->setWidget(inner);
    // Fixed heights here and on the list, table and browser keep the long or scrolling widgets
    // small, so that every widget fits in the 720 by 520 window.
    scrolled->setFixedHeight(60);
    QSplitter* sash = WidgetFactory::getSashForm(&window, Style::HORIZONTAL);
    sash->addWidget(new QLabel("Sash"));
    sash->addWidget(new QLabel("form"));
    QFrame* view = WidgetFactory::getViewForm(&window, 0);
    (new QVBoxLayout(view))->addWidget(new QLabel("View form"));
    QListWidget* list = WidgetFactory::getList(&window, Style::SINGLE);
    list->addItems({"List", "of", "items"});
    list->setFixedHeight(60);
    WidgetFactory::getCombo(&window, Style::READ_ONLY, {"Combo", "second", "third"});
    QTableWidget* table = WidgetFactory::getTable(&window, Style::FULL_SELECTION);
    std::vector<QString> headings{"Name", "Value"};
    WidgetFactory::setTableColumn(table, 0, &headings);
    table->setRowCount(2);
    table->setItem(0, 0, new QTableWidgetItem("Table"));
    table->setItem(0, 1, new QTableWidgetItem("1"));
    table->setFixedHeight(80);
    QTabWidget* tabs = WidgetFactory::getCTabFolder(
        &window, 0, {C::GRADIENT_TOP.getColor(), C::GRADIENT_MIDDLE.getColor(), C::GRADIENT_BOTTOM.getColor()},
        {WidgetFactory::getTopMiddleGradientPercent(), WidgetFactory::getMiddleBottomGradientPercent()}, true);
    WidgetFactory::getCTabItem(tabs, 0, "Tab one");
    WidgetFactory::getCTabItem(tabs, 0, "Tab two");
    QProgressBar* bar = WidgetFactory::getProgressBar(&window, 0, 250);
    bar->setValue(100);
    WidgetFactory::getProgressBar(&window, Style::INDETERMINATE, 100);
    QTextBrowser* browser = WidgetFactory::getBrowser(&window, 0);
    browser->setHtml("<b>Browser</b> with local <i>HTML</i>");
    browser->setFixedHeight(60);
    window.resize(720, 520);
    // Centred on the primary screen with its size kept, before it is shown and grabbed.
    WindowSize::centerGUI(&window);
    window.show();
    // The window lives on the stack, so it is destroyed when the function returns, after its
    // picture is written.
    save(&window, "factory.png");
}

void dialogs() {
    struct Kind {
        const char* file;
        MessageDialogFactory::Kind kind;
        std::vector<QString> buttons;
    };
    // One picture per dialog kind, each with its own set of buttons, the last with none.
    const Kind kinds[] = {
        {"dialog-error.png", MessageDialogFactory::Kind::ERROR, {"OK"}},
        {"dialog-information.png", MessageDialogFactory::Kind::INFORMATION, {"OK"}},
        {"dialog-confirmation.png", MessageDialogFactory::Kind::CONFIRMATION, {"OK", "Cancel"}},
        {"dialog-question.png", MessageDialogFactory::Kind::QUESTION, {"Yes", "No"}},
        {"dialog-warning.png", MessageDialogFactory::Kind::WARNING, {"Yes", "No", "Cancel"}},
        {"dialog-no-buttons.png", MessageDialogFactory::Kind::INFORMATION, {}},
    };
    for (const Kind& k : kinds) {
        // The timer is set before open() and fires inside the dialog's own modal loop. It grabs
        // the active modal widget and then closes it, which makes open() return so the loop goes
        // on to the next kind. k is captured by reference, which holds because the timer fires
        // while open() is still running for that k.
        QTimer::singleShot(100, [&k] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr) {
                // No modal dialog open after 100 ms counts as a failure.
                ++failures;
                return;
            }
            save(dialog, k.file);
            dialog->close();
        });
        MessageDialogFactory::open(k.kind, nullptr, "Vantrel", "Do you want to end the program? The tests that are running are stopped.",
                                   k.buttons);
    }
}

void progressShells() {
    // The same progress shell is pictured with and without its progress bar.
    for (bool withBar : {true, false}) {
        ProgressDialog progress;
        QWidget* shell = progress.createProgressShell(nullptr, "Vantrel", "Searching for the hardware of this computer.",
                                                      withBar);
        progress.getUpdateLabel()->setText("Reading the storage devices");
        // Saved before dispose, which destroys the shell.
        save(shell, withBar ? "progress-bar.png" : "progress-plain.png");
        ProgressDialog::dispose(shell);
    }
}

// Pictures a link label focused and hovered, with a push button before it to take the focus away.
void links() {
    QWidget window;
    WidgetFactory::setBackgroundColor(&window, C::PRIMARY.getColor());
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton("Before", &window);
    layout->addWidget(before);
    LinkLabel* link = WidgetFactory::getLinkLabel(&window, 0, "Device manager");
    layout->addWidget(link, 0, Qt::AlignLeft);
    window.show();
    // The window is made active so that the focus given next reaches the link; the tab reason is
    // the one keyboard navigation gives.
    QApplication::setActiveWindow(&window);
    link->setFocus(Qt::TabFocusReason);
    save(link, "link-focused.png");
    // The focus moves to the button so that the hovered picture shows the hover alone, not the
    // focus as well.
    before->setFocus();
    // An enter event at (3, 3), sent to the link's inner label, acts as the pointer entering the
    // link.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(link->getLabel(), &enter);
    save(link, "link-hovered.png");
}

// Pictures the title bar that GalleryPage's createComposite builds, in a 640 by 160 window.
void page() {
    QWidget window;
    WidgetFactory::setBackgroundColor(&window, C::PRIMARY.getColor());
    GalleryPage p;
    p.createComposite(&window);
    window.resize(640, 160);
    window.show();
    save(&window, "page-title.png");
}

}  // namespace

int main(int argc, char** argv) {
    // Without an output folder: usage message and exit status 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: widget_gallery OUTPUT_FOLDER\n");
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[1]);
    std::filesystem::create_directories(argv[1]);
    // Logging is turned off for this run, and the installation folder is set to
    // VNTR_INSTALL_TREE_DEFAULT before the application is made.
    Settings::set("vntrinc.logger", "none");
    Installation::setFolder(VNTR_INSTALL_TREE_DEFAULT);
    try {
        // The application object is made before any widget and held until the end of the try
        // block, across all five galleries; an exception from any of them ends the run with status
        // 1.
        auto app = Ui::createApplication(argc, argv);
        factoryWidgets();
        dialogs();
        progressShells();
        links();
        page();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Status 1 if any picture or dialog failed, even though every gallery ran.
    return failures == 0 ? 0 : 1;
}
