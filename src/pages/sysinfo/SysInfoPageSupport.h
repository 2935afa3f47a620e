#pragma once
// What the three system-information pages build alike: bundle texts, the gradient rule under
// headings, the no-information view, the device order by engine name and a table that shows all
// its rows.

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "engine/IDevice.h"

class QColor;
class QTableWidget;
class QWidget;

namespace vntrinc {

class GradientLabel;

namespace sysinfopage {

QString text(const char* key);
QString qs(const std::string& text);
// A group title shows "&" as itself, not as a keyboard mnemonic.
QString groupTitle(const std::string& text);

// The 2-pixel rule: HEADING through DEFAULT_TEXT (60 %) to background (100 %).
GradientLabel* createRule(QWidget* parent, const QColor& background);

// "error-1.jpg" beside the warning-coloured "SystemInformationPage.noInfoAvailable", indented 20.
QWidget* createNoInformationView(QWidget* body);

// The engine device's name; an absent name (or none at all) is the empty text, so it sorts first.
std::string engineName(const std::shared_ptr<IDevice>& device);

// Stable, by engine device name, character code by character code (case-sensitive).
IDeviceArray sortByEngineName(IDeviceArray devices);

// The table's height is that of its header and rows, so the page scrolls instead of the table.
void fitTableHeight(QTableWidget* table);

}  // namespace sysinfopage
}  // namespace vntrinc
