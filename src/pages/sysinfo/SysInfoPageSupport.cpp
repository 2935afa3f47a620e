#include "SysInfoPageSupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include <algorithm>

#include "Device.h"
#include "runtime/Msg.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc::sysinfopage {

using F = WidgetFactory;

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }
QString qs(const std::string& text) { return QString::fromStdString(text); }
QString groupTitle(const std::string& text) { return qs(text).replace("&", "&&"); }

GradientLabel* createRule(QWidget* parent, const QColor& background) {
    return F::getCLabel(parent, Style::NONE, "", nullptr,
                        {F::ColorType::HEADING.getColor(), F::ColorType::DEFAULT_TEXT.getColor(), background}, {60, 100},
                        false);
}

QWidget* createNoInformationView(QWidget* body) {
    QColor background = F::getBackground(body);
    QWidget* view = F::getComposite(body, Style::NONE, &background);
    GridLayout::install(view, 2, false);
    GridData viewData(GridData::FILL_HORIZONTAL);
    viewData.horizontalIndent = 20;
    setLayoutData(view, viewData);
    F::getImageLabel(view, &ImageManager::getImage("error-1.jpg", true));
    QLabel* message = F::getLabel(view, Style::WRAP, text("SystemInformationPage.noInfoAvailable"),
                                  &F::FontType::DEFAULT_BOLD, &F::ColorType::CONFIRMATION_WARNING);
    setLayoutData(message, GridData(GridData::FILL_HORIZONTAL));
    return view;
}

std::string engineName(const std::shared_ptr<IDevice>& device) {
    if (!device) return {};
    auto native = device->getNativeDevice();
    return native ? native->name() : std::string();
}

IDeviceArray sortByEngineName(IDeviceArray devices) {
    // Names read once: each read is an engine call.
    std::vector<std::pair<std::string, std::shared_ptr<IDevice>>> keyed;
    keyed.reserve(devices.size());
    for (auto& d : devices) keyed.emplace_back(engineName(d), std::move(d));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    IDeviceArray sorted;
    sorted.reserve(keyed.size());
    for (auto& k : keyed) sorted.push_back(std::move(k.second));
    return sorted;
}

void fitTableHeight(QTableWidget* table) {
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->resizeRowsToContents();
    int height = 2 * table->frameWidth();
    if (!table->horizontalHeader()->isHidden()) height += table->horizontalHeader()->sizeHint().height();
    for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
    table->setFixedHeight(height);
}

}  // namespace vntrinc::sysinfopage
