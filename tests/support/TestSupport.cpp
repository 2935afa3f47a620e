/*
 * Stages an installation tree in a temporary folder, with Configuration, Resources and a Logging
 * log4j.properties, and renders name and value pairs as the Argument elements of config.xml.
 */
#include "TestSupport.h"

#include "runtime/Installation.h"

namespace vntrtest {

StagedInstallation::StagedInstallation() {
    fs::create_directories(tmp / "Configuration");
    fs::create_directories(tmp / "Resources");
    write("Logging/log4j.properties",
          "log4j.rootLogger=DEBUG, logfile\n"
          "log4j.appender.logfile=org.apache.log4j.FileAppender\n"
          "log4j.appender.logfile.File=elsewhere.log\n"
          "log4j.appender.logfile.layout=org.apache.log4j.PatternLayout\n"
          "log4j.appender.logfile.layout.ConversionPattern=%-5p %c - %m%n\n");
    // Set only after the tree's files are written, so anything that reads the installation folder
    // after construction finds them there.
    vntrinc::Installation::setFolder(tmp.path());
}

void StagedInstallation::writeConfig(const std::vector<std::pair<std::string, std::string>>& entries) const {
    std::string xml = "<?xml version=\"1.0\"?>\n<Configuration>\n";
    for (const auto& [n, v] : entries) xml += "  <Argument name=\"" + n + "\" value=\"" + v + "\"/>\n";
    xml += "</Configuration>\n";
    write("Configuration/config.xml", xml);
}

}  // namespace vntrtest
