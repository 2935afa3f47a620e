#pragma once
// The navigation panel on the left of the main window: logo, then the links by group, then Exit.

#include <QWidget>

#include <map>
#include <string>

namespace vntrinc {

class LinkLabel;

class LinkPanel : public QWidget {
public:
    explicit LinkPanel(QWidget* parent);

    // All links and headings enabled or dark; Exit and Help stay usable, Results keeps its own state.
    void enableLinkLabels(bool enabled);
    void setResultsLinkEnabled(bool enabled);
    bool getResultsLinkEnabled() const;
    // A link by its name ("home", "exit", "refresh", ...); none when this customer lacks it.
    LinkLabel* getLink(const std::string& name) const;

private:
    LinkLabel* addLink(QWidget* area, const std::string& name, const char* textKey, const char* toolTipKey);
    QWidget* addHeading(QWidget* area, const char* textKey, int widthHint = -1);
    static void enableLink(LinkLabel* link, bool enabled);

    std::map<std::string, LinkLabel*> links;
    std::vector<QWidget*> headings;
};

}  // namespace vntrinc
