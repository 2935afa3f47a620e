/*
 * Shows the test message events it is given in one window at a time, and saves them as a .txt or
 * .html file. getInstance stores the events in a file-level array that both the view and Save
 * read. It then either rebuilds the open window's content or builds a new shell. The content is
 * either a plain-text view filled once the shell is shown or, under the old-format setting, a
 * scroll area holding a widget grid for each group. close clears the instance and deletes the
 * object, so later use must go through getInstance again.
 */
#include "LogFileWindow.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "Device.h"
#include "TestRun.h"
#include "TestRunEvent.h"
#include "base/FolderFile.h"
#include "base/Utf8Text.h"
#include "engine/AbstractTestMessageEvent.h"
#include "engine/MessageEventGroupParser.h"
#include "engine/MessageEventTypeEnum.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/TestRunEventMessageEvent.h"
#include "runtime/Exceptions.h"
#include "runtime/Locale.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"
#include "scripts/ScenarioSupport.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/GuiEnumConstants.h"
#include "widgets/ImageManager.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/Style.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.LogFileWindow")

using F = WidgetFactory;
using Customer = VMArgumentsManager::Customer;
namespace fs = std::filesystem;

// The starting size of the shell, set before it is centered on its parent.
constexpr int WIDTH = 600, HEIGHT = 400;

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }
const QColor* colorRef(const QColor& color) { return &color; }

// The one open window, or null.
LogFileWindow* instance = nullptr;
// The events last given to getInstance; the view and every save read these.
LogFileWindow::EventArray eventArray;
// Kept across windows, so the next Save dialog opens in the folder of the last file saved.
std::optional<fs::path> lastSavedFile;
// Both hooks stay empty unless setWritableCheck or setFileWriter fills them; empty means the
// built-in check and writer are used.
LogFileWindow::WritableCheck writableCheck;
LogFileWindow::FileWriter fileWriter;

bool isWritable(const fs::path& file) {
    if (writableCheck) return writableCheck(file);
    return LogFileWindow::isWritableFile(file);
}

// The folder is the user's choice and may be the user's own, or another user's who can plant links
// in it: the file's folder is reached from it one step at a time without following a link, and the
// file is written whole under a private name and renamed, relative to its folder, never through a
// link planted there.
void writeFile(const fs::path& chosen, const fs::path& file, const std::string& content) {
    // A set writer gets the file and the text, and the chosen folder is not used.
    if (fileWriter) return fileWriter(file, content);
    std::string reason;
    vntr::base::Descriptor top = vntr::base::openFolder(chosen, reason);
    vntr::base::Descriptor folder;
    // Example: chosen /home/u and file /home/u/logs/a.txt give "logs" to walk down. When opening
    // the top folder fails, folder stays empty and the throw below reports reason.
    if (top) folder = vntr::base::openFolderBelow(top.get(), file.parent_path().lexically_relative(chosen), reason);
    // The file gets mode 0644. A failure at any step throws IOException, which saveToFile catches.
    if (!folder || !vntr::base::writeFolderFileWhole(folder.get(), file.filename().string(), content, 0644, reason))
        throw IOException("Cannot write " + file.string() + ": " + reason);
}

// Whether the file lies at or below the folder, by their names.
bool isBelow(const fs::path& folder, const fs::path& file) {
    // Examples: folder /a and file /a/b/c.txt give "b", which is below; /a/c.txt gives ".", which
    // counts as at; /x/c.txt gives "../x", which is outside. An empty result, as from paths with
    // different roots, counts as outside.
    const fs::path relative = file.parent_path().lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// The close box runs the close sequence.
class CloseFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // The event always passes on (false is returned). The window's own close runs only when the
    // watched object is the current window's shell. The shell is not deleted on close, so close()
    // frees it with deleteLater while it is still handling this event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        Ui::guard("event log close", [watched] {
            LogFileWindow* window = LogFileWindow::current();
            if (window && window->getShell() == watched) window->close();
        });
        return false;
    }
};

// The medium date and time of the user's locale.
QString formatTime(ITestMessageEvent::TimeStamp time) {
    const Locale locale = Locale::getDefault();
    // The QLocale name is built as language_country, e.g. "de" and "DE" give "de_DE"; an empty
    // locale string falls back to "C".
    const QLocale qlocale(qs(locale.toString().empty() ? "C" : locale.language + (locale.country.empty() ? "" : "_" + locale.country)));
    // The count of the time stamp's duration is passed as milliseconds since the epoch.
    const QDateTime dateTime = QDateTime::fromMSecsSinceEpoch(time.time_since_epoch().count());
    QString timeFormat = qlocale.timeFormat(QLocale::ShortFormat);
    // A short time format without seconds gets them after the minutes, e.g. "h:mm AP" becomes
    // "h:mm:ss AP".
    if (!timeFormat.contains('s')) timeFormat.replace("mm", "mm:ss");
    return qlocale.toString(dateTime.date(), QLocale::ShortFormat) + " " + qlocale.toString(dateTime.time(), timeFormat);
}

// The colour follows the type's name: ABORT and ERRORMSG use the cancel-button colour, TESTFINISH
// the link colour, and every other type the default text colour.
const F::ColorType* getColor(const MessageEventTypeEnum& type) {
    const std::string name = type.toString();
    if (name == "ABORT" || name == "ERRORMSG") return &F::ColorType::CANCEL_BUTTON;
    if (name == "TESTFINISH") return &F::ColorType::LINK;
    return &F::ColorType::DEFAULT_TEXT;
}

// One row of the 3-column group grid: an icon cell, a label cell and a value cell. The first row
// of an event shows the icon and puts its label on the secondary colour; the value cell fades from
// that colour into the background. The value's colour is changed only when one is given.
void createTestMessageLine(QWidget* parent, const QString& messageType, const QString& message,
                           const F::ColorType* color, bool first) {
    NullChecker::check("parent", parent);
    const QColor background = F::getBackground(parent);
    const QColor c = first ? F::ColorType::SECONDARY.getColor() : background;
    const QPixmap& naImage = ImageManager::getImage("na-small.jpg", true);
    QLabel* cell1 = F::getLabel(parent, Style::NONE);
    if (first) cell1->setPixmap(naImage);
    GridData data1(GridData::HORIZONTAL_ALIGN_BEGINNING);
    data1.horizontalIndent = 20;
    // Every row reserves the icon's width plus 5, so rows without the icon line up with the first.
    data1.widthHint = naImage.width() + 5;
    setLayoutData(cell1, data1);

    GradientLabel* cell2 = F::getCLabel(parent, Style::LEFT, messageType + ":", &F::FontType::DETAILS_BOLD, {c, c},
                                        {100}, false);
    cell2->setPlainBackground(c);
    setLayoutData(cell2, GridData(GridData::HORIZONTAL_ALIGN_FILL));
    GradientLabel* cell3 = F::getCLabel(parent, Style::LEFT, message, &F::FontType::DETAILS_BOLD, {c, background},
                                        {100}, false);
    cell3->setObjectName("messageLine");
    if (color) F::setForegroundColor(cell3, color->getColor());
    setLayoutData(cell3, GridData(GridData::FILL_HORIZONTAL));
}

// Builds a 3-column title: the picture, "device name:" and the device; then a blank cell, "test
// name:" and the test. Below it sits a 2-pixel rule indented by 20 that fades from the heading
// colour to the text colour at 60% and into the background at 100%.
void getGroupTitle(QWidget* parent, const std::string& testName, const std::string& deviceName,
                   const std::string& imageName) {
    NullChecker::check("parent", parent);
    QWidget* title = F::getComposite(parent, Style::NONE, colorRef(F::getBackground(parent)));
    title->setObjectName("groupTitle");
    GridLayout::install(title, 3, false)->setSpacings(0, 5);
    setLayoutData(title, GridData(GridData::FILL_HORIZONTAL));
    QLabel* image = F::getLabel(title, Style::NONE);
    image->setPixmap(ImageManager::getImage(imageName, true));
    GridData imageData(GridData::HORIZONTAL_ALIGN_BEGINNING);
    imageData.horizontalIndent = 10;
    setLayoutData(image, imageData);
    setLayoutData(F::getLabel(title, Style::WRAP, text("LogFileWindow.deviceName") + ": ", &F::FontType::HEADING,
                              &F::ColorType::VNT_COLOR),
                  GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
    QLabel* device = F::getLabel(title, Style::WRAP, qs(deviceName), &F::FontType::HEADING_ITALIC_BOLD, &F::ColorType::LINK);
    // PlainText keeps markup in a device name from being rendered.
    device->setTextFormat(Qt::PlainText);
    device->setObjectName("groupDeviceName");
    setLayoutData(device, GridData(GridData::FILL_HORIZONTAL));
    QLabel* empty = F::getLabel(title, Style::NONE);
    GridData emptyData(GridData::HORIZONTAL_ALIGN_BEGINNING);
    emptyData.horizontalIndent = 10;
    setLayoutData(empty, emptyData);
    setLayoutData(F::getLabel(title, Style::WRAP, text("LogFileWindow.testName") + ": ", &F::FontType::HEADING,
                              &F::ColorType::VNT_COLOR),
                  GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
    QLabel* test = F::getLabel(title, Style::WRAP, qs(testName), &F::FontType::HEADING_ITALIC_BOLD, &F::ColorType::LINK);
    test->setTextFormat(Qt::PlainText);
    test->setObjectName("groupTestName");
    setLayoutData(test, GridData(GridData::FILL_HORIZONTAL));

    GradientLabel* rule = F::getCLabel(parent, Style::NONE, "", nullptr,
                                       {F::ColorType::HEADING.getColor(), F::ColorType::DEFAULT_TEXT.getColor(),
                                        F::getBackground(parent)},
                                       {60, 100}, false);
    GridData ruleData(GridData::FILL_HORIZONTAL);
    ruleData.heightHint = 2;
    ruleData.horizontalIndent = 20;
    setLayoutData(rule, ruleData);
}

// The group must hold at least one event, since front() is read without a check. The title's
// picture comes from the first event's device when that event is an AbstractTestMessageEvent with
// a device; otherwise the image name stays empty.
void createGroupLog(QWidget* parent, MessageEventGroup& group) {
    auto ordered = group.getTimeStampOrdered();
    std::string imageName;
    if (auto* first = dynamic_cast<const AbstractTestMessageEvent*>(ordered.front().get())) {
        auto device = first->getTestRun()->device();
        if (device) imageName = SorvexTypeMaps::getImageNameFromDeviceType(device->deviceType());
    }
    getGroupTitle(parent, group.getTestName(), group.getDeviceName(), imageName);
    QWidget* groupComposite = F::getComposite(parent, Style::NONE, colorRef(F::getBackground(parent)));
    groupComposite->setObjectName("group");
    GridLayout* layout = GridLayout::install(groupComposite, 3, false);
    layout->setSpacings(0, 5);
    GridData groupData(GridData::FILL_HORIZONTAL);
    groupData.horizontalIndent = 10;
    setLayoutData(groupComposite, groupData);
    // Each event gives four rows (type, description, time, code) and then a blank label spanning
    // all three columns as a gap.
    for (const auto& event : ordered) {
        const MessageEventTypeEnum& type = event->getEventType();
        createTestMessageLine(groupComposite, text("LogFileWindow.eventType"),
                              qs(Msg::getString("LogFileWindow." + type.toString())), getColor(type), true);
        createTestMessageLine(groupComposite, text("LogFileWindow.description"), qs(event->getDescription()), nullptr,
                              false);
        createTestMessageLine(groupComposite, text("LogFileWindow.time"), formatTime(event->getTimeStamp()), nullptr,
                              false);
        // Only TestRunEventMessageEvent has a code: its customer event code, or empty when it has
        // none. Every other event shows "---".
        std::string code = "---";
        if (auto* runEvent = dynamic_cast<const TestRunEventMessageEvent*>(event.get()))
            code = runEvent->getTestRunEvent()->customerEventCode().value_or("");
        createTestMessageLine(groupComposite, text("LogFileWindow.engineExitCode"), qs(code), nullptr, false);
        QLabel* gap = F::getLabel(groupComposite, Style::NONE);
        GridData gapData(GridData::FILL_HORIZONTAL);
        gapData.horizontalSpan = 3;
        setLayoutData(gap, gapData);
    }
}

// HTML for the title: the file name is the user's and must stay text.
std::string escapeHtml(const std::string& s) {
    // Example: a<b>.html becomes a&lt;b&gt;.html. Single quotes pass through unchanged.
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

LogFileWindow::LogFileWindow() = default;
LogFileWindow::~LogFileWindow() = default;

LogFileWindow* LogFileWindow::current() { return instance; }

// Computed once and then replaced by each save. The default is the VNTR home folder, or "."
// without one, joined with the bundle's saved-file name and ".txt".
fs::path LogFileWindow::getLastSavedFile() {
    if (!lastSavedFile)
        lastSavedFile = fs::path(VMArgumentsManager::getVntrHome().value_or(".")) /
                        (Msg::getString("LogFileWindow.savedFileName") + ".txt");
    return *lastSavedFile;
}

void LogFileWindow::setWritableCheck(WritableCheck check) { writableCheck = std::move(check); }
// The effective ids write the file, so they are the ones checked.
bool LogFileWindow::isWritableFile(const fs::path& file) {
    // A missing file also gives false, which is why save checks whether the file exists first.
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
}
void LogFileWindow::setFileWriter(FileWriter writer) { fileWriter = std::move(writer); }

// KVO_RSS gets a modal shell with no close, maximize, title or resize flag; it is shown maximized
// and closed through its own toolbar action.
int LogFileWindow::getShellStyle() const {
    if (Customer::isCustomerKVORSS()) return Style::APPLICATION_MODAL;
    return Style::APPLICATION_MODAL | Style::MAX | Style::CLOSE | Style::TITLE | Style::RESIZE;
}

// The events are replaced on every call, even when a window is already open. The parent is used
// only to center a new window.
LogFileWindow& LogFileWindow::getInstance(const EventArray& events, QWidget* parentShell) {
    NullChecker::check("parentShell", parentShell);
    Ui::checkUiThread();
    eventArray = events;
    if (instance) {
        // The window shows what Save would write: the new events.
        instance->createLogContent();
        instance->shell->raise();
        instance->shell->activateWindow();
        return *instance;
    }
    auto* window = new LogFileWindow();
    // The shell has no parent, so it does not go away with the main window, and it is not deleted
    // on close: only close() frees it.
    window->shell = new QWidget(nullptr, Qt::Window);
    window->shell->setObjectName("eventLogWindow");
    window->shell->setAttribute(Qt::WA_DeleteOnClose, false);
    Style::applyShellStyle(window->shell, window->getShellStyle());
    // The filter is parented to the shell, so it is deleted with it.
    window->shell->installEventFilter(new CloseFilter(window->shell));
    // close() acts only while instance points at this object.
    instance = window;
    window->createContents();
    // Centering example: a parent frame at x 100 with width 1000 and a shell 600 wide gives x =
    // 100 + (1000 - 600) / 2 = 300.
    const QRect parent = parentShell->window()->frameGeometry();
    window->shell->move(parent.x() + (parent.width() - window->shell->width()) / 2,
                        parent.y() + (parent.height() - window->shell->height()) / 2);
    if (Customer::isCustomerKVORSS())
        window->shell->showMaximized();
    else
        window->shell->show();
    // The text view is filled only now that the shell is visible and has its real width.
    window->showPendingText();
    window->shell->raise();
    window->shell->activateWindow();
    return *window;
}

// Nesting: shell, then a framed form (viewForm), then a top bar with a gradient heading and a
// toolbar. createLogContent adds the log content to the form's layout below the bar.
void LogFileWindow::createContents() {
    shell->setWindowTitle(text("LogFileWindow.title"));
    shell->setWindowIcon(QIcon(ImageManager::ICON.getImage(true)));
    F::setBackgroundColor(shell, F::ColorType::PRIMARY.getColor());
    shell->setAutoFillBackground(true);
    auto* shellLayout = new QVBoxLayout(shell);
    shellLayout->setContentsMargins(0, 0, 0, 0);

    auto* form = new QFrame(shell);
    form->setFrameStyle(QFrame::Box | QFrame::Plain);
    F::setBackgroundColor(form, F::ColorType::PRIMARY.getColor());
    form->setAutoFillBackground(true);
    shellLayout->addWidget(form);
    viewForm = form;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(1, 1, 1, 1);
    formLayout->setSpacing(0);

    auto* top = new QWidget(form);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    GradientLabel* heading = new GradientLabel(top);
    heading->setGradient({F::ColorType::GRADIENT_TOP.getColor(), F::ColorType::GRADIENT_MIDDLE.getColor(),
                          F::ColorType::GRADIENT_BOTTOM.getColor()},
                         {F::getTopMiddleGradientPercent(), F::getMiddleBottomGradientPercent()}, false);
    heading->setFont(F::FontType::DEFAULT_BOLD.getFont());
    topLayout->addWidget(heading, 1);
    auto* toolBar = new QToolBar(top);
    toolBar->setObjectName("eventLogToolBar");
    F::setBackgroundColor(toolBar, F::ColorType::PRIMARY.getColor());
    QAction* saveAction = toolBar->addAction(QIcon(ImageManager::getImage("floppy-drive.gif", true)), "");
    saveAction->setObjectName("saveAction");
    saveAction->setToolTip(text("LogFileWindow.saveToolTip"));
    // The save dialog is parented to the shell.
    QObject::connect(saveAction, &QAction::triggered, shell, [this] {
        Ui::guard("event log save", [this] { save(shell); });
    });
    // The KVO_RSS shell style has no CLOSE flag, so this toolbar action is the way to close it.
    if (Customer::isCustomerKVORSS()) {
        QAction* closeAction = toolBar->addAction(QIcon(ImageManager::getImage("error-2.jpg", true)), "");
        closeAction->setObjectName("closeAction");
        closeAction->setToolTip(text("QELWindow.exit"));
        QObject::connect(closeAction, &QAction::triggered, shell, [this] {
            Ui::guard("event log close", [this] { close(); });
        });
    }
    topLayout->addWidget(toolBar, 0);
    formLayout->addWidget(top);
    shell->resize(WIDTH, HEIGHT);
    createLogContent();
}

void LogFileWindow::createLogContent() {
    // The old content is hidden at once and deleted later, and all three pointers are cleared so
    // showPendingText never reaches a view that is about to go.
    if (content) {
        content->hide();
        content->deleteLater();
        content = nullptr;
        logComposite = nullptr;
        textView = nullptr;
    }
    if (VMArgumentsManager::useOldEventLogFormat())
        createGenericWindowEventLogWindow();
    else
        createTextLogWindow();
    // The first widget inside the content that follows it in the focus chain takes the focus;
    // otherwise the content itself does.
    if (QWidget* focus = content->nextInFocusChain(); focus && content->isAncestorOf(focus))
        focus->setFocus(Qt::OtherFocusReason);
    else
        content->setFocus(Qt::OtherFocusReason);
}

void LogFileWindow::createTextLogWindow() {
    logComposite = F::getComposite(viewForm, Style::NONE, colorRef(F::ColorType::PRIMARY.getColor()));
    logComposite->setObjectName("logComposite");
    GridLayout* layout = GridLayout::install(logComposite, 1, false);
    layout->setMargins(5, 5);
    layout->setSpacings(0, 5);
    auto* view = new QPlainTextEdit(logComposite);
    view->setObjectName("logText");
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setFont(F::FontType::DEFAULT.getFont());
    setLayoutData(view, GridData(GridData::FILL_BOTH));
    viewForm->layout()->addWidget(logComposite);
    content = logComposite;
    EventArray events = eventArray;
    // The text is built here but given to the view only by showPendingText.
    pendingText = qs(MessageEventGroupParser::getInstance().getMessageEventGroupsTextLog(events, false));
    textView = view;
    // A wrapping view lays its text out for its width: before the window is shown that is a
    // default width, and a large log would be laid out twice.
    if (shell->isVisible()) showPendingText();
}

void LogFileWindow::showPendingText() {
    // The old format has no text view, so there is nothing to fill.
    if (!textView) return;
    // Activating the layout first gives the view its final width before the text is laid out.
    shell->layout()->activate();
    // One text block per message group instead of one per line: a document of half a million
    // blocks takes seconds to build. Lines inside a group are joined by line separators, which the
    // view shows, and copies, as line breaks.
    const qsizetype n = pendingText.size();
    QChar* data = pendingText.data();
    for (qsizetype i = 0; i < n; ++i) {
        if (data[i] != u'\n') continue;
        // A newline next to another newline marks a group boundary and is kept. Example: in
        // "a\nb\n\nc" the first newline becomes a line separator, while the blank line stays two
        // newlines and still splits the blocks.
        const bool boundary = (i > 0 && data[i - 1] == u'\n') || (i + 1 < n && data[i + 1] == u'\n');
        if (!boundary) data[i] = QChar::LineSeparator;
    }
    static_cast<QPlainTextEdit*>(textView)->setPlainText(pendingText);
    // The text now lives in the view's document, so the pending copy is released.
    pendingText.clear();
}

// The widget log: a scroll area holding a grid made of a spacer, one title and group for each
// message group, and a version line.
void LogFileWindow::createGenericWindowEventLogWindow() {
    auto* scrolled = new QScrollArea(viewForm);
    scrolled->setObjectName("logScroll");
    scrolled->setWidgetResizable(true);
    F::setBackgroundColor(scrolled, F::ColorType::PRIMARY.getColor());
    // The composite gets no parent until setWidget hands it to the scroll area.
    logComposite = new QWidget();
    logComposite->setObjectName("logComposite");
    F::setBackgroundColor(logComposite, F::ColorType::PRIMARY.getColor());
    logComposite->setAutoFillBackground(true);
    GridLayout* layout = GridLayout::install(logComposite, 1, false);
    layout->setMargins(5, 5);
    layout->setSpacings(0, 5);
    setLayoutData(F::getSpaceLabel(logComposite), GridData(GridData::FILL_HORIZONTAL));
    EventArray events = eventArray;
    auto groups = MessageEventGroupParser::getInstance().getMessageEventGroups(events);
    for (auto& group : groups) createGroupLog(logComposite, group);
    QLabel* version = F::getLabel(logComposite, Style::WRAP,
                                  text("productVersion") + ": " + qs(SorvexTypeMaps::getVersionNumber()),
                                  &F::FontType::DETAILS_BOLD);
    version->setObjectName("versionLine");
    GridData versionData(GridData::HORIZONTAL_ALIGN_BEGINNING);
    versionData.horizontalIndent = 20;
    setLayoutData(version, versionData);
    scrolled->setWidget(logComposite);
    scrolled->setMinimumHeight(0);
    // The minimum size is the content's size hint plus two title heights.
    logComposite->setMinimumSize(logComposite->sizeHint().width(),
                                 logComposite->sizeHint().height() + 2 * GuiEnumConstants::TITLE_HIEGHT());
    viewForm->layout()->addWidget(scrolled);
    content = scrolled;
}

std::string LogFileWindow::renderLog(EventArray events, const std::string& fileName) {
    // Any ".html" in the name counts, so "log.html.txt" is also written as HTML.
    const bool html = fileName.find(".html") != std::string::npos;
    std::string body = MessageEventGroupParser::getInstance().getMessageEventGroupsTextLog(events, html);
    // Device names, module texts and the file's name may hold any bytes: what is written is UTF-8.
    if (!html) return vntr::base::validUtf8(body);
    // The charset meta line comes first, then a page whose title is the escaped file name and
    // whose body is the parser's HTML.
    return vntr::base::validUtf8("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n<html><head><title>" +
                                 escapeHtml(fileName) + "</title></head><body>" + body + "</body></html>");
}

void LogFileWindow::save(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setObjectName("saveLogDialog");
    // Overwrite confirmation is turned off because save asks for it itself below, after its own
    // permission check.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({"*.txt", "*.html"});
    const fs::path folder = getLastSavedFile().parent_path();
    if (!folder.empty()) dialog.setDirectory(qs(folder.string()));
    dialog.selectFile(text("LogFileWindow.savedFileName"));
    // A cancelled dialog is logged and nothing is written.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        LOG().error("Save dialog was cancelled or an error occured.");
        return;
    }
    fs::path file = fs::absolute(fs::path(dialog.selectedFiles().front().toStdString())).lexically_normal();
    // The folder the dialog shows, when the name typed leads below it; else the one typed.
    const fs::path shown = fs::path(dialog.directory().absolutePath().toStdString()).lexically_normal();
    // Example: with /home/u shown, "logs/a.txt" gives chosen /home/u, so writeFile walks down
    // "logs" itself; "/tmp/a.txt" gives chosen /tmp.
    const fs::path chosen = isBelow(shown, file) ? shown : file.parent_path();
    // A name without an extension takes the chosen type's, so the format follows the type.
    if (!file.has_extension()) {
        const QString filter = dialog.selectedNameFilter();
        // The selected filter "*.html" adds ".html", so "log" becomes "log.html"; any other filter
        // adds ".txt".
        file += filter.startsWith("*.") ? filter.mid(1).toStdString() : std::string(".txt");
    }
    // The name is remembered even when the overwrite question below is cancelled.
    lastSavedFile = file;
    std::error_code error;
    // An error while checking counts as the file not existing, so the write is tried and reports
    // its own failure.
    if (!fs::exists(file, error)) {
        saveToFile(chosen, file, parent);
    } else if (isWritable(file)) {
        const int answer = MessageDialogFactory::createInformationDiaglog(
            parent, text("LogFileWindow.overwriteErrorTitle"),
            qs(scenario::formatKey("LogFileWindow.fileErrorOverwrite", file.string())),
            {text("MessageBox.OK"), text("MessageBox.CANCEL")});
        // 0 is the first button, OK.
        if (answer == 0) saveToFile(chosen, file, parent);
    } else {
        MessageDialogFactory::createErrorDialog(parent, text("LogFileWindow.writeErrorTitle"),
                                                qs(scenario::formatKey("LogFileWindow.fileWritePermissionError",
                                                                       file.string())),
                                                {text("MessageBox.OK")});
    }
}

// This form uses the file's own folder as the folder to walk from.
void LogFileWindow::saveToFile(const fs::path& file, QWidget* parent) { saveToFile(file.parent_path(), file, parent); }

// Every std::exception from rendering or writing ends here as a log line and an error dialog;
// nothing is rethrown.
void LogFileWindow::saveToFile(const fs::path& folder, const fs::path& file, QWidget* parent) {
    lastSavedFile = file;
    try {
        writeFile(folder, file, renderLog(eventArray, file.filename().string()));
    } catch (const std::exception& e) {
        LOG().error(std::string("The event log could not be written: ") + e.what());
        MessageDialogFactory::createErrorDialog(parent, text("LogFileWindow.writeErrorTitle"),
                                                qs(scenario::formatKey("LogFileWindow.fileErrorWriting",
                                                                       fs::absolute(file).string())),
                                                {text("MessageBox.OK")});
    }
}

void LogFileWindow::close() {
    // Only the current window closes.
    if (instance != this) return;
    LOG().info("Closing the LOG window.");
    // instance is cleared first, so current() no longer returns this object.
    instance = nullptr;
    QWidget* s = shell;
    shell = nullptr;
    s->hide();
    // The shell is deleted later because close can run inside the shell's own close event or
    // toolbar action.
    s->deleteLater();
    // The object is deleted last, and no member may be touched after this line.
    delete this;
}

}  // namespace vntrinc
