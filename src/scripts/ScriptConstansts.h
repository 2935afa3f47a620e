#pragma once
// The names used in device script files and in the test-set template "test.xml", and the test
// types that a device script can be written for. Every value comes from the localisation bundle
// (keys "ScriptFactory.*"), so the script format and the engine's script loader share one set of
// names. The constants are made together, in declaration order, at the first use of any of them.

#include <string>

namespace vntrinc {

class ScriptConstansts {
public:
    explicit ScriptConstansts(std::string value);

    const std::string& getValue() const { return value; }
    std::string toString() const { return value; }

    // Test types.
    static const ScriptConstansts& TESTTYPE_VALUE_CDDATA();
    static const ScriptConstansts& TESTTYPE_VALUE_CDMUSIC();
    static const ScriptConstansts& TESTTYPE_VALUE_CDRW();
    static const ScriptConstansts& TESTTYPE_VALUE_DVD();
    static const ScriptConstansts& TESTTYPE_VALUE_DVDRAM();
    static const ScriptConstansts& TESTTYPE_VALUE_DVDPLUSRW();
    static const ScriptConstansts& TESTTYPE_VALUE_DVDMINUSRW();
    static const ScriptConstansts& TESTTYPE_VALUE_SERIALPORTLOOPBACK();
    static const ScriptConstansts& TESTTYPE_VALUE_SERIALPORTNOLOOPBACK();
    static const ScriptConstansts& TESTTYPE_VALUE_SHORTHARDDRIVE();
    static const ScriptConstansts& TESTTYPE_VALUE_LONGHARDDRIVE();
    // Elements of the template and of script files.
    static const ScriptConstansts& ELEMENT_TESTTYPE();
    static const ScriptConstansts& ELEMENT_TESTSET();
    static const ScriptConstansts& ELEMENT_TEST();
    static const ScriptConstansts& ELEMENT_PARAMETER();
    static const ScriptConstansts& ELEMENT_DEVICE();
    static const ScriptConstansts& ELEMENT_SCRIPT();
    // Attributes.
    static const ScriptConstansts& ATTRIBUTE_TYPE();
    static const ScriptConstansts& ATTRIBUTE_NAME();
    static const ScriptConstansts& ATTRIBUTE_DEVICETYPE();
    static const ScriptConstansts& ATTRIBUTE_KEY();
    static const ScriptConstansts& ATTRIBUTE_VALUE();
    static const ScriptConstansts& ATTRIBUTE_DESCRIPTION();
    static const ScriptConstansts& ATTRIBUTE_MODULE();
    static const ScriptConstansts& ATTRIBUTE_HWLOCATOR();

private:
    std::string value;
};

}  // namespace vntrinc
